#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// Encoded audio packets (one codec frame each) from a sine tone, through a libavcodec encoder.
std::vector<std::vector<std::uint8_t>> encodeAudioPackets(const std::string& encoder, int sampleRate, int channels,
                                                          int count);

// A short film muxed with libavformat's Matroska muxer.
struct FilmSpec {
    std::string video = "libx264"; // or "libx265"
    int width = 64;
    int height = 48;
    int rateNum = 24;
    int rateDen = 1;
    int frames = 24;
    int maxBFrames = 0;
    double videoStart = 0;         // seconds the first picture comes after the film's start
    std::string audio;             // "aac", "ac3", "dca", "pcm_s16le", "pcm_s24le", or empty
    int sampleRate = 48000;
    int channels = 2;
    double audioSeconds = 1.0;
};
void muxFilm(const std::filesystem::path& path, const FilmSpec& spec);

// A long film made quickly: one closed 24-frame H.264 GOP (64x48, 24 fps) and a few seconds of AC-3
// (48 kHz stereo), each repeated with advancing timestamps for the whole length.
void muxRepeatedFilm(const std::filesystem::path& path, double seconds);
// That film of `seconds` in `folder` under `name`, made once and kept for later runs.
std::filesystem::path cachedRepeatedFilm(const std::filesystem::path& folder, const std::string& name, double seconds);

// A long film made from a short one: every video packet of `source` (closed groups of pictures, as FilmFixture
// writes them) repeated with advancing timestamps for the whole length, beside AC-3 (48 kHz stereo), in Matroska.
void muxRepeatedPackets(const std::filesystem::path& path, const std::filesystem::path& source, double seconds);

// What av_read_frame reports for each packet of a file.
struct DemuxedPacket {
    int stream = 0;
    std::int64_t pos = 0;
    int size = 0;
    bool key = false;
    std::size_t hash = 0; // of the packet's bytes, std::hash of their string_view
};
std::vector<DemuxedPacket> demuxPackets(const std::filesystem::path& path);

// Silences libav's console messages for the whole test program.
void quietFFmpeg();

} // namespace velmora::test
