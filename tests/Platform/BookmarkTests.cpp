/*
 * Checks that a bookmark, a byte string made from a file's path, leads back to that path and tells
 * whether the file there is still the one it was made for. The tests use real files in a temporary
 * folder, since make gives nothing where no file is. resolve needs something at the path and
 * reports staleness, while storedPath reads the path from the bytes alone.
 */
#include "Platform/Bookmark.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(Bookmark, ResolvesThePathAndNoticesAReplacedFile)
{
    velmora::test::TempDir dir;
    const auto file = dir.file("cue.mid");
    std::ofstream(file) << "MThd";
    const std::filesystem::path path = file;

    const auto bytes = Bookmark::make(path);
    ASSERT_TRUE(bytes);
    auto resolved = Bookmark::resolve(*bytes);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    EXPECT_FALSE(resolved->isStale);

    // resolvedPath takes an optional string, so having no bookmark at all gives no path instead of
    // an error.
    const std::string stored = bytes->toStdString();
    EXPECT_EQ(Bookmark::resolvedPath(stored), file);
    EXPECT_EQ(Bookmark::resolvedPath(std::nullopt), std::nullopt);

    // A different file now stands at the path: same path, new identity.
    const auto other = dir.file("other.mid");
    // The same four bytes as the first file, so the contents cannot be what makes the bookmark
    // stale.
    std::ofstream(other) << "MThd";
    std::filesystem::rename(other, file);
    resolved = Bookmark::resolve(*bytes);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->isStale);
    EXPECT_EQ(Bookmark::resolvedPath(stored), file) << "a stale bookmark still names its path";

    std::filesystem::remove(file);
    EXPECT_FALSE(Bookmark::resolve(*bytes));
    EXPECT_EQ(Bookmark::resolvedPath(stored), std::nullopt);
    EXPECT_EQ(Bookmark::storedPath(*bytes), path);
}

TEST(Bookmark, TwoBookmarksOfOneFileShareTheirLeadingBase64)
{
    velmora::test::TempDir dir;
    std::ofstream(dir.file("a.mid")) << "x";
    std::ofstream(dir.file("b.mid")) << "x";
    const auto a1 = Bookmark::make(dir.file("a.mid"));
    const auto a2 = Bookmark::make(dir.file("a.mid"));
    const auto b = Bookmark::make(dir.file("b.mid"));
    ASSERT_TRUE(a1 && a2 && b);
    // 32 Base64 characters carry the first 24 bytes (32 * 6 / 8), so those bytes must differ
    // between files yet stay the same from one make to the next.
    EXPECT_EQ(a1->toBase64().left(32), a2->toBase64().left(32));
    EXPECT_NE(a1->toBase64().left(32), b->toBase64().left(32));
}

TEST(Bookmark, ForeignOrDamagedBytesAreNotUnderstood)
{
    // The explicit length keeps the four zero bytes, which would otherwise end the text.
    EXPECT_FALSE(Bookmark::resolve(QByteArray("book\0\0\0\0", 8)));
    EXPECT_FALSE(Bookmark::storedPath(QByteArray()));
    velmora::test::TempDir dir;
    std::ofstream(dir.file("a.mid")) << "x";
    auto bytes = *Bookmark::make(dir.file("a.mid"));
    bytes[45] = static_cast<char>(bytes[45] ^ 0x20); // a changed path no longer matches its digest
    EXPECT_FALSE(Bookmark::storedPath(bytes));
    EXPECT_FALSE(Bookmark::make("/no/such/file"));
}

TEST(Bookmark, APathThatIsNotUTF8KeepsItsExactBytes)
{
    velmora::test::TempDir dir;
    // Latin-1 "Caf\xE9" and Shift-JIS for a Japanese word, as other systems' drives name files.
    for (const std::string& name : {std::string("Caf\xE9 Reel.mov"), std::string("\x83\x65\x83\x58\x83\x67.mov")}) {
        const auto file = dir.file(name);
        std::ofstream(file) << "film";
        const auto bytes = Bookmark::make(file);
        ASSERT_TRUE(bytes);
        // In the first name 0xE9 is followed by a space, which is not valid UTF-8, so a trip
        // through a Unicode string would lose the byte.
        EXPECT_EQ(Bookmark::storedPath(*bytes), file);
        const auto resolved = Bookmark::resolve(*bytes);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->path.string(), file.string());
        EXPECT_FALSE(resolved->isStale);
    }
}
