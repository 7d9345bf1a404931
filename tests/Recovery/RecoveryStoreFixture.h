/*
 * Gives recovery tests a fixture that opens stores over a temporary folder and builds captures to
 * put in them. All stores opened within a test share one root, so a test can open a second store
 * over what the first left on disk.
 */
#pragma once

#include "Recovery/ProjectRecoveryStore.h"
#include "Platform/Error.h"
#include "Support/DiskFaults.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora::test {

// A temporary recovery root and helpers to make captures of a single cue.
class RecoveryStoreTest : public ::testing::Test {
protected:
    std::filesystem::path root() const { return temp.path() / "Velmora" / "Recovery"; }

    std::unique_ptr<ProjectRecoveryStore> openStore(int maximumVersions = 30) const
    {
        return std::make_unique<ProjectRecoveryStore>(root(), maximumVersions);
    }

    // A cue capture whose MIDI file holds `midi`; `sourcePath` makes it a saved document.
    static ProjectRecoveryCapture cueCapture(const Uuid& documentID, const std::string& midi,
                                             std::optional<std::string> sourcePath = std::nullopt,
                                             bool pending = true)
    {
        ProjectRecoveryCapture capture;
        capture.snapshot.cue = VelmoraProject();
        capture.snapshot.cue->schemaVersion = 8;
        // The ID is derived from the MIDI bytes. The snapshot names the asset by it and `assets`
        // keeps the bytes under it, so both entries must use the same value.
        const std::string asset = ProjectRecoveryStore::assetID(midi);
        capture.snapshot.midiAssets["track"] = asset;
        capture.assets[asset] = midi;
        // Without a path `sourceProject` is left unset, which makes the capture one of a
        // never-saved document.
        if (sourcePath)
            capture.snapshot.sourceProject = RecoveryFileReference{*sourcePath, std::nullopt};
        capture.title = "1M1";
        capture.documentID = documentID;
        capture.pending = pending;
        return capture;
    }

    std::filesystem::path folderOf(const ProjectRecoveryStore& store, const ProjectRecoveryVersion& version) const
    {
        return store.documentFolder(version.sessionID, version.documentID);
    }

    // GoogleTest builds a new fixture for each test, so tests never share a recovery root.
    TempDir temp;
};

} // namespace velmora::test
