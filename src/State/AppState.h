#pragma once

#include "State/Published.h"

// moc needs only the published-property macro; the value types stay out of its parser.
#ifndef Q_MOC_RUN
#include "CueModel/MIDIParser.h"
#include "CueModel/MIDIUpdatePlan.h"
#include "CueModel/PaletteColor.h"
#include "CueModel/PaletteColorQt.h"
#include "CueModel/StreamerConfig.h"
#include "Click/ClickBeat.h"
#include "Click/ClickEvents.h"
#include "Click/ClickPulse.h"
#include "Click/CountIn.h"
#include "Export/ExportOutput.h"
#include "Export/ClickTrackExporter.h"
#include "ExportWorkflow/CueBatchExport.h"
#include "ExportWorkflow/ExportCancelFlag.h"
#include "ExportWorkflow/ExportRunner.h"
#include "ExportWorkflow/FontReviewAudit.h"
#include "Overlay/AppearanceBinding.h"
#include "Overlay/AppearanceElement.h"
#include "Overlay/ShowOverlaySnapshot.h"
#include "Platform/Cancellable.h"
#include "Platform/Uuid.h"
#include "Platform/UuidLookup.h"
#include "Platform/ValueSubject.h"
#include "Project/DropItem.h"
#include "Project/RecordingSettings.h"
#include "Recovery/ProjectRecovery.h"
#include "Settings/SettingsProfile.h"
#include "Show/ShowCueTiming.h"
#include "Show/ShowProject.h"
#include "Show/VideoStorage.h"
#include "ShowEditor/ShowFrameRateSelection.h"
#include "State/AppStateTypes.h"
#include "State/OrderedSelection.h"
#include "Timeline/TimelineMapping.h"
#include "VisualEvents/EventEntryStep.h"
#include "VisualEvents/EventImportRequest.h"
#endif

#include <QColor>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class AudioPlaybackEngine;
class ConductorWindowController;
struct OverlayTextLayer;
class FloatingOverlayController;
class PlaybackDisplayLinkDriver;
class QScreen;
class QTimer;
class QWidget;
class ReferenceVideo;
class TemporaryMIDICopy;
struct RecoveryCaptureInput;
struct ShowCollectionInput;
class SerialQueue;
class QKeyEvent;

// The one main-thread state of the app: the open cue or show, the transport, the selection,
// the overlay appearance, the export and document state. Made once, by the application.
//
// Kinds of member: published ones are declared with VELMORA_PUBLISHED (getter `x()`, setter
// `setX(v)`, in-place `modifyX(fn)`, signal `xChanged(v)`; every write first emits
// objectWillChange); plain ones are public fields stored without notice; constants are set at
// creation. Members owned by another subsystem are defined in its folder (AppState<Role>.cpp).
// A property with an observer is declared with VELMORA_PUBLISHED_OBSERVED instead, and its owner
// defines `void AppState::xDidSet()`, which runs after every write, before `xChanged`.
class AppState : public QObject {
    Q_OBJECT

public:
    using FrameRate = AppStateTypes::FrameRate;
    using TimelineDisplayMode = AppStateTypes::TimelineDisplayMode;
    using TextHorizontalAlignment = AppStateTypes::TextHorizontalAlignment;
    using TextVerticalAlignment = AppStateTypes::TextVerticalAlignment;
    using LetterboxAspectRatio = AppStateTypes::LetterboxAspectRatio;
    using ExportResolution = AppStateTypes::ExportResolution;
    using ExportCodec = AppStateTypes::ExportCodec;
    using ClickTrackPreset = AppStateTypes::ClickTrackPreset;
    using UndoAction = AppStateTypes::UndoAction;
    using RecentFileEntry = AppStateTypes::RecentFileEntry;
    using RecentFileKind = AppStateTypes::RecentFileKind;
    using MergedRecentEntry = AppStateTypes::MergedRecentEntry;
    using IDSet = std::set<Uuid>;
    using Path = std::filesystem::path;
    using ParserRef = std::shared_ptr<const MIDIParser>;
    using ClickEventList = std::optional<std::vector<ClickEvent>>;

    // With loadUserEnvironment false the state never reads or writes the user's defaults (tests).
    explicit AppState(bool loadUserEnvironment, QObject* parent = nullptr);
    ~AppState() override;

    // Sent before every write of a published property, while the old value is still stored.
    Q_SIGNAL void objectWillChange();

    // ---- Open cue and its MIDI file ----
    VELMORA_PUBLISHED(std::optional<Path>, midiFileURL, MidiFileURL)
    VELMORA_PUBLISHED(ParserRef, midiParser, MidiParser)
    VELMORA_PUBLISHED(std::optional<MIDIUpdatePlan>, pendingMIDIUpdate, PendingMIDIUpdate)
    VELMORA_PUBLISHED(std::optional<EventImportRequest>, eventImport, EventImport)
    VELMORA_PUBLISHED(std::optional<double>, cueFrameRate, CueFrameRate)
    VELMORA_PUBLISHED(int, startingBar, StartingBar, 1)
    VELMORA_PUBLISHED(int, countInBeats, CountInBeats, 0)
    VELMORA_PUBLISHED(double, additionalVideoTime, AdditionalVideoTime, 3.0)
    VELMORA_PUBLISHED(std::vector<MIDIMarker>, embeddedMarkers, EmbeddedMarkers)
    VELMORA_PUBLISHED(std::string, cueName, CueName)
public:
    std::vector<std::shared_ptr<MIDIRevisionFile>> midiRevisions; // each removes its file when released
    RecordingSettings recordingSettings;
    std::string smpteTimecode = "01:00:00:00";

    // ---- Show ----
    VELMORA_PUBLISHED(std::optional<ShowProject>, show, Show)
    VELMORA_PUBLISHED(OrderedSelection<Uuid>, cueSelection, CueSelection)
    VELMORA_PUBLISHED(bool, isShowPlayback, IsShowPlayback, false)
    VELMORA_PUBLISHED(std::optional<std::string>, showMediaMessage, ShowMediaMessage)
    VELMORA_PUBLISHED_OBSERVED(bool, isSavingShow, IsSavingShow, false)
    VELMORA_PUBLISHED(bool, showOverlapReview, ShowOverlapReview, false)
public:
    std::optional<Uuid> cueSelectionActID;
    double showPosition = 0;
    std::map<Uuid, Path> actFilmURLs;
    std::map<Uuid, double> actPositions;
    std::map<Uuid, ParserRef> cueParsers;
    std::map<Uuid, Path> cueMIDIURLs;
    std::vector<std::shared_ptr<TemporaryMIDICopy>> addedCueFiles; // the files of cues added to the open show
    std::optional<Path> showPackageScope; // the package whose access is held
    std::optional<Path> showPackageURL;
    bool installingShowCue = false; // a show cue is being loaded into the working state
    bool advancingShow = false;
    std::vector<ClickBeat> showClickMap;

    // ==== The show workflow (Show/AppStateShow*.cpp, Show/AppStateActs.cpp, Show/AppStateActFilms.cpp,
    // Show/AppStateCuePlacement.cpp). Refusals while busy are silent; a refused editor commit beeps. ====
    // Loads a cue of the active act into the working state; `preserveAudio` leaves the clicks running.
    void installShowCue(const Uuid& cueID, bool preserveAudio);
    // After the unsaved-changes question: closes the document and opens an empty show in film mode.
    void newShow();
    // After the unsaved-changes question: asks for one MIDI file and opens it as the single cue.
    void newCue();
    // Wraps the open cue into a one-act show; nothing when a show is open.
    void ensureShow();
    // A user seek on the act's film: film mode, the clicks restarted, the cue presented there installed.
    void seekFilm(double to);
    // A transport tick of show playback; reaching the act's end stops the transport there.
    void advanceShow(double to, std::optional<double> hostTime);
    // Sets the show position and hands the working cue over to the cue presented there.
    void updateShowPosition(double filmTime);
    // The act's click schedule in film time, in `showClickMap`.
    void rebuildShowClicks();
    // Adds an act after the last one and makes it active; its id, or none when refused.
    std::optional<Uuid> addAct();
    void renameAct(const std::string& name);
    // Swaps the active act with the one `offset` places away ("Reorder Acts").
    void moveAct(int offset);
    // Asks, then removes the active act (never the last one).
    void removeActiveAct();
    bool commitActRemoval(const Uuid& actID);
    // Film mode (the act's film) or cue mode (the working cue's timeline), keeping the film time.
    void setFilmMode(bool on);
    // Where the act's film is: the package copy, the last loaded location, the bookmark, the source path.
    std::optional<Path> resolvedFilmURL(const ShowAct& act) const;
    // Whether the active act follows its film's frame rate ("Match Film").
    bool wantsToMatchFilmFrameRate() const;
    // Converts the active act to another of the eight rates, keeping every cue at its place in the
    // film; false when refused (a reason in `showMediaMessage` when there is one). No undo step of its own.
    bool setShowFrameRate(double rate);
    // Loads the active act's film into the reference player; a late result for another act is dropped.
    void loadActiveActFilm(bool allowDuringExport);
    // Asks for a film and attaches it to the active act with the storage.
    void chooseReferenceVideo(VideoStorage storage);
    // Opens (or brings forward) the conductor window, or with `audience` the audience window, showing the film.
    void openDisplay(bool audience, QScreen* screen, bool floating, bool fullscreen);
    // Whether that output window is open (shown or minimised); closing it ends its output.
    bool isDisplayOpen(bool audience) const;
    void closeDisplay(bool audience);
    // Sets or confirms the working cue's start timecode ("Move Cue" / "Confirm Cue Start"); false when refused.
    bool setCueStartTimecode(const std::string& text);
    // Opens a cue (switching act when needed) and asks the main window to show its start timecode.
    void reviewCueStart(const Uuid& cueID);
    // Why a cue's start was estimated, in one sentence: no usable MIDI start, or one rounded onto the
    // act's frames (and by how much), or one before the act's start.
    std::string cueStartNote(const Uuid& cueID) const;

    // ==== The show editor: act rate and numbering, start timecodes, the cue list's selection and
    // commands (ShowEditor/AppStateShowTiming.cpp, ShowEditor/AppStateCueList.cpp) ====
    // The active act's film rate as one of the eight; none without a film or a usable measured rate.
    std::optional<FrameRate> showFilmFrameRate() const;
    ShowFrameRateSelection showFrameRateSelection() const;
    std::string showMatchFilmLabel() const;
    // Why the film's rate cannot be followed as it stands; none when it can.
    std::optional<std::string> showFilmRateIssue() const;
    // The user's rate choice for the active act, one undo step "Change Frame Rate"; false when refused.
    bool selectShowFrameRate(const ShowFrameRateSelection& selection);
    // The active act's start timecode ("Change Start Timecode"); false when refused.
    bool setShowStartTimecode(const std::string& text);
    // Renumbers the act (or, without a show, the cue) in drop-frame or non-drop timecode ("Change Show Timebase").
    void setDropFrame(bool dropFrame);
    // The open cue's own rate without a show, its start kept at the same moment ("Change Cue Frame Rate").
    // Named apart from the plain setter of `cueFrameRate`, which many callers use directly.
    void changeCueFrameRate(double rate);
    // Keeps `cueSelection` about the active act's cues.
    void reconcileCueSelection();
    // A click on a cue row or block; Shift extends, Control toggles. False when refused.
    bool selectCueRow(const Uuid& id, const std::vector<Uuid>& order, Qt::KeyboardModifiers modifiers);
    // A key in the cue list or show timeline; true when it was used.
    bool cueListKey(const QKeyEvent& event, const std::vector<Uuid>& order, const std::function<void(const Uuid&)>& activate);
    // The cues a context command on `id` acts on: the whole selection when `id` is in it.
    std::set<Uuid> cueActionIDs(const Uuid& id) const;
    // Removes cues of the active act ("Remove Cue"/"Remove Cues"), asking first when `confirming`.
    void removeShowCues(const std::set<Uuid>& ids, bool confirming);
    // Includes or excludes cues of the active act ("Include Cues"/"Exclude Cues").
    void setShowCuesIncluded(const std::set<Uuid>& ids, bool included);
    // Seeks the act's film to the cue's lead-in start without switching the edited cue.
    void previewShowCue(const Uuid& id);
private:
    void restoreShowTiming(const ShowAct& copy);
    void restoreShowStartTimecode(const std::string& origin, const Uuid& actID);
    void resynchroniseFilm();
public:
private:
    void clearCueForActSwitch();
    void applyCueStartTimecode(const std::string& text, std::optional<Uuid> cueID, std::optional<bool> needsPlacement);
    void applyActName(const Uuid& actID, const std::string& name);
    void applyActOrder(const std::vector<Uuid>& order);
public:

    // ---- Transport, film and output windows ----
    VELMORA_PUBLISHED_OBSERVED(bool, conductorKeepOnTop, ConductorKeepOnTop, false)
    VELMORA_PUBLISHED_OBSERVED(bool, isPlaying, IsPlaying, false) // its change starts or stops playback
public:
    ReferenceVideo& referenceVideo() const { return *referenceVideo_; }
    // Film time and playhead, sent on every change; only time-driven views observe them.
    ValueSubject<double>& filmTimePublisher() { return filmTimePublisher_; }
    ValueSubject<double>& playheadPublisher() { return playheadPublisher_; }
    static constexpr double stepThrottleInterval = 0.12;

    std::shared_ptr<FloatingOverlayController> floatingOverlayStorage; // made on first use
    // The floating overlay of this state, made on first use and kept for the life of the state.
    FloatingOverlayController& floatingOverlay();
    std::shared_ptr<AudioPlaybackEngine> audioEngineStorage;           // made on first use
    double playbackHostStart = 0;
    double playbackFilmStart = 0;
    std::shared_ptr<ConductorWindowController> conductorWindow;
    std::shared_ptr<ConductorWindowController> audienceWindow;
    double playheadTime = 0; // copy of the playhead
    std::shared_ptr<PlaybackDisplayLinkDriver> playbackDisplayLinkDriver;
    bool hasPrewarmedAudioEngine = false;
    double playbackStartPosition = 0;
    bool advancingCue = false;
    std::vector<double> scheduledClickMapKey;
    bool isPlayheadStepping = false;
    double lastStepDuringPlaybackTime = 0;
    bool leftArrowKeyHeld = false;
    bool rightArrowKeyHeld = false;
    bool pausedForArrowScrub = false;
    double _playheadPosition = 0; // storage of the playhead, not published through objectWillChange

    // ---- Reference film (Playback/AppStateReferenceVideo.cpp) ----
    // Seconds on the active act's film: the show position in show playback, else the cue's film
    // start plus the playhead. The film players are always synchronised to it.
    double filmTime() const;

    // ---- Transport, frame clock and playhead stepping (Playback/AppStateTransport.cpp) ----
    // Stand-ins for the show workflow's own members in show playback (tests); empty ones run the members.
    struct ShowPlaybackHooks {
        // Moves the show to a film time at a host time (now when absent), stopping at the act's end.
        std::function<void(double filmTime, std::optional<double> hostTime)> advanceShow;
        // Moves the show position to a film time, switching the installed cue as needed.
        std::function<void(double filmTime)> seekFilm;
        // Rebuilds `showClickMap` for the active act.
        std::function<void()> rebuildShowClicks;
        // The length of the active act's timeline (1 s when absent).
        std::function<double()> showDuration;
    };
    ShowPlaybackHooks showPlaybackHooks;
    // Seams for tests; empty ones are the app's: the host clock, the wall clock of the step
    // throttle, and the frame clock each run makes.
    std::function<double()> transportHostClock;
    std::function<double()> transportWallClock;
    std::function<std::shared_ptr<PlaybackDisplayLinkDriver>()> makePlaybackDisplayLinkDriver;

    static constexpr int leftArrowKeyCode = 123;
    static constexpr int rightArrowKeyCode = 124;

    // Play or pause; starting is refused silently when there is nothing to play.
    void togglePlayback();
    double showDuration() const;
    // Where a rewind puts the cue's playhead: the whole second at or before the count-in and the earliest event.
    double rewindStart() { return timelineStartTime(); }
    // Sets the click engine's volume without touching `clickVolume`.
    void updateEngineVolumeDirectly(float volume);
    // An arrow key pauses playback while held and steps once per call; the last release resumes.
    void handleArrowKeyDown(int keyCode);
    void handleArrowKeyUp(int keyCode);
    // One beat, bar, second or (in show playback) film frame; while playing at most one per throttle interval.
    void stepPlayheadBackward();
    void stepPlayheadForward();
    // The count-in's beat times, or with `bars` its downbeats starting at the count-in start.
    std::vector<double> countInNavigationStamps(bool bars);

private:
    void startPlayback();
    void stopPlayback();
    // The frame clock's tick: the playhead from the host clock, the clicks and the film kept in step.
    void advancePlayheadBy(double interval);
    void synchronizeFilm(double time, bool playing, bool force, std::optional<double> hostTime);
    double transportNow() const;
    void stepPlayhead(bool forward);
    std::vector<double> cueNavigationStamps() const;
    bool transportRunning_ = false; // the value of isPlaying that playback last followed
    // Whenever the film time, the act, the cue or the film may have changed, the players are brought to the
    // readout's frame and the time-driven views are told the time, once per burst of changes, on the next turn
    // of the main loop; while playing the transport's tick does both.
    void followFilmSoon();
    void followFilm();
    bool filmFollowPending_ = false;

public:

    // ---- Click track ----
    VELMORA_PUBLISHED_OBSERVED(ClickPulse, clickPulse, ClickPulse, ClickPulse::automatic)
    VELMORA_PUBLISHED_OBSERVED(ClickEventList, clickEvents, ClickEvents) // none: never authored, unlike an empty list
    VELMORA_PUBLISHED(OrderedSelection<Uuid>, clickSelection, ClickSelection)
    VELMORA_PUBLISHED(Uuid, clickEventEditRequest, ClickEventEditRequest, Uuid::random())
    VELMORA_PUBLISHED_OBSERVED(bool, clickOutEnabled, ClickOutEnabled, false)
    VELMORA_PUBLISHED_OBSERVED(int, clickOutBar, ClickOutBar, 1)
    VELMORA_PUBLISHED_OBSERVED(int, clickOutBeat, ClickOutBeat, 1)
    VELMORA_PUBLISHED_OBSERVED(float, clickVolume, ClickVolume, 1.0f)
    VELMORA_PUBLISHED_OBSERVED(bool, isClickMuted, IsClickMuted, false)
    VELMORA_PUBLISHED_OBSERVED(bool, accentDownbeat, AccentDownbeat, true)
public:
    std::uint64_t clickRevision = 0; // part of the timing cache keys

    // ---- Timeline, visual events and selection ----
    VELMORA_PUBLISHED(std::vector<StreamerConfig>, sessionStreamers, SessionStreamers)
    VELMORA_PUBLISHED(std::vector<PunchConfig>, sessionPunches, SessionPunches)
    VELMORA_PUBLISHED(std::vector<PunchConfig>, sessionFlutters, SessionFlutters)
    VELMORA_PUBLISHED(TimelineDisplayMode, timelineDisplayMode, TimelineDisplayMode, TimelineDisplayMode::barsAndBeats)
    VELMORA_PUBLISHED(bool, isMagneticSnappingEnabled, IsMagneticSnappingEnabled, true)
    VELMORA_PUBLISHED(bool, snapToBarsInBarsAndBeats, SnapToBarsInBarsAndBeats, true)
    VELMORA_PUBLISHED_OBSERVED(std::vector<StreamerConfig>, activeStreamers, ActiveStreamers)
    VELMORA_PUBLISHED_OBSERVED(std::vector<PunchConfig>, activePunches, ActivePunches)
    VELMORA_PUBLISHED_OBSERVED(std::vector<FlutterConfig>, activeFlutters, ActiveFlutters)
    VELMORA_PUBLISHED_OBSERVED(IDSet, selectedStreamerIDs, SelectedStreamerIDs)
    VELMORA_PUBLISHED_OBSERVED(IDSet, selectedPunchIDs, SelectedPunchIDs)
    VELMORA_PUBLISHED_OBSERVED(IDSet, selectedFlutterIDs, SelectedFlutterIDs)
    VELMORA_PUBLISHED(Uuid, timelineInspectorRequest, TimelineInspectorRequest, Uuid::random())
    VELMORA_PUBLISHED(std::optional<StreamerClipboardPayload>, copiedStreamerData, CopiedStreamerData)
    VELMORA_PUBLISHED_OBSERVED(std::vector<PaletteColor>, colorPalette, ColorPalette)
public:
    bool normalizingStreamerTravel = false; // guards the streamer list against re-entry
    // The three selections as lookups, for the walks that ask of every event whether it is selected;
    // each is made on first use after its selection was written.
    const UuidLookup& selectedStreamerLookup() const;
    const UuidLookup& selectedPunchLookup() const;
    const UuidLookup& selectedFlutterLookup() const;
    // The places in each list of its selected events, in list order; each made on first use after a
    // write of the list or of its selection, so the walks over a large selection probe nothing.
    const std::vector<std::size_t>& selectedStreamerPlaces() const;
    const std::vector<std::size_t>& selectedPunchPlaces() const;
    const std::vector<std::size_t>& selectedFlutterPlaces() const;
    // Anchor and order behind the three published selections.
    OrderedSelection<Uuid> streamerSelection;
    OrderedSelection<Uuid> punchSelection;
    OrderedSelection<Uuid> flutterSelection;
    bool timelinePointerEditing = false;

    // ---- Cue-event import from delimited text (VisualEvents/AppStateEventImport.cpp) ----
    // Asks for a comma- or tab-separated file and publishes it as `eventImport`; failures go to `loadError`.
    void chooseEventImport();
    // Throws DelimitedEvents::ParseError when an event's ID is already carried by an event of the cue.
    void validateImportedIDs(const std::vector<DelimitedEvents::Event>& events) const;
    // Adds the events to the cue in one undo step and closes the import; nothing when the document
    // or show cue changed since the request was made.
    void importEvents(const std::vector<DelimitedEvents::Event>& events, const EventImportRequest& request);
    // The selected cue of the show's active act; nothing without a show.
    std::optional<Uuid> currentImportCueID() const;

    // ---- Overlay appearance of the cue ----
    VELMORA_PUBLISHED(bool, enableCounter, EnableCounter, true)
    VELMORA_PUBLISHED(bool, enableMeterOverlay, EnableMeterOverlay, true)
    VELMORA_PUBLISHED(std::string, endLabel, EndLabel, "END")
    VELMORA_PUBLISHED(std::string, countInLabel, CountInLabel, "Into")
    VELMORA_PUBLISHED(bool, enableCountInOverlay, EnableCountInOverlay, true)
    VELMORA_PUBLISHED(bool, enableStreamers, EnableStreamers, true)
    VELMORA_PUBLISHED(QColor, textColor, TextColor, Qt::white)
    VELMORA_PUBLISHED(QColor, meterTextColor, MeterTextColor, toQColor(PaletteColor("Yellow", "#FFEA00")))
    VELMORA_PUBLISHED(std::string, textFontName, TextFontName, "Arial")
    VELMORA_PUBLISHED(std::string, cueNameFontName, CueNameFontName, "Arial")
    VELMORA_PUBLISHED(double, counterFontSizePt, CounterFontSizePt, 96)
    VELMORA_PUBLISHED(double, cueNameFontSizePt, CueNameFontSizePt, 72)
    VELMORA_PUBLISHED(bool, counterFontBold, CounterFontBold, false)
    VELMORA_PUBLISHED(bool, counterFontItalic, CounterFontItalic, false)
    VELMORA_PUBLISHED(bool, counterFontUnderline, CounterFontUnderline, false)
    VELMORA_PUBLISHED(bool, cueNameFontBold, CueNameFontBold, false)
    VELMORA_PUBLISHED(bool, cueNameFontItalic, CueNameFontItalic, false)
    VELMORA_PUBLISHED(bool, cueNameFontUnderline, CueNameFontUnderline, false)
    VELMORA_PUBLISHED(QColor, cueNameTextColor, CueNameTextColor, Qt::white)
    VELMORA_PUBLISHED(double, streamerOpacity, StreamerOpacity, 1.0)
    VELMORA_PUBLISHED(bool, showHitZone, ShowHitZone, true)
    VELMORA_PUBLISHED(double, hitZoneWidth, HitZoneWidth, 0.015)
    VELMORA_PUBLISHED(QColor, hitZoneColor, HitZoneColor, Qt::white)
    VELMORA_PUBLISHED(double, hitZoneOpacity, HitZoneOpacity, 1.0)
    VELMORA_PUBLISHED(bool, enablePunches, EnablePunches, true)
    VELMORA_PUBLISHED(double, punchDurationMS, PunchDurationMS, 0)
    VELMORA_PUBLISHED(bool, enableFlutters, EnableFlutters, true)
    VELMORA_PUBLISHED(QColor, punchColor, PunchColor, Qt::white)
    VELMORA_PUBLISHED(double, punchSize, PunchSize, 0.35)
    VELMORA_PUBLISHED(double, punchOpacity, PunchOpacity, 1.0)
    VELMORA_PUBLISHED(QColor, previewBackgroundColor, PreviewBackgroundColor, QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1.0f))
    VELMORA_PUBLISHED(TextHorizontalAlignment, counterAlignH, CounterAlignH, TextHorizontalAlignment::right)
    VELMORA_PUBLISHED(TextVerticalAlignment, counterAlignV, CounterAlignV, TextVerticalAlignment::top)
    VELMORA_PUBLISHED(double, counterX, CounterX, 0)
    VELMORA_PUBLISHED(double, counterY, CounterY, 0)
    VELMORA_PUBLISHED(TextHorizontalAlignment, cueNameAlignH, CueNameAlignH, TextHorizontalAlignment::center)
    VELMORA_PUBLISHED(TextVerticalAlignment, cueNameAlignV, CueNameAlignV, TextVerticalAlignment::bottom)
    VELMORA_PUBLISHED(double, cueNameX, CueNameX, 0)
    VELMORA_PUBLISHED(double, cueNameY, CueNameY, -15)
    VELMORA_PUBLISHED(bool, counterBackgroundEnabled, CounterBackgroundEnabled, true)
    VELMORA_PUBLISHED(QColor, counterBackgroundColor, CounterBackgroundColor, Qt::black)
    VELMORA_PUBLISHED(double, counterBackgroundOpacity, CounterBackgroundOpacity, 0.6)
    VELMORA_PUBLISHED(bool, cueNameBackgroundEnabled, CueNameBackgroundEnabled, true)
    VELMORA_PUBLISHED(QColor, cueNameBackgroundColor, CueNameBackgroundColor, Qt::black)
    VELMORA_PUBLISHED(double, cueNameBackgroundOpacity, CueNameBackgroundOpacity, 0.6)
    VELMORA_PUBLISHED(bool, showBlackBars, ShowBlackBars, true)
    VELMORA_PUBLISHED(LetterboxAspectRatio, letterboxAspectRatio, LetterboxAspectRatio, LetterboxAspectRatio::scope239)
    VELMORA_PUBLISHED(bool, enableCueName, EnableCueName, true)
public:
    static constexpr double previewRenderHeight = 1080;

    // ---- Overlay elements: visibility, text styles and their undo steps (Overlay/AppStateAppearance.cpp) ----
    // No value for the preview, and for a show text while no show is open.
    std::optional<bool> appearanceIsVisible(AppearanceElement element) const;
    // One undo step "Show X" / "Hide X"; refused while playing or exporting, and for an element
    // without a switch or without a value.
    void setAppearanceVisible(bool visible, AppearanceElement element);
    // The style of an overlay text wherever it lives: the cue's settings for the counter and the cue
    // name (any other element reads as the cue name), the show's styles or their defaults otherwise.
    ShowOverlayStyle appearanceStyle(AppearanceElement element) const;
    // Stores the style where the element keeps it (a show text only while a show is open), then
    // refreshes the show's shared appearance. Records no undo step.
    void applyAppearanceStyle(const ShowOverlayStyle& style, AppearanceElement element);
    // Copies the cue's appearance into the open show and marks the document changed.
    void refreshSharedAppearance();
    // Reads the element's style; a changed write is one named undo step whose undo and redo also
    // announce the element on historyAppearance.
    AppearanceBinding appearanceBinding(AppearanceElement element);
    // The undo step name of a style change, from the first field that differs.
    static std::string appearanceAction(const ShowOverlayStyle& from, const ShowOverlayStyle& to, AppearanceElement element);
    // Moves an overlay text by reference units (y down) as one undo step "Move X"; nothing for a
    // non-text, while playing or exporting, or when the move changes nothing.
    void nudgeOverlay(AppearanceElement element, double x, double y);

    // ---- The open show as the overlay sees it (Overlay/AppStateShowOverlay.cpp) ----
    // The active act's timing rows, the working cue's row rebuilt from its live values; none without a show.
    std::vector<ShowCueTiming> showTimings();
    // Whether the working cue's streamers, flashes, counter and name apply at the current position.
    bool showCueLayers();
    // The show texts' input for the active act; none without a show.
    std::optional<ShowOverlaySnapshot> showOverlaySnapshot();

    // ---- Overlay texts of the cue (Overlay/AppStateOverlayTexts.cpp) ----
    // The counter line, then the cue name, at the playhead; always both, drawn or not.
    std::vector<OverlayTextLayer> cueTextLayers();

    // ---- Export choices and progress ----
    VELMORA_PUBLISHED(bool, exportSheetPresented, ExportSheetPresented, false)
    VELMORA_PUBLISHED(bool, exportAllActs, ExportAllActs, false)
    VELMORA_PUBLISHED(bool, exportMatchSource, ExportMatchSource, true)
    VELMORA_PUBLISHED(ExportScope, exportScope, ExportScope, ExportScope::cue)
    VELMORA_PUBLISHED(ExportOutput, exportOutput, ExportOutput, ExportOutput::video)
    VELMORA_PUBLISHED_OBSERVED(bool, exportAllCues, ExportAllCues, false) // keeps the act's batch choices
    VELMORA_PUBLISHED(Uuid, exportRequest, ExportRequest, Uuid::random())
    VELMORA_PUBLISHED(Uuid, cueStartReviewRequest, CueStartReviewRequest, Uuid::random())
    VELMORA_PUBLISHED(Uuid, showSettingsReviewRequest, ShowSettingsReviewRequest, Uuid::random())
    VELMORA_PUBLISHED(FrameRate, selectedFrameRate, SelectedFrameRate, FrameRate::sixty)
    VELMORA_PUBLISHED(ExportResolution, selectedResolution, SelectedResolution, ExportResolution::fourK)
    VELMORA_PUBLISHED(ExportCodec, selectedExportCodec, SelectedExportCodec, ExportCodec::proRes4444)
    VELMORA_PUBLISHED(ClickTrackPreset, selectedClickTrackPreset, SelectedClickTrackPreset, ClickTrackPreset::preset48_24_stereo)
    VELMORA_PUBLISHED(std::optional<std::string>, lastExportedStartTimecode, LastExportedStartTimecode)
    VELMORA_PUBLISHED_OBSERVED(bool, isExporting, IsExporting, false) // its start abandons pending film work
    VELMORA_PUBLISHED(double, exportProgress, ExportProgress, 0)
    VELMORA_PUBLISHED(std::optional<std::string>, exportItemLabel, ExportItemLabel)
    VELMORA_PUBLISHED(bool, exportCancelled, ExportCancelled, false)
    VELMORA_PUBLISHED(std::optional<std::string>, exportError, ExportError)
public:
    // Shared with the export threads, which read it under its own lock; never replaced.
    const std::shared_ptr<ExportCancelFlag>& exportCancelFlag() const { return exportCancelFlag_; }
    std::optional<Uuid> activeExportID; // progress reports of another export are ignored

    // ---- Undo and redo ----
    VELMORA_PUBLISHED(std::vector<UndoAction>, undoStack, UndoStack)
    VELMORA_PUBLISHED(std::vector<UndoAction>, redoStack, RedoStack)
public:
    // The overlay element whose style an undo, a redo or the font review re-applied.
    PassthroughSubject<AppearanceElement>& historyAppearance() { return historyAppearance_; }
    static constexpr int maxUndoDepth = 50;
    // Records the three event lists as they are now; callers call it just before they change them.
    void pushUndo(const std::string& name);
    // Records a step whose actions reverse and repeat a change the caller performs itself.
    void pushGeneralUndo(const std::string& name, std::function<void()> undo, std::function<void()> redo);
    void undo();
    void redo();
    bool canUndo() const { return !undoStack().empty(); }
    bool canRedo() const { return !redoStack().empty(); }
    std::string undoTitle() const; // "Undo" or "Undo <name of the newest step>"
    std::string redoTitle() const;
    // Renames one streamer as one undo step; refused while playing or exporting.
    void setStreamerLabel(const Uuid& id, const std::optional<std::string>& label);
    // The inspectors' renames and levels, each one undo step (Controls/AppStateInspectorEdits.cpp).
    // A name is trimmed; an empty or unchanged one is ignored. Levels are held to 0 … 1; non-finite ones ignored.
    void renameCue(const std::string& name);
    void renameShow(const std::string& name);
    void setClickVolume(double value, bool undoable);
    // The active act's film; nothing without a show or a film.
    void setFilmVolume(double value, bool undoable);
    // Where the active act's film is kept, and its audio track (-1: muted); each one undo step
    // ("Change Film Storage", "Change Film Audio"), nothing without a film or a change
    // (ShowEditor/AppStateFilmSettings.cpp).
    void setFilmStorage(VideoStorage storage);
    void setFilmAudioTrack(int track);
private:
    void changeActFilm(const std::string& name, const std::function<void(ShowVideo&)>& change);
    // Puts back an act's film with its rate, origin and cue starts, and where the film last loaded
    // (the undo and redo of attaching a film).
    void restoreActFilm(const ShowAct& copy, const std::optional<Path>& filmURL);
public:

    // ---- Document, recent files and autosave ----
    VELMORA_PUBLISHED(std::vector<RecentFileEntry>, recentMIDIFiles, RecentMIDIFiles)
    VELMORA_PUBLISHED(std::vector<RecentFileEntry>, recentProjectFiles, RecentProjectFiles)
    VELMORA_PUBLISHED(bool, hasUnsavedChanges, HasUnsavedChanges, false)
    VELMORA_PUBLISHED(bool, autosaveEnabled, AutosaveEnabled, true)
    VELMORA_PUBLISHED(bool, autosaveNeedsAttention, AutosaveNeedsAttention, false)
    VELMORA_PUBLISHED(std::optional<std::string>, loadError, LoadError)
    VELMORA_PUBLISHED(std::optional<std::string>, saveError, SaveError)
public:
    Uuid documentGeneration = Uuid::random(); // renewed whenever another document replaces this one
    Uuid importGeneration = Uuid::random();   // renewed by the newest film load, drop or show save
    // True while the properties take their initial values; then the creation flag.
    bool usesUserEnvironment = true;
    std::optional<std::string> currentProjectBookmarkData; // bytes
    std::unique_ptr<QTimer> autosaveTimer;
    bool autosaveAwaitsGesture = false; // an attempt met a held edit gesture and runs when it ends
    bool isOpeningProject = false;
    // The private copy of the opened project's embedded MIDI file; it goes when another document
    // replaces the cue, or with the state.
    std::shared_ptr<TemporaryMIDICopy> temporaryMIDICopy;

    // ---- Project recovery ----
    VELMORA_PUBLISHED(std::optional<ProjectRecoveryBrowser>, recoveryBrowser, RecoveryBrowser)
    VELMORA_PUBLISHED(std::vector<ProjectRecoveryVersion>, recoveryEntries, RecoveryEntries)
    VELMORA_PUBLISHED(std::optional<std::string>, recoveryError, RecoveryError)
    VELMORA_PUBLISHED(std::optional<std::string>, recoveryStorageError, RecoveryStorageError)
    VELMORA_PUBLISHED(std::optional<std::string>, recoveryNotice, RecoveryNotice)
    VELMORA_PUBLISHED(std::optional<ProjectRecoveryVersion>, recoveryEarlierDocument, RecoveryEarlierDocument)
    VELMORA_PUBLISHED(std::optional<ProjectRecoveryVersion>, recoveryFailedVersion, RecoveryFailedVersion)
    VELMORA_PUBLISHED(std::vector<ProjectRecoveryVersion>, recoveryEarlierVersions, RecoveryEarlierVersions)
    VELMORA_PUBLISHED(bool, isRestoringRecovery, IsRestoringRecovery, false)
public:
    std::shared_ptr<ProjectRecoveryStore> recoveryStore;
    Cancellable recoveryChanges;
    Cancellable recoveryTermination;
    std::unique_ptr<QTimer> recoveryTimer;
    Cancellable recoveryCaptureTask; // cancels the running capture
    std::optional<ProjectRecoveryReason> recoveryPendingReason;
    // A version asked for while none could be made yet (a film loading, a drag held, an export):
    // made as soon as one can, for the document it was asked for.
    struct DeferredRecoveryVersion {
        Uuid documentID;
        ProjectRecoveryReason reason = ProjectRecoveryReason::automatic;
        std::optional<Uuid> restoringDocument;
    };
    std::optional<DeferredRecoveryVersion> recoveryDeferredVersion;
    std::map<Uuid, ProjectRecoveryReplacement> recoveryReplacements;
    bool recoveryStartupPresented = false;
    std::shared_ptr<TemporaryMIDICopy> recoveredMedia; // the restored version's MIDI files
    // Where captures are written, off the main thread (a RecoveryCaptureQueue, which also keeps
    // who waits for the running capture).
    std::shared_ptr<SerialQueue> recoveryQueue;
    bool unattendedWorkWired = false;       // the busy flags' changes resume waiting work
    bool unattendedWorkAwaitsGesture = false; // a resume is queued for the end of the gesture

    // ---- Preferences and settings profiles ----
    VELMORA_PUBLISHED(bool, showAppSettings, ShowAppSettings, false)
    VELMORA_PUBLISHED(std::vector<std::string>, savedSettingsProfileNames, SavedSettingsProfileNames)
    VELMORA_PUBLISHED(std::optional<std::string>, profileError, ProfileError)
public:
    bool isRestoringPreferences = false; // settings are being written in bulk
    Cancellable autoSaveCancellable;     // the debounced preference save
    std::optional<std::string> isolatedSettingsProfileData; // profiles of a state without the user environment

    // ---- Start-up with the user environment (State/AppStateStartup.cpp) ----
    // A burst of changes is saved once, this long after the last of them.
    static constexpr int preferenceSaveDelayMs = 1000;
    static constexpr int autosaveIntervalMs = 60'000;
    // Reads the remembered preferences, the saved palette and the recent lists back from the
    // user's defaults, with isRestoringPreferences up (Settings/AppStatePreferences.cpp).
    void restorePreferencesFromUserDefaults();
    // Puts the overlay, click, timing and export settings back to their factory values and saves;
    // the display mode, the palette and the recent lists stay (Settings/AppStatePreferences.cpp).
    void resetPreferences();

    // ==== Settings profiles (Settings/AppStateProfiles.cpp), stored under "settingsProfiles" or,
    // without the user environment, in `isolatedSettingsProfileData` ====
    using SettingsProfile = ::SettingsProfile;
    enum class ProfileExportTarget { cue, show, batch }; // where a loaded profile's export settings go
    std::vector<SettingsProfileChoice> settingsProfileChoices() const; // the factory default, then the names
    // Re-reads the names, sorted as a file browser sorts; an unreadable library empties them with `profileError`.
    void refreshSavedSettingsProfileNames();
    // False for a blank trimmed name (no message) or on failure (`profileError`, the library untouched).
    bool saveSettingsProfile(const std::string& name);
    bool deleteSettingsProfile(const std::string& name); // false when no profile has the name
    // One undo step "Apply Profile"; false while busy, with no category or no cue or show open.
    bool loadSettingsProfile(const SettingsProfileChoice& choice, SettingsProfileParts parts);
    SettingsProfile snapshotCurrentSettingsProfile() const; // the show's texts only with a show open
    // Writes the categories with the click engine left alone, then marks the document changed and saves.
    void applySettingsProfile(const SettingsProfile& profile, SettingsProfileParts parts, ProfileExportTarget target);

    // ---- Export scope (ExportWorkflow/AppStateExportScope.cpp) ----
    bool isShowExport() const;     // a show is open and the whole show is exported
    bool isBatchCueExport() const; // a show is open, not a show export, and every cue is exported
    // The choices of the current scope: the active act's, else the defaults (show) or the single-cue choices.
    ShowExportSettings deliverySettings() const;

    // ---- Overlay fonts of an export (ExportWorkflow/FontReview.cpp) ----
    // The drawn texts among those asked for whose family is not installed (a metric-compatible face
    // counts as installed), in the order counter, cue name, timecode, next cue, countdown.
    std::vector<OverlayFontIssue> missingOverlayFonts(bool cueText, bool showText, bool upcomingCues) const;
    // The missing fonts of the texts an export of `output` will draw, from the cues it covers; none
    // for click tracks and black bars (ExportWorkflow/FontReviewDelivery.cpp).
    std::vector<OverlayFontIssue> deliveryFontIssues(ExportOutput output);
    // Shows the text in the appearance editor; false for a non-text, while busy or when an editor refuses.
    bool reviewOverlayFont(AppearanceElement element);

    // ---- Export progress, cancellation and completion (ExportWorkflow/AppStateExportProgress.cpp) ----
    // Starts an export and returns its generation; nothing (and no change) while another one runs.
    std::optional<Uuid> beginExport();
    // Reports of another generation are ignored; an item label is also ignored once cancelled.
    void reportExportItem(const std::string& label, const Uuid& id);
    void reportExportProgress(double value, const Uuid& id); // clamped to 0 ... 1, NaN gives 0
    // Ends the export; false (and nothing changed) when `id` is not the running generation.
    bool finishExport(const Uuid& id, std::optional<double> progress, std::optional<std::string> error);
    void cancelExport(); // the engines see the flag at their next test
    // "Export Complete": "<file name> is ready."
    void postExportNotification(const Path& url);

    // ---- Facts of the next export (ExportWorkflow/AppStateDelivery.cpp) ----
    // A show export with "All Acts" on and two or more acts.
    bool isBatchActExport() const;
    // Stores the choices where the current scope keeps them and marks the document changed.
    void setDeliverySettings(const ShowExportSettings& settings);
    // "<title>_TC<start>_<descriptor>.<extension>"; missing arguments come from the current choices.
    std::string deliveryFilename(std::optional<ExportOutput> output = std::nullopt,
                                 std::optional<std::string> title = std::nullopt,
                                 std::optional<std::string> startTimecode = std::nullopt);
    std::string deliveryTitle() const;
    std::string deliveryStartTimecode();
    double deliveryStartSeconds();
    // Why the start timecode cannot be used; none when it can.
    std::optional<std::string> deliveryTimecodeProblem();
    double deliveryDuration(ExportOutput output);
    // The length of an export of the show's selected act: its film, or for other outputs the later of
    // its film and its last enabled cue's end with post-roll.
    static double actDeliveryDuration(const ShowProject& show, ExportOutput output);
    // The frame rate of the next export: the source's when matching it, else the chosen one.
    double deliveryFrameRate();
    bool deliveryHasKnownSourceRate();
    std::string deliverySourceAction() const;
    std::string deliverySourceLabel();
    std::string deliverySourceHelp() const;
    bool deliveryFilmAvailable() const;
    bool deliveryFilmAudioAvailable() const;
    struct FilmAudioOption {
        std::string title;
        int index = 0; // -1: no film audio
        bool operator==(const FilmAudioOption&) const = default;
    };
    std::vector<FilmAudioOption> deliveryFilmAudioOptions() const;
    // The active act's cues, the one open in the editor carrying its live state.
    std::vector<ShowCue> batchDeliveryCues();
    // Cues whose estimated start must be confirmed before this export, earliest first.
    std::vector<ShowCue> deliveryCuesNeedingStartReview();
    // The frame rate of the active act's film: the loaded film's, else the stored one; none without a film.
    std::optional<double> deliveryMovieRate() const;

    // ---- Starting exports (ExportWorkflow/AppStateExportDispatch.cpp, AppStateExportReadiness.cpp,
    // AppStateCueBatch.cpp, AppStateActBatch.cpp, AppStateShowClicks.cpp) ----
    // Whether an export of the output may start now.
    bool canExportDelivery(ExportOutput output);
    // Asks for the file (or the folder of a batch) and starts the export there.
    void presentDeliveryPanel(std::optional<ExportOutput> output);
    // Starts the export of the current scope to `destination` and returns at once; it ends on the main
    // loop later. Batches go to their own runners.
    void exportDelivery(const Path& destination, std::optional<ExportOutput> output, bool reveal);
    // Remembers the start of a finished cue export, unless another document was opened meanwhile.
    void recordExportStart(const std::string& timecode, std::optional<Uuid> cueID, const Uuid& generation);
    // The files of a cue batch, numbered by start; throws the first cue's problem.
    std::vector<CueBatchExporter::Item> cueBatchItems(ExportOutput output);
    // Starts a cue batch into a new folder of `directory`; the folder it will create, or none.
    std::optional<Path> exportCueBatch(const Path& directory, ExportOutput output, bool reveal);
    // The first act that cannot be exported, as "<act>: <remedy>"; none when all can.
    std::optional<std::string> actBatchProblem(ExportOutput output);
    std::vector<ActExportItem> actBatchItems(ExportOutput output);
    std::optional<Path> exportActBatch(const Path& directory, ExportOutput output, bool reveal);
    // The act's click track: each enabled cue's clicks while it is the current cue. Any thread.
    static std::vector<ClickTrackExporter::Event> showExportClicks(const ShowProject& show,
                                                                   const std::map<Uuid, ParserRef>& parsers);

    // ---- The open cue's files straight from the current choices (ExportWorkflow/AppStateSingleCueExports.cpp) ----
    void exportVideo(const Path& destination);
    void exportFramingOverlay(const Path& destination);
    // Refused with a message when the cue's lead-in reaches before timecode zero.
    void exportClickTrack(const Path& destination, int sampleRate, int bitDepth, int channels, float volume);
    std::string clickTrackFilenameTemplate(const std::string& rateLabel, int bitDepth, int channels);
    std::string exportFilenameTemplate();
private:
    // Runs `work` on the export thread, samples its reports into the export state every 0.1 s and
    // hands its outcome to `finish` on the main loop (dropped when the state is gone by then). A
    // thread the system will not start is told in our words of `shown`, the file or folder asked for.
    void runExportWork(const Uuid& generation, const Path& shown, std::function<void(ExportReports&)> work,
                       std::function<void(AppState&, std::optional<Error>)> finish);
    // The same for a batch writing into `folder`: a failure other than a cancel is shown; a finished
    // batch is revealed and announced when `reveal` asks for it.
    void runBatchExportWork(const Uuid& generation, const Path& folder, bool reveal,
                            std::function<void(ExportReports&)> work);
public:
private:
    std::vector<SettingsProfileEntry> profileEntries() const;
    void setSettingsProfileData(const std::optional<std::string>& bytes);
    ProfileExportTarget currentProfileExportTarget() const;
private:
    // A legacy position text ("Bottom Left") as the counter's or the cue name's two alignments.
    static void applyLegacyCounterPosition(const QString& text, AppState& state);
    static void applyLegacyCueNamePosition(const QString& text, AppState& state);

public:
    // Opens the recovery history once, for a state of the user environment (Recovery/AppStateRecovery.cpp).
    void startProjectRecovery();
    // Opens a recovery store at `root` and, when automatic, installs the capture triggers.
    void configureProjectRecovery(const Path& root, bool automatic);
    // At quit: stops the triggers and ends the store's session; records nothing.
    void finishProjectRecovery();
    static constexpr int recoveryMaximumVersions = 30;
    static constexpr int recoveryChangeDelayMs = 2000;
    static constexpr int recoveryIntervalMs = 30'000;
    // One autosave attempt; true only when the project was written (Project/AppStateAutosave.cpp).
    bool performAutosave();
    // Whether a save or a version that is not the user's own command may run now: nothing plays or
    // exports, the export sheet is closed, no show is being saved, no film loads and no edit gesture
    // is held, so what is written is what the window will keep (Project/AppStateUnattendedWork.cpp).
    bool unattendedSaveAllowed() const;
    // Makes sure the waiting autosave attempt and recovery version are tried again once the gate
    // above opens: when the gesture ends, the film has loaded or failed, the export or save is over.
    void awaitUnattendedWork();
    // Tries the waiting work now (or waits again while the gate is closed).
    void resumeUnattendedWork();

    // ---- Document verbs: loading a MIDI file, closing, replacing (Project/AppStateDocument.cpp) ----
    // True when the open project may be replaced: editors committed, changes saved or discarded.
    bool confirmReplacingCurrentProject();
    // Makes the MIDI file the open cue. A file that cannot be analysed sets `loadError` and leaves
    // the open cue, its undo history and its changed flag as they were.
    // `shownAs`: the file the user chose, when `url` is a copy of ours; messages name it.
    bool loadMIDI(const Path& url, bool promptForUnsavedChanges, const std::optional<Path>& shownAs = std::nullopt);
    // Empties the open cue and show without asking; callers commit editors and confirm first.
    void closeProject();
    // The main window (never a dialog, nor the live operator or overlay controls window); none without one.
    static QWidget* findMainWindow();
    // Finds the main window and brings it and the app to the front, again a few times shortly after.
    static QWidget* ensureMainWindowVisible();
    // Takes a finished panel off the screen on the next turn of the main loop: hidden, then closed.
    static void dismissPanel(QWidget* panel);

    // ---- Saving and opening a project (Project/AppStateSaving.cpp) ----
    // Save: to the project's location, or through Save As when it has none; true when written.
    bool saveProject();
    // Save As: asks for a location and writes the project there; true when written.
    bool saveAsProject();
    // The folder of the open document: the saved project or show, else the cue's MIDI file.
    std::optional<Path> documentFolder() const;
    // Writes the open cue project (or show) to `url`, replacing what is there in one step. With
    // `reportErrors` a failure leaves its message in `saveError`; a failure is always logged.
    bool writeProject(const Path& url, bool reportErrors);
    // Writes to the location remembered in `currentProjectBookmarkData` (Save and autosave).
    bool saveProjectToCurrentURL(bool reportErrors);
    // Opens a cue project package, a flat project file or a show package; false with `loadError`
    // set (or nothing shown after a cancelled confirmation).
    bool openProject(const Path& url);
    // The Open command: asks for a project and opens it.
    void openProject();

    // ---- MIDI import and file drops (Project/AppStateDrops.cpp) ----
    // The Import MIDI command: asks for MIDI files and imports them.
    void importMIDI();
    // Accepts a drop of file locations (true) and reads and sorts it on later turns of the main
    // loop, or refuses it at once (false): no file item, an export running or a show being saved.
    bool handleDrop(std::vector<DropItem> providers);

    // ---- Services the document verbs call; each is defined with the subsystem that owns it ----
    // Leaves no show open and renews the document and import tokens (Show/AppStateShow.cpp).
    void clearShow();
    // The selected cue of the active act; none without a show or a selection (Show/AppStateShow.cpp).
    const ShowCue* selectedShowCue() const;
    // Writes the working cue back into the selected cue of the show; nothing without a show.
    void captureCurrentCue();
    // Makes the act active (the working cue captured first) and the cue of the active act the one edited.
    // True when the act is active afterwards; `restoringExport` lets an export return to an act.
    bool selectAct(const Uuid& actID, bool restoringExport);
    void selectShowCue(const Uuid& cueID);
    // Stops, then rewinds the show film to 0 or the cue to its rewind start (Playback/AppStateTransport.cpp).
    void stopAndRewind();
    double playheadPosition() const { return _playheadPosition; }
    // A non-finite position is ignored; the position is published and copied into `playheadTime`.
    void setPlayheadPosition(double seconds);
    // The click engine, made on first use without hardware when the user environment is off.
    AudioPlaybackEngine& audioEngine();
    // Makes the click engine once, with the current volume and accent, so the first play starts at once.
    void prewarmAudioEngineIfNeeded();
    // The cue's click events as the click track uses them: the stored ones, or the legacy click-out.
    std::vector<ClickEvent> resolvedClickEvents();
    // One of them by its id, found without a walk through the list; nothing when it is not among them.
    std::optional<ClickEvent> resolvedClickEvent(const Uuid& id);
    // Puts the file at the front of the recent MIDI files (Project/AppStateRecentFiles.cpp).
    void addRecentMIDI(const Path& url);
    // Puts the project (or show package) at the front of the recent projects (Project/AppStateRecentFiles.cpp).
    void addRecentProject(const Path& url);
    // Both recent lists as one, newest first; on equal dates MIDI files come before projects.
    std::vector<MergedRecentEntry> mergedRecentFiles() const;
    // Opens a recent entry (asking about unsaved changes); a file that cannot be found sets `loadError`.
    void loadRecentMIDI(const RecentFileEntry& entry);
    void openRecentProject(const RecentFileEntry& entry);
    // Writes the remembered preferences and recent lists to the user's defaults (Settings/AppStatePreferences.cpp).
    void savePreferences();
    // One MIDI file with no show open becomes the open cue; otherwise the files become show cues (Show/AppStateShow.cpp).
    void importMIDIFiles(const std::vector<Path>& urls);
    // Adds MIDI files to the show as cues, making a show of the open cue first when none is open.
    void addShowCues(const std::vector<Path>& urls);
    // Reads a show package and installs it as the open document; false with `loadError` set.
    bool readShow(const Path& url);
    // ==== Collect Show (Collect/AppStateCollect.cpp) ====
    // A show is open and nothing plays, exports, saves, loads a film or restores a recovered version.
    bool canCollectShow() const;
    // Commits pending edits, writes the working cue back into the show and copies what a collection
    // needs; throws ShowCollectionFailure when Collect Show cannot start now.
    ShowCollectionInput collectionInput();

    // Starts writing the open show to a package; false when it cannot start (`saveError` with `reportErrors`).
    bool writeShow(const Path& url, bool reportErrors);
    // Attaches a film as the reference film of the open cue or act; `completion` runs on the main
    // thread once it has finished. A result arriving after `importGeneration` changed is dropped.
    // The rate question of a replacement film: the act's rate and the film's; true takes the film's.
    using FrameRateConfirmation = std::function<bool(double actRate, FrameRate filmRate)>;
    void attachReferenceVideo(const Path& url, VideoStorage storage, FrameRateConfirmation confirmRateChange,
                              std::function<void()> completion);
    // Records a version of the open document when a recovery store runs (Recovery/AppStateRecovery.cpp).
    void recordRecoveryVersion(ProjectRecoveryReason reason, std::optional<Uuid> restoringDocument);
    // Whether recovery may act now: never while playing, exporting, saving a show or loading a film;
    // during a restore only for the document being restored.
    bool recoveryCaptureAllowed(std::optional<Uuid> restoringDocument) const;
    // A show is open or a MIDI file is loaded.
    bool hasRecoveryDocument() const;
    // Records a checkpoint after any running capture and calls `done` with whether it was stored.
    void recordRecoveryCheckpoint(std::optional<Uuid> restoringDocument, std::function<void(bool)> done);
    // The open document was replaced: its history is closed and the browser state cleared.
    void recoveryDocumentDidChange(const Uuid& previous);
    // The main-thread end of a capture: reports its outcome and starts a held-back request.
    void finishRecoveryCapture(const Uuid& documentID, const std::optional<std::string>& message);
    // Runs `block` on the main thread once no capture runs (now, when none does).
    void whenRecoveryCaptureIdle(std::function<void()> block);
    // The self-contained copy of the open document that a capture stores (main thread).
    RecoveryCaptureInput makeRecoveryInput(ProjectRecoveryReason reason);
    // Opens a recorded version as an unsaved copy in place of the open document, loading it off the
    // main thread; `done` gets true only when it was installed (Recovery/AppStateRecoveryRestore.cpp).
    void restoreRecoveryVersion(const ProjectRecoveryVersion& version, bool confirmReplacement,
                                std::function<void(bool)> done);
    // The recovery sheet's commands and the start-up offer (Recovery/AppStateRecoveryBrowser.cpp).
    // Whether the main window may show the "Recovery Unavailable" notice now.
    bool canPresentRecoveryNotice() const;
    // Offers work left by runs that did not finish, once per launch, when nothing else is in the way.
    void presentRecoveryIfNeeded();
    void showRecoverableProjects();
    void showProjectVersions();
    void showEarlierRecoveryVersions();
    // Asks, then stops offering the version's project.
    void discardRecoveryVersion(const ProjectRecoveryVersion& version);

    // ---- Timing of the open cue (CueModel/AppStateTiming.cpp, CueModel/AppStateReadouts.cpp) ----
    // Frame rate and timecode texts.
    // The rate in effect: the active act's, else the cue's, else the MIDI file's SMPTE rate, else
    // 24; a source that is not exactly one of the eight is passed over (never selectedFrameRate).
    FrameRate projectFrameRate() const;
    // The SMPTE text of a project time: the cue's start timecode plus the time, with hundredths
    // of a frame ("01:00:01:12.50"); in a show, the act's film timecode without hundredths.
    std::string smpteString(double forProjectTime) const;
    // The project time of a typed SMPTE entry at the displayed rate, never before the timeline
    // start; the playhead when the entry or the start timecode does not read.
    double projectTime(int fromSMPTE, int m, int s, int f, int subFrame);
    std::string playheadSMPTEFormatted() const;
    // The hundredths of a frame the playhead lies past the frame the readout names (0 ... 99).
    int playheadSubFrames() const;
    std::string playheadTimeFormatted() const; // "-1:05.25"
    // The active act's origin in seconds ("01:00:00:00" at 24 without a show; 0 when unreadable).
    double showOriginSeconds() const;
    // Where the cue's zero lies on the act's film; 0 without a show.
    double selectedCueFilmStart() const;

    // Count-in, timeline extent, click map and mapping. The three references stay valid until
    // the next read of the same member.
    static constexpr int maxCountInBeats = 64;
    const CountInPlan& countInPlan();
    double earliestContentStartTime() const; // never after 0
    double timelineStartTime();              // whole seconds, never after 0
    double leadInDuration();                 // whole seconds before 0
    double cueTimelineDuration() const;      // the MIDI file's length, 60 s without one
    const std::vector<ClickBeat>& clickMap();
    const TimelineMapping& timelineMapping();
    // How often each cached value was built: lets tests see a cache hold or miss.
    struct TimingCacheBuilds {
        std::uint64_t countInPlan = 0;
        std::uint64_t clickMap = 0;
        std::uint64_t timelineMapping = 0;
    };
    TimingCacheBuilds timingCacheBuilds;

    // Durations and export timecodes.
    double totalVideoDuration() const;
    double countInDuration();
    double totalDurationWithCountIn();
    std::int64_t estimatedExportSizeBytes() const;
    std::string exportStartTimecode();
    std::string barOneTimecode() const;
    std::string exportEndTimecode() const;
    std::string exportStartTimecodeForFilename(); // "00-59-58-00"
    bool exportStartTimecodeHasChanged();

    // Readouts of the playhead in bars and beats, meter and count-in texts, and snapping.
    std::int64_t currentBarNumber() const;
    std::int64_t currentBeatNumber() const;
    std::int64_t currentBeatsPerBar() const;
    std::string playheadBarBeatFormatted() const; // "5.1", "-1.3"
    std::string currentBarBeatText() const;       // "4/4  |    5  |   1"
    std::string currentMeterSignature() const;
    std::string currentMeterOverlayText() const;
    std::string currentCountInOverlayText();
    bool isPastMidiEnd() const;
    std::int64_t minDisplayBar() const;
    std::int64_t maxDisplayBar() const;
    double timeForDisplayBarBeat(std::int64_t displayBar, std::int64_t displayBeat) const;
    double snapToNearestSecond(double time) const;
    double snapToNearestBeat(double time);
    double snapToNearestBar(double time);
    double snapForBarsAndBeatsMode(double time);

    // ---- Timeline selection (State/AppStateSelection.cpp) ----
    // A click event or any streamer, punch or flutter is selected.
    bool hasTimelineSelection();
    // Clears the click-event selection, then the streamer, punch and flutter selections.
    void clearTimelineSelection();
    void selectAllTimelineItems();
    // Deletes the selected click events, or when none is selected the selected visual events.
    void deleteSelectedTimelineItems();
    // A Shift-click on an event: the run from the anchor to it; the other two kinds are deselected.
    void applyShiftClickRangeSelection(const StreamerConfig& clickedStreamer);
    void applyShiftClickRangeSelection(const PunchConfig& clickedPunch);
    void applyShiftClickRangeSelection(const FlutterConfig& clickedFlutter);
    // The focused click event when it is selected, else the first selected one in list order.
    std::optional<Uuid> selectedClickEventID();
    // None clears the click selection; an id of the cue's click events selects that event alone.
    void setSelectedClickEventID(const std::optional<Uuid>& id);

    // ---- Timeline clicks and deletion (Timeline/AppStateTimelineEditing.cpp) ----
    // A click on an event with Shift (range) and Ctrl (toggle); `preservingGroup` keeps a
    // multi-selection that a plain click on one of its members is about to drag.
    void selectStreamer(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup);
    void selectPunch(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup);
    void selectFlutter(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup);
    // Removes the named events of the open cue as one undo step; refused while playing or exporting.
    void deleteTimelineEvents(const IDSet& streamers, const IDSet& punches, const IDSet& flutters);
    // At least two of the three kinds have a selected event.
    bool hasMixedVisualSelection() const;
    // One lock per selected event (none counts as picture): streamers, punches, flutters, each in list order.
    std::vector<VisualTimingLock> selectedVisualTimingLocks() const;
    // Gives every selected event the lock as one undo step "Change Event Timing Lock".
    void setSelectedVisualTimingLock(VisualTimingLock lock);

    // ==== Visual event editing: flash lists, placement, edits, palette and streamer clipboard ====
    // (VisualEvents/AppStateVisualEvents.cpp, AppStateEventPlacement.cpp, AppStateEventEditing.cpp)
    // Every operation that changes the events records one named undo step, only when something
    // changes, and does nothing while playing or exporting.

    // The flashes the overlay draws: punches as stored, then one per streamer hit point; and every
    // flash of every flutter. Each is rebuilt only on the first read after the event lists changed.
    const std::vector<PunchConfig>& punchFlashes();
    const std::vector<PunchConfig>& flutterFlashes();
    std::vector<PunchConfig> allFlashes();
    // The drawn colour of each streamer, in list order: opaque, white where its text does not read.
    // Made on the first read after the streamer list changed; the timeline and the overlay share it.
    const std::vector<QColor>& streamerColors();
    // The flutter flash list never holds more than this many flashes, whatever a file says.
    static constexpr std::size_t maximumFlutterFlashes = CueFlashes::maximumFlutterFlashes;
    // How often each flash list was built: lets tests see a cache hold or miss.
    struct FlashListBuilds {
        std::uint64_t punches = 0;
        std::uint64_t flutters = 0;
    };
    FlashListBuilds flashListBuilds;

    // Placing events at a time (snapped as the timeline snaps; ignored before the timeline start).
    // A new event replaces what sits at the same point, becomes the only selected event and, in
    // bars-and-beats display, the playhead steps to the next beat (punch, flutter) or bar (streamer).
    void addPunch(double at);
    void addFlutter(double at);
    void addNewStreamer(double at, const std::optional<PaletteColor>& forcedColor = std::nullopt);
    // One streamer per MIDI marker whose time no streamer (nor an earlier marker) takes yet.
    void convertAllMarkersToStreamers();
    // Removes streamers and prunes the selection; records no undo step (callers do).
    void removeStreamers(const IDSet& ids);
    void removeStreamer(const Uuid& id);
    bool streamerExistsAtPunchPoint(double time, const std::optional<Uuid>& excludingID = std::nullopt) const;
    // The delete button of the streamer list: one "Delete Streamer" step.
    void deleteListedStreamer(const Uuid& id);

    // Edits of single events and of the selection, looked up by id at every call.
    // Event times are set within [timelineStartTime(), totalVideoDuration()].
    void setPunchTime(double time, const Uuid& id);
    // An empty text removes the label; other text is stored as given.
    void setPunchLabel(const Uuid& id, const std::string& text);
    // The change applies only when the flutter stays valid: finite time, 1...128 flashes, a
    // positive finite interval. Its time is then held within the event time range.
    void editFlutter(const Uuid& id, const std::function<void(FlutterConfig&)>& change);
    void editSelectedFlutters(const std::function<void(FlutterConfig&)>& change);
    // A time outside the event time range is refused.
    void setStreamerTime(double time, const Uuid& id);
    // Stores a new value of the streamer with the same id ("Edit Streamer").
    void replaceStreamer(const StreamerConfig& value);
    // Applies `change` to every selected streamer ("Edit Streamers").
    void changeSelectedStreamers(const std::function<void(StreamerConfig&)>& change);
    static constexpr int maximumFlutterFlashesEdited = 128;

    // The palette: every change after creation is kept in the user's defaults (only for a state of
    // the user environment). The colour applies to the selected streamers ("Change Streamer Color").
    void applyPaletteColor(const PaletteColor& entry);
    // Adds an entry named by the trimmed name; false (nothing changed) for a blank name.
    bool addPaletteColor(const std::string& name, const RGBColor& color);
    void removePaletteColors(const std::set<std::size_t>& offsets);
    void removePaletteColor(const Uuid& id);

    // The in-app streamer clipboard (never the system clipboard).
    void copyStreamer();
    void cutStreamer();
    void pasteStreamer();

    // ==== Click event editing: every change of the click events, the default pulse, the click
    // selection and the click keys (Click/AppStateClickEditing.cpp, Click/AppStateClickKeys.cpp) ====
    // Stores a new click-event list as one named undo step, refreshes the clicks and selects `selected`.
    void replaceClickEvents(const std::vector<ClickEvent>& events, const std::optional<Uuid>& selected);
    void removeClickEvents(const IDSet& ids);
    // Places an event at the beat nearest a time (an event of the same slot is replaced under its
    // own id) and selects it; none while exporting, without a MIDI file or for a time that is not finite.
    std::optional<Uuid> addClickEvent(ClickEvent::Kind kind, double at, std::optional<ClickPulse> pulse);
    // Stores an edited event in place of the one with its id; an unknown id changes nothing.
    void editClickEvent(const ClickEvent& event);
    // The cue's default pulse as one undo step "Change Default Pulse"; refused while playing or exporting.
    void setDefaultClickPulse(ClickPulse pulse);
    // The selected click-ins and click-outs take the kind (a pulse kind changes nothing).
    void setSelectedClickKind(ClickEvent::Kind kind);
    // The selected pulse changes take the pulse.
    void setSelectedClickPulse(ClickPulse pulse);
    // Moves the selection by whole beats so that the anchor lands on the beat nearest `to`; nothing
    // moves off the music's beats or onto an unselected event's slot.
    void moveSelectedClicks(const Uuid& anchor, double to);
    // A click on a click event with Shift (range) and Ctrl (toggle); false while playing, exporting
    // or when an editor refuses to commit. `preservingGroup` keeps a group a plain click will drag.
    bool selectClickEvent(const Uuid& id, Qt::KeyboardModifiers modifiers, bool preservingGroup);
    // One key press as the click keys read it: the key's platform code as the stored shortcuts name it
    // (clickKeyCode), the modifiers (Ctrl is Command), and whether it is an auto-repeat.
    struct ClickKeyPress {
        int keyCode = -1;
        Qt::KeyboardModifiers modifiers;
        bool isRepeat = false;
    };
    // The click list's keys: selection, deletion, undo, moves by beats and the authoring keys. True when consumed.
    bool clickListKey(const ClickKeyPress& key);
    // I, O and the pulse digits place an event at the playhead. True when consumed.
    bool handleClickAuthoringShortcut(const ClickKeyPress& key);
    // Shows the click editor: focus leaves the active field and the timeline selection is cleared.
    void revealClickSettings();
    // Advances the click revision and, while a cue plays, hands its rebuilt clicks to the click engine.
    void refreshClickOut();

    // ---- MIDI update: replacing the cue's MIDI file after a review (CueModel/AppStateMIDIUpdate.cpp) ----
    // The "Update Cue MIDI…" command: asks for a MIDI file and, when it fits the cue, puts its plan
    // up for review in `pendingMIDIUpdate`; otherwise `loadError` says why and nothing changes.
    void chooseMIDIUpdate();
    // Reads and analyses the file and plans the update of the edited cue; changes nothing. Throws
    // Error or MIDIParserError (the file) and LiveFailure (an event without a place in the new meters).
    MIDIUpdatePlan previewMIDIUpdate(const Path& url);
    // Installs a reviewed plan as one undoable step "Update Cue MIDI"; does nothing while playing,
    // exporting or saving a show, or once the document or the edited cue is no longer the plan's.
    void applyMIDIUpdate(const MIDIUpdatePlan& plan);

    // ---- Caches of derived values ----
    std::optional<AppStateTypes::CachedClickEvents> cachedClickEvents;
    std::optional<CountInPlan> cachedCountInPlan;
    std::vector<std::int64_t> cachedCountInKey;
    std::weak_ptr<const MIDIParser> cachedCountInParser;
    std::optional<std::vector<ClickBeat>> cachedClickMap;
    std::vector<double> cachedClickMapKey;
    std::weak_ptr<const MIDIParser> cachedClickMapParser;
    std::optional<TimelineMapping> cachedMapping;
    std::vector<double> cachedMappingKey;
    std::weak_ptr<const MIDIParser> cachedMappingParser;
    std::optional<AppStateTypes::ShowCountdownSchedule> cachedShowCountdownSchedule;
    std::uint64_t flashRevision = 0; // advanced by every write of the three event lists
    std::optional<AppStateTypes::Revisioned<std::vector<PunchConfig>>> cachedPunchFlashes;
    std::optional<AppStateTypes::Revisioned<std::vector<PunchConfig>>> cachedFlutterFlashes;
    std::uint64_t streamerColorsRevision = 0; // advanced by every write that may change a streamer's colour
    // What the next write of the streamer list leaves as it was, as its writer knows; a write that
    // says nothing may change everything.
    struct StreamerWriteKeeps {
        bool places = false;  // every streamer's identity and place
        bool colours = false; // every streamer's colour text
    };
    StreamerWriteKeeps streamerWriteKeeps;
    std::optional<AppStateTypes::Revisioned<std::vector<QColor>>> cachedStreamerColors;

private:
    const std::unique_ptr<ReferenceVideo> referenceVideo_;
    ValueSubject<double> filmTimePublisher_{0.0};
    ValueSubject<double> playheadPublisher_{0.0};
    PassthroughSubject<AppearanceElement> historyAppearance_;

    // The debounced preference save, the autosave timer and the deferred restore and recovery start.
    void wireUserEnvironment();
    void startAutosaveTimer();

    // Click-event edits: a replace that keeps the click selection as it was (reconciled), the
    // music's beats that moves land on, and the nearest of them to a time (the earlier on a tie).
    void replaceKeepingSelection(const std::vector<ClickEvent>& events);
    std::vector<double> clickMoveGrid() const;
    static std::size_t nearestClickGridIndex(const std::vector<double>& grid, double time);

    void recordUndoStep(UndoAction step);
    // Moves the newest step of one stack to the other, performing it.
    void takeHistoryStep(bool undoing);
    // Puts a snapshot's lists back (punches of a streamer stay out) and empties the event selection.
    void restoreEventLists(const UndoAction::Snapshot& snapshot);
    // Placement helpers of the visual event operations (VisualEvents/AppStateEventPlacement.cpp).
    double resolvedPlacementTime(double time, bool snapToBeat);
    // The resolved time, or none while editing is locked or when it lies before the timeline start.
    std::optional<double> placeableTime(double at, bool snapToBeat);
    void advancePlayhead(double after, EventEntryStep step);
    void removeContentAtPunchPoint(double time);
    void removePunchesAtPunchPoint(double time);
    void removeFluttersAtPoint(double time);
    // The look of a new streamer: the last streamer's, else the defaults.
    StreamerConfig newStreamerTemplate(const std::optional<PaletteColor>& forcedColor) const;
    void selectOnly(const std::optional<Uuid>& streamer, const std::optional<Uuid>& punch,
                    const std::optional<Uuid>& flutter);
    bool isEditingLocked() const { return isPlaying() || isExporting(); }
    const std::shared_ptr<ExportCancelFlag> exportCancelFlag_ = std::make_shared<ExportCancelFlag>();
    ExportRunner exportRunner_{exportCancelFlag_}; // after the flag: it raises the flag when it goes

    // The nearest count-in click (or count-in downbeat) to a time; none without a count-in.
    std::optional<double> nearestCountInStamp(double to, bool downbeatsOnly);
    // Every published write advances publishedWrites_ before it stores anything (observers that
    // read see the new lists); it keys the earliest event time, so reading the timeline start
    // walks the events again only after a write.
    void watchWritesForTiming();
    std::uint64_t publishedWrites_ = 0;
    mutable std::optional<std::pair<std::uint64_t, double>> cachedEarliestContent_;
    mutable std::optional<UuidLookup> selectedStreamerLookup_;
    mutable std::optional<UuidLookup> selectedPunchLookup_;
    mutable std::optional<UuidLookup> selectedFlutterLookup_;
    mutable std::optional<std::vector<std::size_t>> selectedStreamerPlaces_;
    mutable std::optional<std::vector<std::size_t>> selectedPunchPlaces_;
    mutable std::optional<std::vector<std::size_t>> selectedFlutterPlaces_;
};
