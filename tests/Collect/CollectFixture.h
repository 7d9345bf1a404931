#pragma once

#include "Collect/ShowCollection.h"
#include "Support/CueFixtures.h"
#include "Support/DiskFaults.h"
#include "Support/FilmFixture.h"
#include "Support/ImageBytes.h"
#include "Support/MidiBuilder.h"
#include "Support/WavFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

inline std::string collectMidiBytes(double bpm)
{
    return plainCueMidi({.quarterNotes = 8, .bpm = bpm}).bytes();
}

// A mono 48 kHz WAV of `samples` samples whose values start at `first`.
inline void writeStem(const std::filesystem::path& path, std::size_t samples, std::int16_t first = 1)
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::int16_t> values(samples);
    for (std::size_t i = 0; i < samples; ++i)
        values[i] = static_cast<std::int16_t>(first + std::int16_t(i % 1000));
    writePcm16Wav(path, 48000, 1, values);
}

// A two-act show whose files sit in several folders under `root`: the cues' MIDI files in "Cues"
// (one cue held in memory only), each act's film in its own folder (the two films equal in
// content), show-wide and act stems in "Audio", linked card artwork in "Art" and artwork imported
// into the show and never saved.
struct TwoActShow {
    ShowCollectionInput input;
    std::filesystem::path filmA, filmB, stemShow, stemAct, artworkFile;
    std::string importedArtwork;

    explicit TwoActShow(const std::filesystem::path& root)
    {
        namespace fs = std::filesystem;
        ShowProject show = twoActShowProject("Premiere / Final");
        const Uuid secondAct = show.acts[1].id;

        fs::create_directories(root / "Cues");
        double bpm = 90;
        for (const ShowCue& cue : show.allCues()) {
            const fs::path file = root / "Cues" / (cue.name + ".mid");
            writeFile(file, collectMidiBytes(bpm += 10));
            input.midiURLs[cue.id] = file;
        }
        // The working cue's bytes are held in memory; its file on disk is older.
        const Uuid working = show.acts[0].cues[1].id;
        input.midiData[working] = collectMidiBytes(200);

        const fs::path film = filmFixture(standardFilm({25, 1}));
        filmA = root / "Reel 1" / "reel1.MOV";
        filmB = root / "Reel 2" / "reel2.mov";
        for (const fs::path& copy : {filmA, filmB}) {
            fs::create_directories(copy.parent_path());
            fs::copy_file(film, copy);
        }
        for (std::size_t i = 0; i < 2; ++i) {
            ShowVideo video;
            video.id = Uuid::random();
            video.name = i == 0 ? "reel1.MOV" : "reel2.mov";
            video.sourcePath = (i == 0 ? filmA : filmB).string();
            video.duration = 3.84;
            show.acts[i].video = video;
        }
        input.filmURLs[show.acts[0].id] = filmA; // the second is found through its source path

        stemShow = root / "Audio" / "click.wav";
        stemAct = root / "Audio" / "Act 2" / "guide.wav";
        writeStem(stemShow, 4800, 1);
        writeStem(stemAct, 9600, 7);
        artworkFile = root / "Art" / "intermission.png";
        fs::create_directories(artworkFile.parent_path());
        writeFile(artworkFile, pngBytes(64, 36, Qt::blue));
        importedArtwork = pngBytes(32, 16, Qt::green);

        LiveShowSettings live;
        LiveStem click;
        click.name = "Click";
        click.path = stemShow.string();
        live.stems = {click};
        LiveActAudio actAudio;
        LiveStem guide;
        guide.name = "Guide";
        guide.path = stemAct.string();
        actAudio.stems = {guide};
        live.actAudio = LiveActAudioMap{};
        live.actAudio->set(secondAct, actAudio);
        LiveRunItem linkedCard;
        linkedCard.kind = LiveItemKind::card;
        LiveCardArtwork linked;
        linked.name = "Intermission";
        linked.sourcePath = artworkFile.string();
        linkedCard.artwork = linked;
        LiveRunItem importedCard;
        importedCard.kind = LiveItemKind::card;
        LiveCardArtwork imported;
        imported.name = "Title";
        imported.storage = VideoStorage::embedded;
        imported.importedData = importedArtwork;
        importedCard.artwork = imported;
        live.items = {linkedCard, importedCard};
        show.liveSettings = live;
        input.show = show;
    }
};

} // namespace velmora::test
