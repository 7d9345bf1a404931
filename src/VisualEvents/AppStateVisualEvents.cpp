// The observers of the event lists and the palette, the cached flash lists, the palette
// operations and the in-app streamer clipboard.

#include "CueModel/StoredFormat.h"
#include "CueModel/TextTrimming.h"
#include "Platform/UserDefaults.h"
#include "State/AppState.h"

#include <QByteArray>

#include <algorithm>
#include <exception>
#include <iterator>

void AppState::activeStreamersDidSet()
{
    selectedStreamerPlaces_.reset();
    // The write-back below must neither re-time again nor count twice.
    if (normalizingStreamerTravel)
        return;
    const ParserRef parser = midiParser();
    // Copied only when a streamer's musical length gives it another duration.
    const auto retimes = [&](const StreamerConfig& streamer) {
        return streamer.travel && !(streamer.travel->duration(streamer.punchTime, *parser) == streamer.duration);
    };
    if (parser && std::any_of(activeStreamers().begin(), activeStreamers().end(), retimes)) {
        std::vector<StreamerConfig> retimed = activeStreamers();
        for (StreamerConfig& streamer : retimed)
            if (streamer.travel)
                streamer.duration = streamer.travel->duration(streamer.punchTime, *parser);
        if (retimed != activeStreamers()) {
            normalizingStreamerTravel = true;
            setActiveStreamers(std::move(retimed));
            normalizingStreamerTravel = false;
        }
    }
    ++flashRevision; // unsigned: wraps
    ++streamerRevision;
}

void AppState::activePunchesDidSet()
{
    selectedPunchPlaces_.reset();
    ++flashRevision;
}

void AppState::activeFluttersDidSet()
{
    selectedFlutterPlaces_.reset();
    ++flashRevision;
}

const std::vector<PunchConfig>& AppState::punchFlashes()
{
    if (cachedPunchFlashes && cachedPunchFlashes->revision == flashRevision)
        return cachedPunchFlashes->value;
    if (!cachedPunchFlashes)
        cachedPunchFlashes.emplace();
    // Rebuilt where it stands: a long cue's list is not allocated anew on every edit.
    CueFlashes::punches(activePunches(), activeStreamers(), cachedPunchFlashes->value);
    cachedPunchFlashes->revision = flashRevision;
    ++flashListBuilds.punches;
    return cachedPunchFlashes->value;
}

const std::vector<PunchConfig>& AppState::flutterFlashes()
{
    if (cachedFlutterFlashes && cachedFlutterFlashes->revision == flashRevision)
        return cachedFlutterFlashes->value;
    if (!cachedFlutterFlashes)
        cachedFlutterFlashes.emplace();
    CueFlashes::flutters(activeFlutters(), cachedFlutterFlashes->value);
    cachedFlutterFlashes->revision = flashRevision;
    ++flashListBuilds.flutters;
    return cachedFlutterFlashes->value;
}

const std::vector<QColor>& AppState::streamerColors()
{
    if (cachedStreamerColors && cachedStreamerColors->revision == streamerRevision)
        return cachedStreamerColors->value;
    if (!cachedStreamerColors)
        cachedStreamerColors.emplace();
    std::vector<QColor>& colours = cachedStreamerColors->value;
    colours.clear();
    colours.reserve(activeStreamers().size());
    // Streamers take their colours from a short palette: a run of one text is read once.
    const std::string* read = nullptr;
    for (const StreamerConfig& streamer : activeStreamers()) {
        if (read && streamer.color.hex == *read) {
            colours.push_back(colours.back());
            continue;
        }
        colours.push_back(toQColor(streamer.color));
        read = &streamer.color.hex;
    }
    cachedStreamerColors->revision = streamerRevision;
    return colours;
}

std::vector<PunchConfig> AppState::allFlashes()
{
    std::vector<PunchConfig> flashes = punchFlashes();
    const auto& flutters = flutterFlashes();
    flashes.insert(flashes.end(), flutters.begin(), flutters.end());
    return flashes;
}

void AppState::colorPaletteDidSet()
{
    // A test state never reaches the user's defaults; the start-up restore writes back nothing.
    if (!usesUserEnvironment || isRestoringPreferences)
        return;
    try {
        const std::string encoded = encodePalette(colorPalette());
        UserDefaults::standard().setValue("savedStreamerPaletteV3", QByteArray::fromStdString(encoded));
    } catch (const std::exception&) {
        // A palette that cannot be encoded is not stored; the one saved before stays.
    }
}

namespace {

// Records the palette change as one step whose undo and redo assign the palette before and after.
void recordPaletteStep(AppState& app, const std::string& name, std::vector<PaletteColor> before,
                       std::vector<PaletteColor> after)
{
    app.pushGeneralUndo(
        name, [&app, before = std::move(before)] { app.setColorPalette(before); },
        [&app, after = std::move(after)] { app.setColorPalette(after); });
}

} // namespace

bool AppState::addPaletteColor(const std::string& name, const RGBColor& color)
{
    const std::string trimmed = StoredFormat::validUTF8(trimmingWhitespace(name));
    if (trimmed.empty())
        return false;
    std::vector<PaletteColor> before = colorPalette();
    modifyColorPalette([&](std::vector<PaletteColor>& palette) { palette.emplace_back(trimmed, color); });
    recordPaletteStep(*this, "Add Palette Color", std::move(before), colorPalette());
    return true;
}

void AppState::removePaletteColors(const std::set<std::size_t>& offsets)
{
    std::vector<PaletteColor> before = colorPalette();
    std::vector<PaletteColor> after;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!offsets.contains(i))
            after.push_back(before[i]);
    setColorPalette(after);
    recordPaletteStep(*this, "Remove Palette Colors", std::move(before), std::move(after));
}

void AppState::removePaletteColor(const Uuid& id)
{
    std::vector<PaletteColor> before = colorPalette();
    std::vector<PaletteColor> after;
    std::copy_if(before.begin(), before.end(), std::back_inserter(after),
                 [&id](const PaletteColor& entry) { return entry.id != id; });
    // An unknown id still stores the palette and records a step, as every removal does.
    setColorPalette(after);
    recordPaletteStep(*this, "Remove Palette Color", std::move(before), std::move(after));
}

void AppState::applyPaletteColor(const PaletteColor& entry)
{
    if (isEditingLocked() || selectedStreamerIDs().empty())
        return;
    pushUndo("Change Streamer Color");
    // Kept, not borrowed: the write announces itself to listeners before it changes the list.
    const std::vector<std::size_t> places = selectedStreamerPlaces();
    // Recoloured where they stand: the step already holds the list as it was.
    modifyActiveStreamers([&](std::vector<StreamerConfig>& streamers) {
        for (std::size_t place : places)
            streamers[place].color = entry;
    });
}

void AppState::copyStreamer()
{
    if (selectedStreamerIDs().size() != 1 || !selectedPunchIDs().empty() || !selectedFlutterIDs().empty())
        return;
    const Uuid& id = *selectedStreamerIDs().begin();
    const auto& streamers = activeStreamers();
    auto found = std::find_if(streamers.begin(), streamers.end(), [&id](const auto& s) { return s.id == id; });
    if (found == streamers.end())
        return;
    setCopiedStreamerData(StreamerClipboardPayload(*found));
}

void AppState::cutStreamer()
{
    if (selectedStreamerIDs().size() != 1 || !selectedPunchIDs().empty() || !selectedFlutterIDs().empty())
        return;
    copyStreamer();
    // The deletion may be refused; the copy stays on the clipboard all the same.
    deleteSelectedTimelineItems();
}

void AppState::pasteStreamer()
{
    if (!copiedStreamerData() || !midiFileURL())
        return;
    const auto placed = placeableTime(playheadPosition(), false);
    if (!placed)
        return;
    const double time = *placed;
    pushUndo("Paste Streamer");
    removeContentAtPunchPoint(time);
    StreamerConfig streamer = copiedStreamerData()->makeStreamer(time);
    const Uuid id = streamer.id;
    // A musical travel is re-timed for the new hit point by the list's observer.
    modifyActiveStreamers([&streamer](std::vector<StreamerConfig>& streamers) { streamers.push_back(std::move(streamer)); });
    selectOnly(id, std::nullopt, std::nullopt);
    advancePlayhead(time, EventEntryStep::bar);
}
