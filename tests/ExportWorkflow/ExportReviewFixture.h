#pragma once

#include "State/AppState.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A state with a cue or a small show made from MIDI files written for the test.
class ExportReviewFixture : public ::testing::Test {
protected:
    // A 4/4 cue at 120 bpm, `quarters` long, starting at 01:00:00:00 when `smpte`.
    std::filesystem::path writeCue(const std::string& name, double quarters = 8, bool smpte = false)
    {
        velmora::test::MidiBuilder midi;
        midi.tempo(120).timeSignature(4, 4);
        if (smpte)
            midi.smpteOffset({0x01, 0, 0, 0, 0});
        midi.track(1).note(60, 0, quarters);
        const auto path = dir.file(name);
        midi.write(path);
        return path;
    }

    // "A" placed by its own start; "B", "C", "D" placed after it automatically, waiting for review.
    void fourCueShow()
    {
        ASSERT_TRUE(app.loadMIDI(writeCue("A.mid", 8, true), false));
        app.addShowCues({writeCue("B.mid"), writeCue("C.mid"), writeCue("D.mid")});
        ASSERT_TRUE(app.show());
        ASSERT_EQ(act().cues.size(), 4u);
    }

    const ShowAct& act() { return *app.show()->activeAct(); }
    std::optional<Uuid> selectedCue() { return act().selectedCueID; }
    Uuid cueNamed(const std::string& name)
    {
        for (const ShowCue& cue : app.show()->allCues())
            if (cue.name == name)
                return cue.id;
        ADD_FAILURE() << "no cue " << name;
        return {};
    }
    void setNeedsPlacement(const std::string& name, bool needs)
    {
        const Uuid id = cueNamed(name);
        app.modifyShow([&](std::optional<ShowProject>& show) {
            for (ShowAct& a : show->acts)
                for (ShowCue& cue : a.cues)
                    if (cue.id == id)
                        cue.needsPlacement = needs;
        });
    }

    velmora::test::TempDir dir;
    velmora::test::ScopedUserInteraction ui;
    AppState app{false};
};
