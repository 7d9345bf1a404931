// Adding MIDI files to a show as cues, placing a cue's start and sending the user to review it.

#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "CueModel/StoredFormat.h"
#include "CueModel/TextTrimming.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Playback/ReferenceVideo.h"
#include "Project/TemporaryMIDICopy.h"
#include "Project/VelmoraDocument.h"
#include "Show/ShowTimecode.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QString>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

using namespace ShowWorkingCue;

namespace {

// The first space-separated word of a MIDI file's SMPTE offset text.
std::string firstWord(const std::optional<std::string>& text)
{
    if (!text)
        return {};
    const std::size_t start = text->find_first_not_of(' ');
    if (start == std::string::npos)
        return {};
    const std::size_t end = text->find(' ', start);
    return text->substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The hour field of a timecode text, or nothing.
std::optional<int> hourOf(const std::string& text)
{
    int hours = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hours);
    if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ':')
        return std::nullopt;
    return hours;
}

// A MIDI file's SMPTE offset on an act. The file can state only 24, 25, 29.97 drop frame or 30 fps,
// so a session at a pulled-down rate writes the whole rate with its own labels: the offset is read on
// the act's clock (`ShowTimecode::readingRate`) and named by the act's first frame at or after it.
// A file's offset is a time of day (its hour field stops at 23): one before the act's start is read
// as the next day where that lies nearer the act's start, as in an act that runs on past midnight.
struct PlacedOffset {
    std::string word;         // the offset as the file writes it
    double moment = 0;        // where it falls, in the act's seconds
    std::string start;        // the act's label for it
    bool beforeStart = false; // before the act's start on either day
    bool onFrame = true;      // on a frame of the act's
};
std::optional<PlacedOffset> placedOffset(const MIDIParser& parser, const ShowAct& act)
{
    if (!parser.fps())
        return std::nullopt;
    PlacedOffset placed;
    placed.word = firstWord(parser.smpteTimecode());
    const auto hour = hourOf(placed.word);
    const auto at = ShowTimecode::seconds(placed.word, *parser.fps(), act.frameRate);
    if (!hour || *hour > 23 || !at)
        return std::nullopt;
    placed.moment = *at;
    if (const auto origin = ShowTimecode::seconds(act.origin, act.frameRate); origin && *at < *origin) {
        const std::string nextDay = std::to_string(*hour + 24) + placed.word.substr(placed.word.find(':'));
        const auto later = ShowTimecode::seconds(nextDay, *parser.fps(), act.frameRate);
        if (later && *later - *origin < *origin - *at)
            placed.moment = *later;
        placed.beforeStart = placed.moment < *origin;
    }
    placed.start = ShowTimecode::placementAtOrAfter(placed.moment, act.frameRate, act.origin);
    const double frames = (ShowTimecode::seconds(placed.start, act.frameRate).value_or(0) - placed.moment)
        * ShowTimecode::rate(act.frameRate);
    placed.onFrame = std::abs(frames) < 1e-6 && !placed.beforeStart;
    return placed;
}

// A run of digits without its leading zeros (one zero stays for a run of zeros).
QStringView significant(QStringView digits)
{
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.sliced(1);
    return digits;
}

// Compares names as a file manager lists them: runs of digits by their value, the rest by the
// locale without regard to case (the collator's numeric mode is not available on every system).
int fileManagerOrder(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        qsizetype endA = i, endB = j;
        while (endA < a.size() && a[endA].isDigit() == digitA)
            ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB)
            ++endB;
        const QStringView runA = QStringView(a).sliced(i, endA - i), runB = QStringView(b).sliced(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            const QStringView valueA = significant(runA), valueB = significant(runB);
            order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1) : valueA.compare(valueB);
        } else {
            order = QString::localeAwareCompare(runA.toString().toCaseFolded(), runB.toString().toCaseFolded());
        }
        if (order != 0)
            return order;
        i = endA;
        j = endB;
    }
    const qsizetype restA = a.size() - i, restB = b.size() - j;
    return restA < restB ? -1 : (restA > restB ? 1 : 0);
}

} // namespace

void AppState::addShowCues(const std::vector<Path>& urls)
{
    if (busy(*this) || urls.empty())
        return;
    if (!DocumentEditing::requestCommit())
        return; // the refusal has beeped
    // The cues load copies of their files, kept for as long as the show is open.
    std::shared_ptr<TemporaryMIDICopy> files;
    try {
        files = TemporaryMIDICopy::makeFolder("Cues");
    } catch (const Error& error) {
        setLoadError("No cues were added. " + TemporaryMIDICopy::aboutTemporaryFolder(error, "add the cues again").message());
        return;
    }

    // The order a file manager shows: "Cue 2" before "Cue 10".
    std::vector<Path> sorted = urls;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Path& a, const Path& b) {
        return fileManagerOrder(QString::fromStdString(a.filename().string()),
                                QString::fromStdString(b.filename().string())) < 0;
    });

    struct Added {
        std::string name;
        Path copy;
        ParserRef parser;
    };
    std::vector<Added> added;
    // Every file is tried, so the message names each one that cannot be added, not only the first.
    std::string failures;
    for (const Path& url : sorted) {
        Bookmark::ScopedAccess access(url);
        std::string bytes;
        try {
            bytes = FileSystem::readRegularFile(url, VelmoraDocument::maximumMIDIBytes);
        } catch (const std::exception& error) {
            failures += (failures.empty() ? "" : " ") + std::string(error.what());
            continue;
        }
        Path copy;
        try {
            copy = files->add(bytes, Uuid::random().toString() + ".mid");
        } catch (const Error& error) {
            // What the temporary folder refuses it refuses for every file: told once, as its state.
            setLoadError("No cues were added. " + TemporaryMIDICopy::aboutTemporaryFolder(error, "add the cues again").message());
            return;
        }
        try {
            added.push_back({StoredFormat::validUTF8(url.stem().string()), copy, std::make_shared<const MIDIParser>(copy, url)});
        } catch (const std::exception& error) {
            failures += (failures.empty() ? "" : " ") + std::string(error.what());
        }
    }
    if (!failures.empty()) {
        setLoadError("No cues were added. " + failures);
        return;
    }

    setIsPlaying(false);
    ensureShow();
    addedCueFiles.push_back(std::move(files));
    captureCurrentCue();
    const VelmoraProject base(*this);
    std::optional<Uuid> first;
    for (const Added& file : added) {
        VelmoraProject project = base;
        project.midiFilePath.reset();
        project.midiFileBookmarkData.reset();
        project.cueName = file.name;
        project.startingBar = 1;
        project.lastExportedStartTimecode.reset();
        project.activeStreamers.clear();
        project.activePunches = std::vector<PunchConfig>{};
        project.activeFlutters = std::vector<FlutterConfig>{};
        project.clickEvents.reset();
        project.clickOutEnabled = false;

        const ShowAct& act = *show()->activeAct();
        ShowCue cue;
        cue.id = Uuid::random();
        cue.name = file.name;
        cue.enabled = true;
        if (const auto placed = placedOffset(*file.parser, act)) {
            project.smpteTimecode = placed->start;
            cue.needsPlacement = !placed->onFrame;
        } else {
            double latest = 0;
            for (const ShowCueTiming& row : show()->timings())
                latest = std::max(latest, row.start + row.duration);
            project.smpteTimecode = ShowTimecode::placementAtOrAfter(showOriginSeconds() + latest, act.frameRate, act.origin);
            cue.needsPlacement = true;
        }
        const CountInPlan plan(project.countInBeats.value_or(0), *file.parser, project.resolvedClickPulse(),
                               project.resolvedClickEvents(), 1);
        cue.project = std::move(project);
        cue.duration = std::max(file.parser->trueDurationInSeconds(), 0.01);
        cue.leadIn = static_cast<double>(plan.beatCount()) * plan.beatDuration();
        cueParsers[cue.id] = file.parser;
        cueMIDIURLs[cue.id] = file.copy;
        if (!first)
            first = cue.id;
        modifyShow([&](std::optional<ShowProject>& open) { activeAct(open)->cues.push_back(cue); });
    }
    selectShowCue(*first);
    setLoadError(std::nullopt);
    setHasUnsavedChanges(true);
    prewarmAudioEngineIfNeeded();
}

bool AppState::setCueStartTimecode(const std::string& text)
{
    std::string t(trimmingAsciiWhitespace(text));
    if (isExporting() || !midiParser()
        || !ShowTimecode::seconds(t, AppStateTypes::rawValue(projectFrameRate())))
        return false;
    const ShowAct* act = show() ? show()->activeAct() : nullptr;
    if (act)
        t = numbered(*act, t); // a start typed in the other numbering names the same frame
    const std::optional<Uuid> cue = act ? act->selectedCueID : std::nullopt;
    const std::string old = smpteTimecode;
    const ShowCue* selected = selectedShowCue();
    const std::optional<bool> oldPlacement = selected ? selected->needsPlacement : std::nullopt;
    std::string name = "Move Cue";
    if (t == old) {
        if (oldPlacement != true)
            return false;
        name = "Confirm Cue Start";
    }
    const QPointer<AppState> self(this);
    pushGeneralUndo(name,
                    [self, old, cue, oldPlacement] {
                        if (self)
                            self->applyCueStartTimecode(old, cue, oldPlacement);
                    },
                    [self, t, cue] {
                        if (self)
                            self->applyCueStartTimecode(t, cue, false);
                    });
    applyCueStartTimecode(t, cue, false);
    return true;
}

void AppState::applyCueStartTimecode(const std::string& text, std::optional<Uuid> cueID,
                                     std::optional<bool> needsPlacement)
{
    if (!cueID) {
        if (show())
            return;
        setIsPlaying(false);
        smpteTimecode = text;
    } else {
        if (!show() || !findCue(show()->activeAct(), *cueID))
            return;
        setIsPlaying(false);
        captureCurrentCue();
        modifyShow([&](std::optional<ShowProject>& open) {
            for (ShowCue& cue : activeAct(open)->cues)
                if (cue.id == *cueID) {
                    cue.project.smpteTimecode = text;
                    cue.needsPlacement = needsPlacement;
                }
        });
        if (show()->activeAct()->selectedCueID == cueID)
            smpteTimecode = text;
    }
    setHasUnsavedChanges(true);
    const double time = filmTime();
    referenceVideo().synchronize(time, false, true, std::nullopt);
    filmTimePublisher().send(time);
}

std::string AppState::cueStartNote(const Uuid& cueID) const
{
    const std::string missing = "No usable MIDI start timecode was found.";
    const ShowAct* act = nullptr;
    if (show())
        if (const std::optional<Uuid> actID = show()->actID(cueID))
            for (const ShowAct& each : show()->acts)
                if (each.id == *actID)
                    act = &each;
    const ShowCue* cue = findCue(act, cueID);
    const auto parser = cueParsers.find(cueID);
    if (!cue || parser == cueParsers.end() || !parser->second)
        return missing;
    const auto placed = placedOffset(*parser->second, *act);
    if (!placed)
        return missing;
    const auto rate = AppStateTypes::frameRateFromRawValue(parser->second->fps().value_or(0));
    const std::string stated = "The MIDI start timecode " + placed->word
        + (rate ? " (" + std::string(AppStateTypes::label(*rate)) + ")" : std::string());
    if (placed->beforeStart)
        return stated + " lies before the act's start.";
    const auto start = ShowTimecode::seconds(cue->project.smpteTimecode, act->frameRate);
    const double shift = start ? *start - placed->moment : 0;
    if (std::abs(shift * ShowTimecode::rate(act->frameRate)) < 1e-6)
        return stated + " names this start.";
    char amount[64];
    const double ms = std::abs(shift) * 1000;
    if (ms < 0.05)
        std::snprintf(amount, sizeof amount, "under 0.1 ms");
    else
        std::snprintf(amount, sizeof amount, "%.1f ms", ms);
    return stated + " falls between the act's frames, so the start was rounded onto them, " + amount
        + (shift > 0 ? " later." : " earlier.");
}

void AppState::reviewCueStart(const Uuid& cueID)
{
    if (show())
        if (const auto act = show()->actID(cueID); act && *act != show()->activeAct()->id)
            if (!selectAct(*act, false))
                return;
    if (isExporting() || !show() || !findCue(show()->activeAct(), cueID))
        return;
    if (!cueParsers.contains(cueID) || !cueMIDIURLs.contains(cueID))
        return;
    selectShowCue(cueID);
    clearTimelineSelection();
    setCueStartReviewRequest(Uuid::random());
}
