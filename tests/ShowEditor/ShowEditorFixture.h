/*
 * Gives the show editor tests an AppState together with helpers that fill it and read it back.
 * makeShow() writes MIDI files into a temporary directory and loads them; the accessors then look
 * up the active act and its cues by name, so a show has to exist before they are called.
 */
#pragma once

#include "State/AppState.h"
#include "Support/CueFixtures.h"
#include "Support/MidiBuilder.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora::test {

// A state with a show of MIDI cues written on the spot; the first cue starts at 01:00:00:00.
class ShowEditorFixture : public ::testing::Test {
protected:
    std::filesystem::path writeCue(const std::string& name, double quarters = 16, std::vector<std::uint8_t> smpte = {})
    {
        plainCueMidi({.quarterNotes = quarters, .smpte = std::move(smpte)}).write(dir.file(name));
        return dir.file(name);
    }

    // One act holding the named cues (8 s each at 120 bpm), placed one after the other.
    void makeShow(const std::vector<std::string>& names)
    {
        // The first offset byte holds rate and hour: 0x01 is hour 1 at 24 fps.
        ASSERT_TRUE(app.loadMIDI(writeCue(names.front() + ".mid", 16, {0x01, 0, 0, 0, 0}), false));
        std::vector<std::filesystem::path> rest;
        for (std::size_t i = 1; i < names.size(); ++i)
            rest.push_back(writeCue(names[i] + ".mid"));
        // With a single name nothing is left to add, so ensureShow() makes the show from the
        // loaded cue.
        if (rest.empty())
            app.ensureShow();
        else
            app.addShowCues(rest);
        ASSERT_TRUE(app.show());
        ASSERT_EQ(activeAct().cues.size(), names.size());
    }

    const ShowAct& activeAct() { return *app.show()->activeAct(); }
    Uuid cueNamed(const std::string& name) { return cueIDNamed(*app.show(), name); }
    const ShowCue& cue(const std::string& name)
    {
        for (const ShowCue& cue : activeAct().cues)
            if (cue.name == name)
                return cue;
        throw std::runtime_error("no cue " + name);
    }
    std::vector<std::string> cueNames()
    {
        std::vector<std::string> names;
        for (const ShowCue& cue : activeAct().cues)
            names.push_back(cue.name);
        return names;
    }
    std::string lastUndoName() { return app.undoStack().empty() ? std::string() : app.undoStack().back().name(); }

    // Members are destroyed in reverse order, so app goes while the scripted interaction and the
    // files in dir still exist.
    TempDir dir;
    ScopedUserInteraction ui;
    AppState app{false};
};

} // namespace velmora::test
