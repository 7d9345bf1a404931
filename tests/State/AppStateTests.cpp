/*
 * Pins down how a freshly built AppState looks and how it reports changes. A table of expressions
 * and expected values covers the starting state, and further tests cover the random tokens and the
 * creation flag. The notification tests record what listeners see during a write, which fixes the
 * order: general announcement, store, then the property's own signal. The last test redirects the
 * home and config folders to a temporary one and checks that a state built with false leaves
 * nothing there.
 */
#include "State/AppState.h"

#include "Playback/ReferenceVideo.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// One finished comparison. The two values are gone by the time it is reported, so a failure names
// the expression but not what it held.
struct DefaultCheck {
    // Points at the string literal the macro makes from the expression, so it stays valid after
    // the vector has been moved or destroyed.
    const char* property;
    bool holds;
};

// One row per stored property: the expression and whether it equals its initial value.
#define DEFAULT(expression, ...) DefaultCheck{#expression, (expression) == (__VA_ARGS__)}

// Builds the table from the state passed in. The macro takes the expected value as variadic
// arguments because braces do not shield commas from the preprocessor: RecordingSettings{0, false,
// std::nullopt, std::nullopt} arrives in four pieces, and __VA_ARGS__ joins them again. A new
// stored property needs a row here, as nothing finds it automatically.
std::vector<DefaultCheck> defaultsOf(AppState& s)
{
    using TH = AppState::TextHorizontalAlignment;
    using TV = AppState::TextVerticalAlignment;
    // An empty selection for the rows that compare a whole OrderedSelection, rather than just
    // asking whether it is empty.
    const OrderedSelection<Uuid> emptySelection;
    // The rows are evaluated from top to bottom while the list is built, all on the same state.
    // Numbers are compared exactly, without tolerance, so 0.12 or 0.015 must come from the same
    // literal. Colours are exact too: QColor keeps 16 bits per channel, so fromRgbF with 0.35
    // gives 22937, while the nearest 8-bit grey, 89, would give 22873 and not be equal. Rows that
    // use has_value(), expired() or a cast to bool test presence and say nothing about contents.
    return {
        // Open cue and its MIDI file
        DEFAULT(s.midiFileURL(), std::nullopt),
        DEFAULT(s.midiParser(), nullptr),
        DEFAULT(s.pendingMIDIUpdate().has_value(), false),
        DEFAULT(s.eventImport().has_value(), false),
        DEFAULT(s.midiRevisions.empty(), true),
        DEFAULT(s.recordingSettings, RecordingSettings{0, false, std::nullopt, std::nullopt}),
        DEFAULT(s.cueFrameRate(), std::nullopt),
        DEFAULT(s.smpteTimecode, "01:00:00:00"),
        DEFAULT(s.startingBar(), 1),
        DEFAULT(s.countInBeats(), 0),
        DEFAULT(s.additionalVideoTime(), 3.0),
        DEFAULT(s.embeddedMarkers().empty(), true),
        DEFAULT(s.cueName(), ""),
        // Show
        DEFAULT(s.show(), std::nullopt),
        DEFAULT(s.cueSelection(), emptySelection),
        DEFAULT(s.cueSelectionActID, std::nullopt),
        DEFAULT(s.isShowPlayback(), false),
        DEFAULT(s.showMediaMessage(), std::nullopt),
        DEFAULT(s.showPosition, 0.0),
        DEFAULT(s.actFilmURLs.empty(), true),
        DEFAULT(s.actPositions.empty(), true),
        DEFAULT(s.cueParsers.empty(), true),
        DEFAULT(s.cueMIDIURLs.empty(), true),
        DEFAULT(s.showPackageScope, std::nullopt),
        DEFAULT(s.showPackageURL, std::nullopt),
        DEFAULT(s.isSavingShow(), false),
        DEFAULT(s.installingShowCue, false),
        DEFAULT(s.advancingShow, false),
        DEFAULT(s.showClickMap.empty(), true),
        DEFAULT(s.showOverlapReview(), false),
        // Transport, film and output windows
        DEFAULT(s.floatingOverlayStorage, nullptr),
        DEFAULT(s.referenceVideo().isLoading(), false),
        DEFAULT(s.filmTimePublisher().value(), 0.0),
        DEFAULT(s.playbackHostStart, 0.0),
        DEFAULT(s.playbackFilmStart, 0.0),
        DEFAULT(s.conductorKeepOnTop(), false),
        DEFAULT(s.conductorWindow, nullptr),
        DEFAULT(s.audienceWindow, nullptr),
        DEFAULT(s.playheadTime, 0.0),
        DEFAULT(s.isPlaying(), false),
        DEFAULT(s.playbackDisplayLinkDriver, nullptr),
        DEFAULT(s.audioEngineStorage, nullptr),
        DEFAULT(s.hasPrewarmedAudioEngine, false),
        DEFAULT(s.playbackStartPosition, 0.0),
        DEFAULT(s.advancingCue, false),
        DEFAULT(s.scheduledClickMapKey.empty(), true),
        DEFAULT(s.isPlayheadStepping, false),
        DEFAULT(s.lastStepDuringPlaybackTime, 0.0),
        DEFAULT(AppState::stepThrottleInterval, 0.12),
        DEFAULT(s.leftArrowKeyHeld, false),
        DEFAULT(s.rightArrowKeyHeld, false),
        DEFAULT(s.pausedForArrowScrub, false),
        DEFAULT(s.playheadPublisher().value(), 0.0),
        DEFAULT(s._playheadPosition, 0.0),
        // Click track
        DEFAULT(s.clickPulse(), ClickPulse::automatic),
        DEFAULT(s.clickEvents().has_value(), false), // never authored, not an empty list
        DEFAULT(s.clickSelection(), emptySelection),
        DEFAULT(s.clickRevision, 0u),
        DEFAULT(s.clickOutEnabled(), false),
        DEFAULT(s.clickOutBar(), 1),
        DEFAULT(s.clickOutBeat(), 1),
        DEFAULT(s.clickVolume(), 1.0f),
        DEFAULT(s.isClickMuted(), false),
        DEFAULT(s.accentDownbeat(), true),
        // Timeline, visual events and selection
        DEFAULT(s.sessionStreamers().empty(), true),
        DEFAULT(s.sessionPunches().empty(), true),
        DEFAULT(s.sessionFlutters().empty(), true),
        DEFAULT(s.timelineDisplayMode(), AppState::TimelineDisplayMode::barsAndBeats),
        DEFAULT(s.isMagneticSnappingEnabled(), true),
        DEFAULT(s.snapToBarsInBarsAndBeats(), true),
        DEFAULT(s.normalizingStreamerTravel, false),
        DEFAULT(s.activeStreamers().empty(), true),
        DEFAULT(s.activePunches().empty(), true),
        DEFAULT(s.activeFlutters().empty(), true),
        DEFAULT(s.streamerSelection, emptySelection),
        DEFAULT(s.punchSelection, emptySelection),
        DEFAULT(s.flutterSelection, emptySelection),
        DEFAULT(s.selectedStreamerIDs().empty(), true),
        DEFAULT(s.selectedPunchIDs().empty(), true),
        DEFAULT(s.selectedFlutterIDs().empty(), true),
        DEFAULT(s.timelinePointerEditing, false),
        DEFAULT(s.copiedStreamerData(), std::nullopt),
        DEFAULT(s.colorPalette(), defaultApplePalette()),
        // Undo and redo
        DEFAULT(s.undoStack().empty(), true),
        DEFAULT(s.redoStack().empty(), true),
        DEFAULT(s.historyAppearance().subscriberCount(), 0u),
        DEFAULT(AppState::maxUndoDepth, 50),
        // Document, recent files and autosave
        DEFAULT(s.usesUserEnvironment, false),
        DEFAULT(s.recentMIDIFiles().empty(), true),
        DEFAULT(s.recentProjectFiles().empty(), true),
        DEFAULT(s.hasUnsavedChanges(), false),
        DEFAULT(s.currentProjectBookmarkData, std::nullopt),
        DEFAULT(s.autosaveEnabled(), true),
        DEFAULT(s.autosaveNeedsAttention(), false),
        DEFAULT(s.autosaveTimer, nullptr),
        DEFAULT(s.loadError(), std::nullopt),
        DEFAULT(s.saveError(), std::nullopt),
        DEFAULT(s.isOpeningProject, false),
        // Project recovery
        DEFAULT(s.recoveryStore, nullptr),
        DEFAULT(static_cast<bool>(s.recoveryChanges), false),
        DEFAULT(static_cast<bool>(s.recoveryTermination), false),
        DEFAULT(s.recoveryTimer, nullptr),
        DEFAULT(static_cast<bool>(s.recoveryCaptureTask), false),
        DEFAULT(s.recoveryPendingReason, std::nullopt),
        DEFAULT(s.recoveryReplacements.empty(), true),
        DEFAULT(s.recoveryStartupPresented, false),
        DEFAULT(s.recoveryBrowser(), std::nullopt),
        DEFAULT(s.recoveryEntries().empty(), true),
        DEFAULT(s.recoveryError(), std::nullopt),
        DEFAULT(s.recoveryStorageError(), std::nullopt),
        DEFAULT(s.recoveryNotice(), std::nullopt),
        DEFAULT(s.recoveryEarlierDocument(), std::nullopt),
        DEFAULT(s.recoveryFailedVersion(), std::nullopt),
        DEFAULT(s.recoveryEarlierVersions().empty(), true),
        DEFAULT(s.recoveredMedia == nullptr, true),
        DEFAULT(s.addedCueFiles.empty(), true),
        DEFAULT(s.isRestoringRecovery(), false),
        // Preferences and settings profiles
        DEFAULT(s.isRestoringPreferences, false),
        DEFAULT(s.showAppSettings(), false),
        DEFAULT(static_cast<bool>(s.autoSaveCancellable), false),
        DEFAULT(s.isolatedSettingsProfileData, std::nullopt),
        DEFAULT(s.savedSettingsProfileNames().empty(), true),
        DEFAULT(s.profileError(), std::nullopt),
        // Caches of derived values
        DEFAULT(s.cachedClickEvents.has_value(), false),
        DEFAULT(s.cachedCountInPlan.has_value(), false),
        DEFAULT(s.cachedCountInKey.empty(), true),
        DEFAULT(s.cachedCountInParser.expired(), true),
        DEFAULT(s.cachedClickMap, std::nullopt),
        DEFAULT(s.cachedClickMapKey.empty(), true),
        DEFAULT(s.cachedClickMapParser.expired(), true),
        DEFAULT(s.cachedMapping.has_value(), false),
        DEFAULT(s.cachedMappingKey.empty(), true),
        DEFAULT(s.cachedMappingParser.expired(), true),
        DEFAULT(s.cachedShowCountdownSchedule.has_value(), false),
        DEFAULT(s.flashRevision, 0u),
        DEFAULT(s.cachedPunchFlashes.has_value(), false),
        DEFAULT(s.cachedFlutterFlashes.has_value(), false),
        // Overlay appearance of the cue
        DEFAULT(s.enableCounter(), true),
        DEFAULT(s.enableMeterOverlay(), true),
        DEFAULT(s.endLabel(), "END"),
        DEFAULT(s.countInLabel(), "Into"),
        DEFAULT(s.enableCountInOverlay(), true),
        DEFAULT(s.enableStreamers(), true),
        DEFAULT(s.textColor(), QColor(255, 255, 255)),
        DEFAULT(s.meterTextColor(), QColor(0xFF, 0xEA, 0x00)), // not the palette's "#FFFB00"
        DEFAULT(s.textFontName(), "Arial"),
        DEFAULT(s.cueNameFontName(), "Arial"),
        DEFAULT(s.counterFontSizePt(), 96.0),
        DEFAULT(s.cueNameFontSizePt(), 72.0),
        DEFAULT(s.counterFontBold(), false),
        DEFAULT(s.counterFontItalic(), false),
        DEFAULT(s.counterFontUnderline(), false),
        DEFAULT(s.cueNameFontBold(), false),
        DEFAULT(s.cueNameFontItalic(), false),
        DEFAULT(s.cueNameFontUnderline(), false),
        DEFAULT(s.cueNameTextColor(), QColor(255, 255, 255)),
        DEFAULT(s.streamerOpacity(), 1.0),
        DEFAULT(s.showHitZone(), true),
        DEFAULT(s.hitZoneWidth(), 0.015),
        DEFAULT(s.hitZoneColor(), QColor(255, 255, 255)),
        DEFAULT(s.hitZoneOpacity(), 1.0),
        DEFAULT(s.enablePunches(), true),
        DEFAULT(s.punchDurationMS(), 0.0),
        DEFAULT(s.enableFlutters(), true),
        DEFAULT(s.punchColor(), QColor(255, 255, 255)),
        DEFAULT(s.punchSize(), 0.35),
        DEFAULT(s.punchOpacity(), 1.0),
        DEFAULT(s.previewBackgroundColor(), QColor::fromRgbF(0.35f, 0.35f, 0.35f)),
        DEFAULT(s.counterAlignH(), TH::right),
        DEFAULT(s.counterAlignV(), TV::top),
        DEFAULT(s.counterX(), 0.0),
        DEFAULT(s.counterY(), 0.0),
        DEFAULT(s.cueNameAlignH(), TH::center),
        DEFAULT(s.cueNameAlignV(), TV::bottom),
        DEFAULT(s.cueNameX(), 0.0),
        DEFAULT(s.cueNameY(), -15.0),
        DEFAULT(s.counterBackgroundEnabled(), true),
        DEFAULT(s.counterBackgroundColor(), QColor(0, 0, 0)),
        DEFAULT(s.counterBackgroundOpacity(), 0.6),
        DEFAULT(s.cueNameBackgroundEnabled(), true),
        DEFAULT(s.cueNameBackgroundColor(), QColor(0, 0, 0)),
        DEFAULT(s.cueNameBackgroundOpacity(), 0.6),
        DEFAULT(s.showBlackBars(), true),
        DEFAULT(s.letterboxAspectRatio(), AppState::LetterboxAspectRatio::scope239),
        DEFAULT(s.enableCueName(), true),
        DEFAULT(AppState::previewRenderHeight, 1080.0),
        // Export choices and progress
        DEFAULT(s.exportSheetPresented(), false),
        DEFAULT(s.exportAllActs(), false),
        DEFAULT(s.exportMatchSource(), true),
        DEFAULT(s.exportScope(), ExportScope::cue),
        DEFAULT(s.exportOutput(), ExportOutput::video),
        DEFAULT(s.exportAllCues(), false),
        DEFAULT(s.selectedFrameRate(), AppState::FrameRate::sixty),
        DEFAULT(s.selectedResolution(), AppState::ExportResolution::fourK),
        DEFAULT(s.selectedExportCodec(), AppState::ExportCodec::proRes4444),
        DEFAULT(s.selectedClickTrackPreset(), AppState::ClickTrackPreset::preset48_24_stereo),
        DEFAULT(s.lastExportedStartTimecode(), std::nullopt),
        DEFAULT(s.isExporting(), false),
        DEFAULT(s.exportProgress(), 0.0),
        DEFAULT(s.exportItemLabel(), std::nullopt),
        DEFAULT(s.exportCancelled(), false),
        DEFAULT(s.exportCancelFlag()->value(), false),
        DEFAULT(s.activeExportID, std::nullopt),
        DEFAULT(s.exportError(), std::nullopt),
    };
}

#undef DEFAULT

} // namespace

TEST(AppState, AnIsolatedStateHoldsTheInitialValueOfEveryStoredProperty)
{
    // Built with false, so the expected values do not depend on settings stored by whoever runs
    // the tests.
    AppState state(false);
    // EXPECT keeps the loop going after a mismatch, so one run lists all the properties that
    // differ.
    for (const auto& check : defaultsOf(state))
        EXPECT_TRUE(check.holds) << check.property;
}

TEST(AppState, RequestAndGenerationTokensStartAsDistinctRandomValues)
{
    AppState first(false);
    // A second state catches tokens that are distinct within one object but the same in each new
    // one. Such fixed values would leave seven entries in the set instead of fourteen.
    AppState second(false);
    // The set drops duplicates, so its final size counts distinct tokens across both states.
    std::set<Uuid> tokens;
    // Loops over pointers because a QObject cannot be copied into the list.
    for (AppState* state : {&first, &second}) {
        for (const Uuid& token : {state->clickEventEditRequest(), state->exportRequest(), state->cueStartReviewRequest(),
                                  state->showSettingsReviewRequest(), state->timelineInspectorRequest(),
                                  state->documentGeneration, state->importGeneration}) {
            // Checked separately because the set would accept one nil token as just another
            // distinct value.
            EXPECT_FALSE(token.isNil());
            tokens.insert(token);
        }
    }
    // Seven tokens from each of two states. Adding a token to the list above raises this number by
    // two.
    EXPECT_EQ(tokens.size(), 14u);
}

TEST(AppState, TheCreationFlagIsRecorded)
{
    // Each temporary lives until the end of its statement, long enough for the flag to be read,
    // and is destroyed before the next one is built.
    EXPECT_FALSE(AppState(false).usesUserEnvironment);
    EXPECT_TRUE(AppState(true).usesUserEnvironment);
}

TEST(AppState, AWriteIsAnnouncedWhileTheOldValueIsStillStoredEvenWhenEqual)
{
    AppState state(false);
    // Holds the name as it could be read at the moment of each announcement, which shows whether
    // the write had already happened.
    std::vector<std::string> seenOnAnnounce;
    std::vector<std::string> seenOnChange;
    // A connection to a lambda without a context object is direct, so the lambda runs inside the
    // setter. A queued call would arrive after the store and could not see the old value.
    QObject::connect(&state, &AppState::objectWillChange, [&] { seenOnAnnounce.push_back(state.cueName()); });
    QObject::connect(&state, &AppState::cueNameChanged, [&](const std::string& value) {
        EXPECT_EQ(state.cueName(), value); // stored before the property's own signal
        seenOnChange.push_back(value);
    });
    state.setCueName("1m1");
    // Writes the same value again on purpose: the setter must not skip equal values.
    state.setCueName("1m1");
    // The first write is announced while the name is still empty, the second while it is already
    // "1m1". A shortcut for equal values in the setter would leave one entry in each list and fail
    // both checks.
    EXPECT_EQ(seenOnAnnounce, (std::vector<std::string>{"", "1m1"}));
    EXPECT_EQ(seenOnChange, (std::vector<std::string>{"1m1", "1m1"}));
}

TEST(AppState, AnInPlaceChangeOfAListIsAnnouncedBeforeItHappens)
{
    AppState state(false);
    // Takes the list's size at each announcement. A size of 1 would mean that the streamer had
    // been added before listeners were told.
    std::vector<std::size_t> countsOnAnnounce;
    // Counts the list's own signal, to show that one edit through the callback sends it once.
    int changes = 0;
    QObject::connect(&state, &AppState::objectWillChange, [&] { countsOnAnnounce.push_back(state.activeStreamers().size()); });
    QObject::connect(&state, &AppState::activeStreamersChanged, [&](const std::vector<StreamerConfig>& streamers) {
        EXPECT_EQ(streamers.size(), 1u);
        ++changes;
    });
    StreamerConfig streamer;
    streamer.id = Uuid::random();
    // An arbitrary value that is looked for again at the end, to show that the stored element is
    // the one that was pushed.
    streamer.punchTime = 4;
    // The callback receives the list itself, by reference. The call therefore has to announce
    // first, run the callback and then send activeStreamersChanged, which is why the two listeners
    // see sizes 0 and 1.
    state.modifyActiveStreamers([&](std::vector<StreamerConfig>& streamers) { streamers.push_back(streamer); });
    EXPECT_EQ(countsOnAnnounce, (std::vector<std::size_t>{0}));
    EXPECT_EQ(changes, 1);
    // Stops the test if the list is empty, as the next line reads element 0.
    ASSERT_EQ(state.activeStreamers().size(), 1u);
    EXPECT_EQ(state.activeStreamers()[0].punchTime, 4);
}

TEST(AppState, PlainPropertiesAndSubjectsSendNoChangeNotice)
{
    AppState state(false);
    int notices = 0;
    QObject::connect(&state, &AppState::objectWillChange, [&] { ++notices; });
    std::vector<double> playheads;
    // Subscribing delivers the current value at once, so the list starts with 0.0 before anything
    // is sent.
    Cancellable subscription = state.playheadPublisher().subscribe([&](double value) { playheads.push_back(value); });
    state.playheadPublisher().send(2.5);
    // A direct write to a plain member. It reaches neither objectWillChange nor the publisher,
    // although the publisher carries the same number.
    state.playheadTime = 2.5;
    // Also a plain member: code that changes it has to tell listeners by other means if they need
    // to know.
    state.clickRevision += 1;
    EXPECT_EQ(notices, 0);
    // 0.0 comes from subscribing and 2.5 from send(). A second 2.5 would mean that the write to
    // playheadTime had been published as well.
    EXPECT_EQ(playheads, (std::vector<double>{0.0, 2.5}));
}

TEST(AppState, NoUserDefaultsFileIsCreatedByTheTestRun)
{
    // Starts out as the root of the redirected folders. The test creates nothing in it, so
    // whatever is found there later was written during the run.
    velmora::test::TempDir home;
    // The old values are read before they are overwritten, so they can be put back for tests that
    // run later in the same process.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // The variables must be set before the state is built, since its constructor could already
    // look up a settings path. All three are redirected because on Linux the XDG variables take
    // precedence over folders derived from HOME.
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home.path() / ".config").string()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home.path() / ".local/share").string()));
    {
        // The inner block ends the state's life before the folder is searched, so a file written
        // by its destructor would be found too.
        AppState state(false);
        // The writes that follow touch different kinds of data: the cue, the palette, autosave,
        // recent files, sound, export, appearance and profiles. Saving on change in one of these
        // groups would show up as a file.
        state.setCueName("Cue");
        state.setColorPalette({PaletteColor("Red", "#FF0000")});
        state.setAutosaveEnabled(false);
        state.setRecentMIDIFiles({AppState::RecentFileEntry{"a.mid", "bytes", 1}});
        state.setClickVolume(0.5f);
        state.setSelectedFrameRate(AppState::FrameRate::twentyFive);
        state.setCounterFontSizePt(80);
        state.setLetterboxAspectRatio(AppState::LetterboxAspectRatio::flat);
        state.setShowAppSettings(true);
        state.setSavedSettingsProfileNames({"Stage"});
        // Lets queued work run while the state is still alive. The call after the block does the
        // same for events left over from its destruction.
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // Collects directories as well as files, so even an empty settings folder counts as something
    // written.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        written.push_back(entry.path().string());
    // The environment is restored before the result is checked, so later tests get it back even
    // when this one fails.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
    // The message after the check is evaluated only on failure, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(written.empty()) << written.front();
}
