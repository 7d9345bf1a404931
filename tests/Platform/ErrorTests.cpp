/*
 * Pins down how an Error is classified and worded: its domain and code, the sentence for the user,
 * and whether it counts as a cancellation. Two tests run tables of cases, one over the named
 * factories and one over errno values given to fromErrno. The last one separates cancellation from
 * other errors.
 */
#include "Platform/Error.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(Error, FileErrorsNameTheFileAndEndWithTheRemedy)
{
    const std::filesystem::path path = "/some/folder/cue.mid";
    struct Case {
        Error error;
        int code;
    };
    for (const Case& c : std::vector<Case>{{Error::noSuchFile(path), Error::FileCode::noSuchFile},
                                           {Error::corruptFile(path), Error::FileCode::readCorruptFile},
                                           {Error::writeFailed(path), Error::FileCode::writeUnknown},
                                           {Error::outOfSpace(path), Error::FileCode::writeOutOfSpace},
                                           {Error::notRegularFile(path), Error::FileCode::readUnknown},
                                           {Error::tooLarge(path, 64 << 20), Error::FileCode::readTooLarge}}) {
        EXPECT_EQ(c.error.domain(), Error::Domain::file);
        EXPECT_EQ(c.error.code(), c.code);
        // The opening quote must stand right before the name, so the message shows cue.mid without
        // its folders.
        EXPECT_NE(c.error.message().find("\u201C" "cue.mid" "\u201D"), std::string::npos) << c.error.message();
        EXPECT_TRUE(c.error.message().ends_with("then try again.")) << c.error.message();
        // Both accessors must give one text, so code that prints what() shows the same sentence.
        EXPECT_STREQ(c.error.what(), c.error.message().c_str());
        EXPECT_FALSE(c.error.isCancellation());
    }
    EXPECT_EQ(Error::noSuchFile(path).message(),
              "The file \u201C" "cue.mid" "\u201D could not be found. Check that it still exists, then try again.");
    // 64 << 20 is 67,108,864 bytes, so the message counts a megabyte as 1,048,576 bytes; counted
    // in millions it would say 67 MB.
    EXPECT_NE(Error::tooLarge(path, 64 << 20).message().find("64 MB"), std::string::npos);
}

TEST(Error, ErrnoValuesMapToFileCodesWhereTheyHaveOne)
{
    struct Case {
        int errnoValue;
        Error::Domain domain;
        int code;
    };
    // A full disk and a used-up quota share one code. An errno without a file code stays in the
    // posix domain and keeps its own number, as EACCES does.
    for (const Case& c : std::vector<Case>{{ENOENT, Error::Domain::file, Error::FileCode::noSuchFile},
                                           {ENOSPC, Error::Domain::file, Error::FileCode::writeOutOfSpace},
                                           {EDQUOT, Error::Domain::file, Error::FileCode::writeOutOfSpace},
                                           {ECANCELED, Error::Domain::file, Error::FileCode::cancelled},
                                           {EISDIR, Error::Domain::file, Error::FileCode::readUnknown},
                                           {EACCES, Error::Domain::posix, EACCES},
                                           {EROFS, Error::Domain::posix, EROFS},
                                           {EXDEV, Error::Domain::posix, EXDEV}}) {
        const Error error = Error::fromErrno(c.errnoValue, "/tmp/take.wav");
        EXPECT_EQ(error.domain(), c.domain) << c.errnoValue;
        EXPECT_EQ(error.code(), c.code) << c.errnoValue;
        EXPECT_FALSE(error.message().empty());
    }
}

TEST(Error, CancellationIsNotAFailure)
{
    EXPECT_TRUE(Error::cancelled().isCancellation());
    EXPECT_TRUE(Error::fromErrno(ECANCELED, "x").isCancellation());
    // The number alone does not decide: the cancelled code in the posix domain is an ordinary
    // error.
    EXPECT_FALSE(Error(Error::Domain::posix, Error::FileCode::cancelled, "posix 3072").isCancellation());
}
