/*
 * Builds repeatable input for the settings tests. One function turns a small number into an
 * identifier, and the other uses it to fill a settings record whose parts refer to one another:
 * the audio source sends to the first two buses, and the film item and the working audio name the
 * same act. Because the identifiers are fixed, a test can spell them out and compare whole
 * records.
 */
#pragma once

#include "Show/LiveShowSettings.h"

#include <string>

namespace velmora::test {

inline Uuid liveID(int n)
{
    // Pads the number to the twelve digits of the last group, so 200 ends in 000000000200. Pass no
    // negative number: the parse result is dereferenced unchecked, and a minus sign is no
    // hexadecimal digit.
    const std::string digits = std::to_string(n);
    return *Uuid::fromString("00000000-0000-4000-9000-" + std::string(12 - digits.size(), '0') + digits);
}

// Live settings with every optional field present and fixed identifiers, so a round trip covers every key.
inline LiveShowSettings fullLiveSettings()
{
    LiveShowSettings live;
    live.syncMeasurement = LiveSyncMeasurement{789000000.25, "FP-1", "measured at the desk"};

    LiveRunItem film;
    film.id = liveID(1);
    film.name = "Reel 1";
    film.actID = liveID(100);
    film.start = 12.5;
    film.end = 600;
    film.fadeIn = 1.5;
    film.fadeOut = 2;
    LiveRunItem card;
    card.id = liveID(2);
    card.name = "Interval";
    card.kind = LiveItemKind::card;
    card.cardText = "Twenty minutes";
    card.cardStyle = ShowOverlayStyle{};
    LiveCardArtwork artwork;
    artwork.id = liveID(3);
    artwork.name = "poster.png";
    artwork.storage = VideoStorage::embedded;
    artwork.sourcePath = "/art/poster.png";
    // The explicit length keeps the leading zero byte; built from the bare literal, the string
    // would end before it and be empty.
    artwork.bookmark = std::string("\x00\x7f\xff", 3);
    artwork.relativePath = "Artwork/00000000-0000-4000-9000-000000000003.image";
    card.artwork = artwork;
    card.artworkFit = LiveArtworkFit::fill;
    card.cardDuration = 20;
    card.transition = LiveTransition::follow;
    live.items = {film, card};

    live.deviceUID = "hw:1";
    live.auditionDeviceUID = "hw:0";
    live.audienceDisplay = "HDMI-1";
    live.conductorDisplay = "DP-2";
    for (int i = 0; i < 3; ++i)
        live.buses[i].id = liveID(10 + i);
    live.buses[2].channel = 7;
    live.sources = {LiveAudioSource{"src-a", "Dialogue stem", LiveAudioRole::dialogue, {liveID(10), liveID(11)}, 0.8}};
    LiveStem stem;
    stem.id = liveID(20);
    stem.name = "DX";
    stem.path = "/stems/dx.wav";
    stem.bookmark = std::string("bm", 2);
    stem.offset = -0.25;
    stem.relativePath = "Stems/dx.wav";
    live.stems = {stem};
    live.generatedClick = false;
    live.clickGain = 0.75;
    live.audioActID = liveID(100);
    LiveStem other = stem;
    other.id = liveID(21);
    // The copy drops both optional fields that the working stem has, so one record holds a stem
    // with them and one without.
    other.bookmark.reset();
    other.relativePath.reset();
    live.actAudio = LiveActAudioMap{{{liveID(200), LiveActAudio{{}, {other}, true, 0.5}}}};
    live.delay = LiveDelay{40, 12.5, 3, 80, "by ear"};
    live.remoteEnabled = true;
    live.remotePort = 9000;
    live.remoteToken = "TOKEN";
    live.doubleGOInterval = 0.6;
    return live;
}

} // namespace velmora::test
