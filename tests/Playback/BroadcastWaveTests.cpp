/*
 * Checks that BroadcastWave::appendTimeReference puts a bext chunk at the end of a WAV file, and
 * that a refused or failed call leaves the file as it was. The tests mostly write a small PCM file
 * into a temporary folder, append to it, read the bytes back and compare them at fixed offsets.
 * The chunk takes 610 bytes, an 8-byte header and a 602-byte body, and since it comes last,
 * several tests find it by counting back from the end. The final test has ffprobe and mediainfo
 * read the same fields.
 */
#include "Playback/BroadcastWave.h"

#include "Platform/Error.h"

#include "Support/TempDir.h"
#include "Support/ToolRun.h"
#include "Support/WavFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <string>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using velmora::test::readBytes;
using velmora::test::readLittleEndian;

namespace {

class BroadcastWaveTest : public ::testing::Test {
protected:
    // Must stay above wav, whose initializer calls dir.file(); members are built in the order they
    // are declared.
    velmora::test::TempDir dir;
    std::filesystem::path wav = dir.file("click.wav");

    // Fills the file with a ramp counted over all channels, so a moved or altered sample shows up
    // in a byte comparison. The cast wraps above 32767, which the 96000 samples of the stereo file
    // reach.
    void writeWav(std::size_t frames = 480, int channels = 1)
    {
        std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(i);
        velmora::test::writePcm16Wav(wav, 48000, channels, samples);
    }
};

// Reads a fixed-width field and cuts it at the first NUL. A field filled to its last byte has no
// NUL; find then gives npos and substr keeps the whole length.
std::string text(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t length)
{
    std::string s(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
    return s.substr(0, s.find('\0'));
}

} // namespace

TEST_F(BroadcastWaveTest, AppendsAVersionOneChunkWithTheTimeReference)
{
    writeWav();
    const auto before = readBytes(wav);
    BroadcastWave::appendTimeReference(wav, 10, 48000, "Velmora Click");
    const auto after = readBytes(wav);

    // An assertion that stops the test, because the offsets below would run past the end of a
    // shorter file.
    ASSERT_EQ(after.size(), before.size() + 610);
    // The comparison skips the first 8 bytes, since the RIFF size at offset 4 has to grow with the
    // file.
    EXPECT_TRUE(std::equal(before.begin() + 8, before.end(), after.begin() + 8)) << "audio data untouched";
    EXPECT_EQ(readLittleEndian(after, 4, 4), after.size() - 8);
    const std::size_t chunk = before.size();
    EXPECT_EQ(text(after, chunk, 4), "bext");
    EXPECT_EQ(readLittleEndian(after, chunk + 4, 4), 602u);
    const std::size_t body = chunk + 8;
    EXPECT_EQ(text(after, body, 256), "Velmora Click");
    EXPECT_EQ(text(after, body + 256, 32), "Velmora");
    // The reference fills all 32 bytes with uppercase hex digits and leaves no room for a
    // terminator.
    const std::string reference = text(after, body + 288, 32);
    ASSERT_EQ(reference.size(), 32u);
    EXPECT_EQ(reference.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // 10 s at 48000 Hz is 480000 samples, or 0x75300, stored as 8 bytes with the lowest first.
    const std::vector<std::uint8_t> expected{0x00, 0x53, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + static_cast<std::ptrdiff_t>(body + 338),
                                        after.begin() + static_cast<std::ptrdiff_t>(body + 346)), expected);
    EXPECT_EQ(readLittleEndian(after, body + 346, 2), 1u);
    // The 18 bytes of origination date and time, between the reference and the sample count, stay
    // empty.
    for (std::size_t i = 320; i < 338; ++i)
        EXPECT_EQ(after[body + i], 0) << i;
    for (std::size_t i = 348; i < 602; ++i)
        EXPECT_EQ(after[body + i], 0) << i;
}

TEST_F(BroadcastWaveTest, TimeReferenceIsTheRoundedSampleCount)
{
    // The count is seconds times the rate passed in, not the 48000 Hz in the file's header: 1.5 ×
    // 44100 = 66150. Half a sample rounds up to 1, while the tiny 1e-310 rounds to 0. Negative
    // zero counts as zero and is accepted.
    const struct { double seconds; int rate; std::uint64_t samples; } cases[] = {
        {0, 48000, 0}, {-0.0, 48000, 0}, {1.5, 44100, 66150}, {0.5 / 48000, 48000, 1}, {3600.25, 96000, 345624000},
        {1e-310, 48000, 0},
    };
    for (const auto& c : cases) {
        writeWav();
        BroadcastWave::appendTimeReference(wav, c.seconds, c.rate, "");
        const auto bytes = readBytes(wav);
        // The body is the last 602 bytes, so this offset holds whatever the length of the audio
        // before it.
        EXPECT_EQ(readLittleEndian(bytes, bytes.size() - 602 + 338, 8), c.samples) << c.seconds;
    }
}

TEST_F(BroadcastWaveTest, LongDescriptionIsCutToTheFieldAndRefsDiffer)
{
    writeWav();
    BroadcastWave::appendTimeReference(wav, 1, 48000, std::string(300, 'x'));
    BroadcastWave::appendTimeReference(wav, 2, 48000, "second");
    const auto bytes = readBytes(wav);
    // Two calls give two chunks and a RIFF size that counts both.
    const std::size_t first = bytes.size() - 2 * 610;
    EXPECT_EQ(readLittleEndian(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(text(bytes, first, 4), "bext");
    // Compares the raw bytes: 300 characters are cut to 256 with no terminator, and the next check
    // shows that the originator still starts right behind them.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(first + 8),
                          bytes.begin() + static_cast<std::ptrdiff_t>(first + 8 + 256)), std::string(256, 'x'));
    EXPECT_EQ(bytes[first + 8 + 256], 'V');
    EXPECT_EQ(text(bytes, first + 610 + 8, 256), "second");
    EXPECT_EQ(readLittleEndian(bytes, first + 610 + 8 + 338, 8), 96000u);
    // Each call must make a new reference, even for the same file.
    EXPECT_NE(text(bytes, first + 8 + 288, 32), text(bytes, first + 610 + 8 + 288, 32));
}

TEST_F(BroadcastWaveTest, OddLengthFileGetsAPadByte)
{
    writeWav();
    { std::ofstream(wav, std::ios::binary | std::ios::app).put('\x7f'); }
    const auto before = readBytes(wav);
    ASSERT_EQ(before.size() % 2, 1u);
    BroadcastWave::appendTimeReference(wav, 1, 48000, "odd");
    const auto after = readBytes(wav);
    // RIFF chunks start at even offsets, so one zero byte goes in before the 610 bytes of the
    // chunk. The RIFF size checked below counts that byte too.
    ASSERT_EQ(after.size(), before.size() + 1 + 610);
    EXPECT_EQ(after[before.size()], 0);
    EXPECT_EQ(text(after, before.size() + 1, 4), "bext");
    EXPECT_EQ(readLittleEndian(after, 4, 4), after.size() - 8);
}

TEST_F(BroadcastWaveTest, BadArgumentsAreRefusedBeforeTheFileIsOpened)
{
    // The path names no file, so a call that opened it before checking its arguments would report
    // noSuchFile instead of writeUnknown.
    const auto missing = dir.file("never-created.wav");
    // Even -1e-300 is refused, though it would round to zero samples. The last case overflows the
    // 64-bit count: 4e14 × 48000 is 1.92e19, above the limit of about 1.84e19.
    const struct { double seconds; int rate; } cases[] = {
        {-1, 48000}, {-1e-300, 48000}, {NAN, 48000}, {INFINITY, 48000}, {1, 0}, {1, -48000}, {4e14, 48000},
    };
    for (const auto& c : cases) {
        try {
            BroadcastWave::appendTimeReference(missing, c.seconds, c.rate, "");
            ADD_FAILURE() << c.seconds << " " << c.rate;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Error::FileCode::writeUnknown);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(BroadcastWaveTest, FilesThatAreNotWavAreRefusedUntouched)
{
    const std::vector<std::string> contents{"", "RIFF", "RIFF\x10\0\0\0AVI ", std::string("RIFX\x10\0\0\0WAVE", 12), "hello world, not a wave"};
    for (const auto& content : contents) {
        { std::ofstream(wav, std::ios::binary | std::ios::trunc) << content; }
        try {
            BroadcastWave::appendTimeReference(wav, 1, 48000, "");
            ADD_FAILURE() << content;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), Error::FileCode::readCorruptFile);
        }
        const auto bytes = readBytes(wav);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    }
    // An absent file has its own error code, distinct from the one for a file with the wrong
    // content.
    try {
        BroadcastWave::appendTimeReference(dir.file("absent.wav"), 1, 48000, "");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::FileCode::noSuchFile);
    }
}

TEST_F(BroadcastWaveTest, FileAtTheFourGigabyteLimitIsRefusedUntouched)
{
    writeWav();
    // A sparse file of 4 GB - 8 bytes costs no disk space.
    const std::uint64_t size = 0xFFFFFFFFull + 1 - 8;
    // Growing the file leaves its header alone. With 610 more bytes the RIFF size would be
    // 4294967890, more than its 32-bit field can hold.
    ASSERT_EQ(::truncate(wav.c_str(), static_cast<off_t>(size)), 0);
    try {
        BroadcastWave::appendTimeReference(wav, 1, 48000, "");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), Error::FileCode::writeOutOfSpace);
    }
    EXPECT_EQ(std::filesystem::file_size(wav), size);
}

TEST_F(BroadcastWaveTest, FailedWriteLeavesTheFileAsItWas)
{
    writeWav();
    const auto before = readBytes(wav);
    // A file-size limit below the new length makes the append fail midway.
    const auto pid = ::fork();
    ASSERT_GE(pid, 0);
    // The limit is set in a child process because it would otherwise stay in force for the rest of
    // the test run. SIGXFSZ kills a process by default; once ignored, the write fails with EFBIG
    // instead. The child reports through its exit code: 3 for EFBIG, 5 for another Error, 4 for
    // any other exception and 0 for none. It leaves by _exit, so no destructors run on its copy of
    // the fixture.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Leaves room for only 100 of the 610 bytes.
        struct rlimit limit{static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size() + 100)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            BroadcastWave::appendTimeReference(wav, 1, 48000, "");
        } catch (const Error& e) {
            ::_exit(e.code() == EFBIG ? 3 : 5);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // Bytes that were written before the failure must be gone again, and the RIFF size must hold
    // its old value.
    EXPECT_EQ(readBytes(wav), before);
}

TEST_F(BroadcastWaveTest, OutsideReadersSeeTheTimeReference)
{
    if (!velmora::test::haveTool("ffprobe") || !velmora::test::haveTool("mediainfo"))
        GTEST_SKIP() << "ffprobe or mediainfo is not installed";
    writeWav(48000, 2);
    BroadcastWave::appendTimeReference(wav, 12.5, 48000, "Velmora Click");
    const auto bytes = readBytes(wav);
    const std::string reference = text(bytes, bytes.size() - 602 + 288, 32);

    const auto probe = velmora::test::runTool("ffprobe -v error -show_format -of json " + velmora::test::shellQuoted(wav));
    ASSERT_TRUE(probe.has_value());
    // FFmpeg names Originator "encoded_by" and Description "comment".
    const auto tags = nlohmann::json::parse(*probe).at("format").at("tags");
    EXPECT_EQ(tags.value("time_reference", ""), "600000");
    // Accepts either tag name, since the inner value is the fallback when encoded_by is missing.
    EXPECT_EQ(tags.value("encoded_by", tags.value("originator", "")), "Velmora");
    EXPECT_EQ(tags.value("originator_reference", ""), reference);
    EXPECT_EQ(tags.value("comment", tags.value("description", "")), "Velmora Click");

    const auto info = velmora::test::runTool("mediainfo --Output=JSON " + velmora::test::shellQuoted(wav) + " 2>&1");
    ASSERT_TRUE(info.has_value());
    const auto tracks = nlohmann::json::parse(*info).at("media").at("track");
    const auto& general = tracks.at(0);
    EXPECT_EQ(general.value("Format", ""), "Wave");
    EXPECT_EQ(general.value("Producer", ""), "Velmora");
    const auto extra = general.value("extra", nlohmann::json::object());
    EXPECT_EQ(extra.value("bext_Version", ""), "1");
    EXPECT_EQ(extra.value("Producer_Reference", ""), reference);
    EXPECT_FALSE(extra.contains("ConformanceErrors"));
    const auto& audio = tracks.at(1);
    EXPECT_EQ(audio.value("Delay_Source", ""), "Container (bext)");
    // The 600000 samples stored for 12.5 s are turned back into seconds with the file's own rate,
    // so this holds only when the rate passed in matches the header.
    EXPECT_DOUBLE_EQ(std::stod(audio.value("Delay", "0")), 12.5);
    EXPECT_EQ(audio.value("SamplingCount", ""), "48000");
}
