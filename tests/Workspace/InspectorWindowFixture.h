#pragma once

#include "Controls/ControlDriving.h"
#include "Controls/NumericTextInput.h"
#include "CueModel/CueTimingFixture.h"
#include "Shell/VelmoraApp.h"
#include "State/AppState.h"
#include "Support/MainLoopWait.h"
#include "Support/MainWindowLaunch.h"
#include "Support/MidiBuilder.h"
#include "Support/QuietOffscreen.h"
#include "Support/ScriptedUserInteraction.h"
#include "Support/TempDir.h"
#include "Workspace/ContentView.h"
#include "Workspace/InspectorPanel.h"
#include "Workspace/WorkspacePresentation.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {

// The real main window in an English locale with a cue open (120 bpm in 4/4: a beat every 0.5 s,
// a bar every 2 s, 16 bars) and the inspector shown, and the ways the inspector tests reach into it.
class InspectorWindowTest : public ::testing::Test {
public:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_NO_FATAL_FAILURE(launchMainWindow(app));
        MidiBuilder().tempo(120).timeSignature(4, 4).note(60, 0, 64).write(dir.file("Reel 1.mid"));
        ASSERT_TRUE(state().loadMIDI(dir.file("Reel 1.mid"), false));
        presentation().setInspectorVisible(true);
        settle();
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    AppState& state() { return app.state(); }
    WorkspacePresentation& presentation() { return app.contentView()->presentation(); }
    InspectorPanel* panel() { return app.contentView()->inspector(); }
    void settle() { velmora::test::runMainLoopTurns(6); }
    // The visible control of the panel with this accessible name.
    template <class T>
    T* find(const QString& accessibleName)
    {
        for (T* widget : panel()->findChildren<T*>())
            if (widget->isVisibleTo(panel()) && widget->accessibleName() == accessibleName)
                return widget;
        return nullptr;
    }
    static void type(NumericTextInput* box, const QString& text) { typeAndCommit(box, text); }
    std::vector<std::string> undoNames() { return undoStepNames(state()); }

    QuietOffscreen quiet;
    TempDir dir;
    ScopedUserInteraction ui;
    VelmoraApp app{false};
};

} // namespace velmora::test
