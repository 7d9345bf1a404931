/*
 * Checks file kind detection from two independent sides: conforms judges a path by its extension,
 * and for packages by what is on disk, while contentMatches judges leading bytes alone, with no
 * path or file involved.
 */
#include "Platform/FileTypes.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using FileTypes::Kind;

TEST(FileTypes, ExtensionsDecideTheKindCaseInsensitively)
{
    struct Case {
        const char* path;
        Kind kind;
        bool conforms;
    };
    // Kinds can overlap: film.mkv conforms to both movie and matroska, while film.mp4 is refused
    // as matroska.
    const Case cases[] = {
        {"cue.mid", Kind::midi, true},       {"CUE.MIDI", Kind::midi, true},   {"cue.smf", Kind::midi, false},
        {"film.MOV", Kind::movie, true},     {"film.mkv", Kind::movie, true},  {"film.mkv", Kind::matroska, true},
        {"film.mp4", Kind::matroska, false}, {"click.wav", Kind::wav, true},   {"bars.png", Kind::png, true},
        {"show.json", Kind::json, true},     {"events.csv", Kind::delimitedText, true},
        {"events.tsv", Kind::delimitedText, true}, {"a.velmoraproj", Kind::velmoraProject, true},
        {"Velmora.streamDeckProfile", Kind::streamDeckProfile, true}, {"noextension", Kind::midi, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTypes::conforms(c.path, c.kind), c.conforms) << c.path;
}

TEST(FileTypes, APackageIsAProjectFolder)
{
    velmora::test::TempDir dir;
    // Both entries share one extension, so only the folder on disk can make the package answers
    // differ.
    std::filesystem::create_directory(dir.file("Cue.velmoraproj"));
    std::ofstream(dir.file("Flat.velmoraproj")) << "{}";
    EXPECT_TRUE(FileTypes::conforms(dir.file("Cue.velmoraproj"), Kind::package));
    EXPECT_FALSE(FileTypes::conforms(dir.file("Flat.velmoraproj"), Kind::package));
    EXPECT_TRUE(FileTypes::conforms(dir.file("Flat.velmoraproj"), Kind::velmoraProject));
}

TEST(FileTypes, ContentSignatures)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes: this string holds 8 bytes, where a plain literal
    // converted to std::string would end after MThd.
    EXPECT_TRUE(FileTypes::contentMatches("MThd\0\0\0\6"s, Kind::midi));
    EXPECT_FALSE(FileTypes::contentMatches("RIFF\0\0\0\0WAVE"s, Kind::midi));
    EXPECT_TRUE(FileTypes::contentMatches("RIFF\0\0\0\0WAVEfmt "s, Kind::wav));
    EXPECT_TRUE(FileTypes::contentMatches("\x89PNG\r\n\x1a\n"s, Kind::png));
    EXPECT_FALSE(FileTypes::contentMatches("PNG"s, Kind::png));
    // The literal is split because f is a hex digit and would otherwise be read as part of the
    // \x20 escape.
    EXPECT_TRUE(FileTypes::contentMatches("\0\0\0\x20" "ftypqt  "s, Kind::movie));
    EXPECT_TRUE(FileTypes::contentMatches("\x1A\x45\xDF\xA3"s, Kind::matroska));
    // A UTF-8 byte order mark and spaces may precede the opening brace.
    EXPECT_TRUE(FileTypes::contentMatches("\xEF\xBB\xBF  {\"a\":1}"s, Kind::json));
    EXPECT_FALSE(FileTypes::contentMatches("hello"s, Kind::json));
    EXPECT_FALSE(FileTypes::contentMatches(""s, Kind::wav));
}
