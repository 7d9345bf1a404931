// Adding MIDI files to a show as cues, placing a cue's start and sending the user to review it.

#include "Click/CountIn.h"
#include "CueModel/MIDIParser.h"
#include "CueModel/StoredFormat.h"
#include "CueModel/TextTrimming.h"
#include "Platform/Bookmark.h"
#include "Platform/Error.h"
#include "Platform/FileSystem.h"
#include "Playback/ReferenceVideo.h"
#include "Project/VelmoraDocument.h"
#include "Show/ShowTimecode.h"
#include "Show/ShowWorkingCue.h"
#include "State/AppState.h"
#include "State/DocumentEditing.h"

#include <QString>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <sys/stat.h>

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

// A MIDI file's SMPTE offset on an act: read at the rate the file states, then named by the act's
// first frame at or after it; off a frame of the act's, it waits for the user to place it.
struct PlacedOffset {
    std::string start;
    bool onFrame = true;
};
std::optional<PlacedOffset> placedOffset(const MIDIParser& parser, const ShowAct& act)
{
    if (!parser.fps())
        return std::nullopt;
    const std::string word = firstWord(parser.smpteTimecode());
    const auto at = ShowTimecode::seconds(word, *parser.fps());
    // A file's offset is a time of day: its hour field stops at 23.
    const auto midnight = ShowTimecode::seconds(word.find(';') == std::string::npos ? "24:00:00:00" : "24:00:00;00",
                                                *parser.fps());
    if (!at || !midnight || *at >= *midnight)
        return std::nullopt;
    PlacedOffset placed{ShowTimecode::placementAtOrAfter(*at, act.frameRate, act.origin)};
    const double frames = (ShowTimecode::seconds(placed.start, act.frameRate).value_or(0) - *at)
        * ShowTimecode::rate(act.frameRate);
    placed.onFrame = std::abs(frames) < 1e-6;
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
    const Path folder = std::filesystem::temp_directory_path() / ("Velmora-cues-" + Uuid::random().toString());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        setLoadError("No cues were added. " + Error::fromErrno(errno, folder, Error::Item::folder).message());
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
        try {
            const std::string bytes = FileSystem::readRegularFile(url, VelmoraDocument::maximumMIDIBytes);
            const Path copy = folder / (Uuid::random().toString() + ".mid");
            FileSystem::writeFileAtomically(copy, bytes);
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
