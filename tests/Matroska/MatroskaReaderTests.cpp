// The reader (window, variable-length integers, elements, payloads, Info) and the top-level walk.
#include "MatroskaTestUtil.h"
#include "Platform/Error.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <limits>

using namespace velmora::test;
using W = EbmlWriter;
using F = MatroskaFixture;
using Bytes = EbmlWriter::Bytes;

namespace {

// A parser over the given bytes, padded to the 16-byte minimum, kept with its file.
struct ParserOn {
    // Takes the bytes by value so that it can lengthen its own copy. The destructor order matters
    // too: members go in reverse, so the parser is destroyed before the open file, and the file
    // before its directory.
    explicit ParserOn(Bytes bytes)
    {
        // The constructor of the parser refuses fewer than 16 bytes, so shorter input gets
        // trailing zeros. A case about input that ends early must therefore set the end through
        // the limit it passes, not through the length of its bytes.
        if (bytes.size() < 16)
            bytes.resize(16, 0);
        W::write(dir.file("bytes.mkv"), bytes);
        file = std::make_unique<OpenFile>(dir.file("bytes.mkv"));
        parser = std::make_unique<MatroskaParser>(file->fd, nullptr);
    }
    TempDir dir;
    std::unique_ptr<OpenFile> file;
    std::unique_ptr<MatroskaParser> parser;
};

// The smallest segment body the walk accepts in these tests: Info, one video track and one cluster
// of 24 frames. At 1001/24 ms a frame that is 1001 ms of video, which the declared durations in
// the walk cases are measured against.
Bytes basicSegment(const Bytes& info = F::info())
{
    return W::cat({info, F::tracks({F::videoTrack()}), F::cluster(0, F::videoBlocks(24))});
}

TEST(MatroskaFailureTest, SentencesAreBuiltWordForWord)
{
    // Only the feature name varies in a refusal, so the full sentence is checked once here and
    // other tests can compare through refusal() and invalidData.
    const MatroskaFailure failure = MatroskaFailure::unsupported("ordered chapters");
    EXPECT_EQ(failure.message, "This MKV uses ordered chapters, which is not supported for direct linking. Use a "
                               "compatible film or convert a copy separately. No conversion was made.");
    EXPECT_EQ(failure.errorDescription(), failure.message);
    EXPECT_STREQ(failure.what(), failure.message.c_str());
    EXPECT_EQ(MatroskaFailure::invalidData().errorDescription(),
              "This MKV is incomplete or has invalid timing or frame data. Relink a complete, readable film.");
}

TEST(MatroskaReaderTest, FileSizeIsCheckedAtConstruction)
{
    // Fifteen and sixteen bytes stand on either side of the minimum. Sixteen zeros get through
    // construction and fail only in parse(), so the size check says nothing about the content. A
    // descriptor of -1 fails in the constructor as well.
    TempDir dir;
    W::write(dir.file("15"), Bytes(15, 0));
    W::write(dir.file("16"), Bytes(16, 0));
    OpenFile fifteen(dir.file("15"));
    OpenFile sixteen(dir.file("16"));
    EXPECT_EQ(failureOf([&] { MatroskaParser(fifteen.fd, nullptr); }), invalidData);
    MatroskaParser parser(sixteen.fd, nullptr);
    EXPECT_EQ(parser.size, 16u);
    EXPECT_EQ(failureOf([&] { parser.parse(); }), invalidData);
    EXPECT_EQ(failureOf([&] { MatroskaParser(-1, nullptr); }), invalidData);
}

TEST(MatroskaReaderTest, WorksOnItsOwnDescriptorAndLeavesTheCallersAlone)
{
    TempDir dir;
    W::write(dir.file("film.mkv"), F::film(basicSegment()));
    OpenFile file(dir.file("film.mkv"));
    // A non-zero offset is set first so that any movement shows. Descriptors made with dup share
    // one file offset, so a parser that used lseek or plain read on a duplicate would still
    // disturb the caller.
    ASSERT_EQ(::lseek(file.fd, 5, SEEK_SET), 5);
    {
        MatroskaParser parser(file.fd, nullptr);
        parser.parse();
    }
    // The inner scope has destroyed the parser by now. The unchanged offset shows that parsing did
    // not move it, and the pread shows that the parser did not close the caller's descriptor; 0x1A
    // is the first byte of the EBML header ID.
    EXPECT_EQ(::lseek(file.fd, 0, SEEK_CUR), 5);
    std::uint8_t byte = 0;
    EXPECT_EQ(::pread(file.fd, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 0x1A);
}

TEST(MatroskaReaderTest, ReadsStayInsideTheFileAndTheWindowLimit)
{
    // The file is larger than the 2097152-byte window limit, so the two bounds can be told apart.
    // 2999990 + 10 ends exactly at the end of the file and passes, while 2999991 + 10 is one byte
    // over.
    ParserOn on(Bytes(3000000, 7));
    MatroskaParser& p = *on.parser;
    EXPECT_EQ(p.read(2999990, 10).size(), 10u);
    EXPECT_EQ(failureOf([&] { p.read(2999991, 10); }), invalidData);
    // Even a read of no bytes must start inside the file or at its end, so offset 3000001 fails.
    EXPECT_EQ(failureOf([&] { p.read(3000001, 0); }), invalidData);
    EXPECT_EQ(p.read(0, 2097152).size(), 2097152u);
    // The file has enough bytes for this read; it fails on the window limit alone, one byte above
    // the largest size accepted just before.
    EXPECT_EQ(failureOf([&] { p.read(0, 2097153); }), invalidData);
}

TEST(MatroskaReaderTest, VariableLengthIntegers)
{
    // The expected result of one integer. `id` selects the ID reading, which keeps the length
    // marker bit in the value; the size reading strips it.
    struct Case {
        Bytes bytes;
        bool id;
        std::uint64_t value;
        int length;
        bool unknown;
    };
    // The leading zero bits of the first byte give the length. As a size, 0x40 0x7F is two bytes
    // and loses its marker 0x40, which leaves 127. When all value bits are ones the size is
    // unknown, as in 0x7F 0xFF with its 14 bits, 16383. The same 0xFF that is an unknown size is
    // an ordinary ID of value 255.
    const std::vector<Case> cases{
        {{0x81}, false, 1, 1, false},
        {{0xFF}, false, 127, 1, true},
        {{0x40, 0x7F}, false, 127, 2, false},
        {{0x7F, 0xFF}, false, 16383, 2, true},
        {{0x01, 0, 0, 0, 0, 0, 1, 0}, false, 256, 8, false},
        {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, (std::uint64_t{1} << 56) - 1, 8, true},
        {{0x1A, 0x45, 0xDF, 0xA3}, true, 0x1A45DFA3, 4, false},
        {{0xEC}, true, 0xEC, 1, false},
        {{0xFF}, true, 0xFF, 1, false},
    };
    for (const Case& c : cases) {
        ParserOn on(c.bytes);
        std::uint64_t position = 0;
        // The position is passed by reference and moves past the integer, which the last check
        // compares with the length. The limit of 16 is the padded size of the file.
        const auto v = on.parser->vint(position, 16, c.id);
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.length, c.length);
        EXPECT_EQ(v.unknown, c.unknown);
        EXPECT_EQ(position, static_cast<std::uint64_t>(c.length));
    }
    // 0x00 has no marker bit in its first byte, so it gives no usable length. 0x08 has its marker
    // in the fifth place, which means five bytes, one more than an ID may have.
    const std::vector<Bytes> broken{{0x00}, {0x08, 0, 0, 0, 0}};
    for (const Bytes& bytes : broken) {
        ParserOn on(bytes);
        std::uint64_t position = 0;
        EXPECT_EQ(failureOf([&] { on.parser->vint(position, 16, true); }), invalidData);
    }
    // The second byte is present in the file, but the limit of 1 cuts the two-byte integer in
    // half. The failure comes from the limit, not from the end of the file.
    ParserOn shortEnd(Bytes{0x40, 0x01});
    std::uint64_t position = 0;
    EXPECT_EQ(failureOf([&] { shortEnd.parser->vint(position, 1, false); }), invalidData);
}

TEST(MatroskaReaderTest, ElementsEndInsideTheirParent)
{
    // The first element takes 7 bytes: one of ID, one of size and five of payload. The cluster
    // therefore begins at offset 7, where the later call reads it.
    ParserOn on(W::cat({W::element(0xEC, Bytes(5, 0)), W::unknownElement(0x1F43B675, {})}));
    MatroskaParser& p = *on.parser;
    const auto voidElement = p.element(0, 20);
    EXPECT_EQ(voidElement.id, 0xECu);
    EXPECT_EQ(voidElement.start, 2u);
    EXPECT_EQ(voidElement.end, 7u);
    // The element needs 7 bytes, so a parent that ends at 6 is refused rather than the element
    // being shortened to fit.
    EXPECT_EQ(failureOf([&] { p.element(0, 6); }), invalidData);
    // An element of unknown size takes the end of its parent as its own. Here that is 30, past the
    // last byte of this small file, so the end comes from the argument and not from the file size.
    const auto cluster = p.element(7, 30);
    EXPECT_TRUE(cluster.unknown);
    EXPECT_EQ(cluster.end, 30u);
    // A five-byte ID is refused.
    ParserOn five(Bytes{0x08, 0x11, 0x22, 0x33, 0x44, 0x80});
    EXPECT_EQ(failureOf([&] { five.parser->element(0, 16); }), invalidData);
}

// A header is the same element, or the same failure, whether its bytes come in through reads of their own or
// already lie in the window.
TEST(MatroskaReaderTest, HeadersDecodeAlikeFromReadsAndFromTheWindow)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint64_t end; // the parent's end
    };
    // The ends sit on the edges. A one-byte ID, a one-byte size and 3 payload bytes fill a parent
    // of 5 exactly; a size of 5 needs 7 bytes and overruns 6. An end of 2 cuts the two-byte size
    // field in half, and an end of 4 leaves a four-byte ID no room for any size.
    const std::vector<Case> cases{
        {"OneByteIdAndSize", {0xEC, 0x83, 1, 2, 3}, 5},
        {"FourByteIdEightByteSize", {0x1F, 0x43, 0xB6, 0x75, 0x01, 0, 0, 0, 0, 0, 0, 2, 9, 9}, 14},
        {"UnknownSize", {0x1F, 0x43, 0xB6, 0x75, 0xFF}, 40},
        {"UnknownEightByteSize", {0xA3, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 40},
        {"SizePastTheParent", {0xEC, 0x85, 1, 2}, 6},
        {"SizeFieldPastTheParent", {0xEC, 0x40, 0x01}, 2},
        {"IdFillsTheParent", {0x1A, 0x45, 0xDF, 0xA3, 0x80}, 4},
        {"IdPastTheParent", {0x1A, 0x45, 0xDF, 0xA3, 0x80}, 3},
        {"ZeroIdByte", {0x00, 0x80}, 40},
        {"ZeroSizeByte", {0xEC, 0x00, 0x80}, 40},
        {"FiveByteId", {0x08, 0x11, 0x22, 0x33, 0x44, 0x80}, 40},
    };
    for (const Case& c : cases) {
        // Slot 0 holds the outcome of a fresh parser and slot 1 that of a parser with a filled
        // window. Both elements are value-initialised, so when element() throws in both runs the
        // field comparisons below still compare equal values.
        std::array<MatroskaParser::Element, 2> found{};
        std::array<std::string, 2> failures;
        for (int windowed = 0; windowed < 2; ++windowed) {
            // The header starts at offset 4 of 48 filler bytes. The largest parent ends at 4 + 40
            // = 44, inside the file, so the parent's end is the bound being tested and not the end
            // of the file.
            Bytes bytes(48, 0x55);
            std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + 4);
            ParserOn on(bytes);
            if (windowed == 1)
                on.parser->read(0, 1); // the window now holds the whole file
            failures[windowed] = failureOf([&] { found[windowed] = on.parser->element(4, 4 + c.end); });
        }
        EXPECT_EQ(failures[0], failures[1]) << c.name;
        EXPECT_EQ(found[0].id, found[1].id) << c.name;
        EXPECT_EQ(found[0].start, found[1].start) << c.name;
        EXPECT_EQ(found[0].end, found[1].end) << c.name;
        EXPECT_EQ(found[0].unknown, found[1].unknown) << c.name;
    }
    // The outcomes themselves, so both ways cannot agree on a wrong one.
    ParserOn on(W::cat({Bytes(4, 0x55), Bytes{0x1F, 0x43, 0xB6, 0x75, 0x01, 0, 0, 0, 0, 0, 0, 2, 9, 9}}));
    on.parser->read(0, 1);
    // Four ID bytes and eight size bytes after offset 4 put the payload at 16, and its size of 2
    // ends it at 18. A parent that ends at 17 is therefore one byte too short.
    const auto cluster = on.parser->element(4, 18);
    EXPECT_EQ(cluster.id, 0x1F43B675u);
    EXPECT_EQ(cluster.start, 16u);
    EXPECT_EQ(cluster.end, 18u);
    EXPECT_EQ(failureOf([&] { on.parser->element(4, 17); }), invalidData);
}

TEST(MatroskaReaderTest, IntegerAndFloatPayloads)
{
    // Elements are checked below by their index here, so a new one belongs at the end, with the
    // count in the loop raised to match.
    ParserOn on(W::cat({W::uint(0xE7, 0x0102030405060708ULL), W::element(0xE7, Bytes(9, 1)),
                        W::float32(0xB5, 1.5F), W::float64(0xB5, -2.25), W::element(0xB5, {0x3F, 0x80}),
                        W::float64(0xB5, std::nan("")), W::float64(0xB5, INFINITY), W::element(0xE7, {})}));
    MatroskaParser& p = *on.parser;
    std::vector<MatroskaParser::Element> elements;
    // The end of each element is the start of the next. The payloads are not looked at here, so
    // the malformed ones pass this loop and fail only when they are decoded.
    for (std::uint64_t at = 0; at < on.parser->size && elements.size() < 8;) {
        elements.push_back(p.element(at, p.size));
        at = elements.back().end;
    }
    EXPECT_EQ(p.uint(elements[0]), 0x0102030405060708ULL);
    // An integer payload of nine bytes does not fit in 64 bits and is refused. The empty payload
    // at index 7 is valid and reads as 0.
    EXPECT_EQ(failureOf([&] { p.uint(elements[1]); }), invalidData);
    EXPECT_EQ(p.floating(elements[2]), 1.5);
    EXPECT_EQ(p.floating(elements[3]), -2.25);
    // A float payload must be four or eight bytes long here, so two bytes fail. NaN and infinity
    // have a valid length but are refused for their value.
    EXPECT_EQ(failureOf([&] { p.floating(elements[4]); }), invalidData);
    EXPECT_EQ(failureOf([&] { p.floating(elements[5]); }), invalidData);
    EXPECT_EQ(failureOf([&] { p.floating(elements[6]); }), invalidData);
    EXPECT_EQ(p.uint(elements[7]), 0u);
}

TEST(MatroskaReaderTest, InfoScaleAndDeclaredDuration)
{
    // Returns the whole ParserOn, because the checks read fields of its parser afterwards. A
    // failure in info() passes through the lambda to failureOf.
    const auto infoOf = [](const Bytes& children) {
        auto on = std::make_shared<ParserOn>(W::element(0x1549A966, children));
        on->parser->info(on->parser->element(0, on->parser->size));
        return on;
    };
    // The scale is stored in the file as nanoseconds per tick and kept by the parser in seconds.
    // Zero and anything over one second are refused, and exactly 1000000000 is accepted as 1.0.
    EXPECT_EQ(failureOf([&] { infoOf(W::uint(0x2AD7B1, 0)); }), invalidData);
    EXPECT_EQ(failureOf([&] { infoOf(W::uint(0x2AD7B1, 1000000001)); }), invalidData);
    EXPECT_EQ(infoOf(W::uint(0x2AD7B1, 1000000000))->parser->scale, 1.0);
    EXPECT_FALSE(infoOf(W::uint(0x2AD7B1, 1000000))->parser->declaredDuration);

    // The duration is counted in ticks, so it can be converted only once the scale is known, and
    // the two may come in either order. 2500 ticks of 100000 ns are 0.25 s; converting at once
    // with the default of 1000000 ns would give 2.5 s for the first order.
    const auto before = infoOf(W::cat({W::float64(0x4489, 2500), W::uint(0x2AD7B1, 100000)}));
    const auto after = infoOf(W::cat({W::uint(0x2AD7B1, 100000), W::float64(0x4489, 2500)}));
    EXPECT_DOUBLE_EQ(*before->parser->declaredDuration, 0.25);
    EXPECT_EQ(before->parser->declaredDuration, after->parser->declaredDuration);

    // Either of these two IDs in Info is enough for the refusal; both carry the same 16-byte
    // payload here.
    EXPECT_EQ(failureOf([&] { infoOf(W::element(0x3CB923, Bytes(16, 1))); }), refusal("linked Matroska segments"));
    EXPECT_EQ(failureOf([&] { infoOf(W::element(0x3EB923, Bytes(16, 1))); }), refusal("linked Matroska segments"));
    EXPECT_EQ(failureOf([&] { infoOf(W::element(0x4489, {0, 0})); }), invalidData);
}

TEST(MatroskaReaderTest, CancellationIsPolledEvery1024HeadersAndBeforeEveryRead)
{
    // Headers held in memory are counted: a cancelled walk stops at its first check, and 1100 headers within
    // one read window are asked about a few times, not once a header.
    std::vector<Bytes> voids(1100, W::element(0xEC, {}));
    const Bytes film = F::film(W::cat({W::cat(voids), basicSegment()}));
    int calls = 0;
    try {
        // The callback returns true to ask for cancellation, which reaches the caller as an Error
        // and not as a MatroskaFailure about the film.
        indexBytes(film, [&] {
            ++calls;
            return true;
        });
        FAIL() << "indexed";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isCancellation());
    }
    EXPECT_EQ(calls, 1);
    int answered = 0;
    // From the sixth question on, the answer is to cancel, so a walk that asked too often would
    // end in an exception and fail the test.
    indexBytes(film, [&] { return ++answered > 5; });
    EXPECT_LE(answered, 5);

    // Far fewer than 1024 headers, each a read of its own (a cold disk may take milliseconds for each): every
    // read is preceded by a check, and the walk ends at the first check after the cancellation.
    std::vector<Bytes> clusters;
    // Each block is three windows long, so the header of the next cluster can't already be in
    // memory and needs a read of its own. That gives at least 40 reads, and so at least 40 checks,
    // for 40 clusters.
    for (int i = 0; i < 40; ++i)
        clusters.push_back(F::cluster(static_cast<std::uint64_t>(i) * 40,
                                      {F::simpleBlock(1, 0, 0x80, W::repeat(0, 3 * MatroskaParser::windowSize))}));
    const Bytes spread = F::film(W::cat({F::info(), F::tracks({F::videoTrack()}), W::cat(clusters)}));
    int checks = 0;
    indexBytes(spread, [&] { return ++checks > 1000; });
    EXPECT_GE(checks, 40);
    // The values stay below the 40 checks that are certain to happen, so each cancellation is
    // reached. An exact count shows that the callback is not asked again after it has answered
    // true.
    for (const int cancelledAt : {1, 2, 20, 39}) {
        int asked = 0;
        bool cancelled = false;
        try {
            indexBytes(spread, [&] { return ++asked >= cancelledAt; });
        } catch (const Error& error) {
            cancelled = error.isCancellation();
        }
        EXPECT_TRUE(cancelled) << cancelledAt;
        EXPECT_EQ(asked, cancelledAt);
    }
}

TEST(MatroskaReaderTest, HeaderAndClusterCountsAreBounded)
{
    TempDir dir;
    W::write(dir.file("film.mkv"), F::film(basicSegment()));
    OpenFile file(dir.file("film.mkv"));
    MatroskaParser parser(file.fd, nullptr);
    // The counter is set one short of the limit of 16000000. The first header brings it there and
    // is accepted; the second, though it is the same header read again, is refused.
    parser.operations = 15999999;
    EXPECT_EQ(parser.element(0, parser.size).id, 0x1A45DFA3u);
    EXPECT_EQ(failureOf([&] { parser.element(0, parser.size); }), refusal("an excessively large frame index"));

    // A film of two clusters, the first holding only its timestamp, stands in for a million.
    W::write(dir.file("two.mkv"), F::film(W::cat({F::info(), F::tracks({F::videoTrack()}), F::cluster(0, {}),
                                                  F::cluster(0, F::videoBlocks(24))})));
    OpenFile two(dir.file("two.mkv"));
    MatroskaParser probe(two.fd, nullptr);
    probe.parse();
    MatroskaParser full(two.fd, nullptr);
    // The film adds its own two clusters to those already in the list. 999998 + 2 makes exactly
    // one million and passes, while 999999 + 2 is one too many. The copied cluster holds no
    // frames, so the sample count stays 24.
    full.clusters.assign(999998, probe.clusters[0]);
    EXPECT_EQ(full.parse().tracks[0].samples.size(), 24u);
    MatroskaParser over(two.fd, nullptr);
    over.clusters.assign(999999, probe.clusters[0]);
    EXPECT_EQ(failureOf([&] { over.parse(); }), invalidData);
}

// The EBML header with a Void child that makes its data end at `end`.
Bytes headerEndingAt(std::uint64_t end)
{
    // The 12 bytes are the header's four-byte ID and eight-byte size; the 9 are the Void's
    // one-byte ID and eight-byte size. Fixing both size fields at eight bytes keeps these figures
    // right for any payload. `end` must be at least 21 plus the length of the children, or the
    // unsigned subtraction wraps round.
    const Bytes children = W::cat({W::text(0x4282, "matroska"), W::uint(0x4285, 2)});
    const std::uint64_t voidPayload = end - 12 - children.size() - 9;
    const Bytes voidElement = W::cat({W::id(0xEC), W::size(voidPayload, 8), Bytes(voidPayload, 0)});
    return W::element(0x1A45DFA3, W::cat({children, voidElement}), 8);
}

// One row of the table. The name becomes part of the test name, so it must be unique and made of
// letters, digits and underscores. `expected` is the success word or the full text of the failure.
struct WalkCase {
    const char* name;
    Bytes bytes;
    std::string expected;
};

// Each row runs as a test of its own, so one failing film does not hide the outcome of the others.
class MatroskaWalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(MatroskaWalkTest, Outcome)
{
    EXPECT_EQ(indexOutcome(GetParam().bytes), GetParam().expected);
}

// Writes just the children it is given, so a case can leave out the document type or pad it, which
// F::header does not offer in these calls.
Bytes header(std::initializer_list<Bytes> children)
{
    return W::element(0x1A45DFA3, W::cat(children));
}

// The group follows 24 good frames in the same cluster, so the film is otherwise complete and the
// outcome depends on the group.
Bytes blockGroupCluster(const Bytes& group)
{
    std::vector<Bytes> blocks = F::videoBlocks(24);
    blocks.push_back(group);
    return F::cluster(0, blocks);
}

// The audio is 16-bit mono at 8000 Hz, or 16000 bytes a second, so a block of 40000 bytes lasts
// 2.5 s. It is track 2, after the video, and has a cluster of its own that the caller builds.
Bytes pcmSegment(const Bytes& audioCluster)
{
    return W::cat({F::info(), F::tracks({F::videoTrack(), F::audioTrack(2, "A_PCM/INT/LIT", 8000, 1, 16)}),
                   F::cluster(0, F::videoBlocks(24)), audioCluster});
}

const std::string indexed = "indexed";

std::vector<WalkCase> walkCases()
{
    // Parts shared by several rows. The payload of the Cues is ten zero bytes, which could not be
    // read as elements, so a row that contains it and is indexed also shows that the walk steps
    // over that payload.
    const Bytes segment = basicSegment();
    const Bytes unknownCluster = W::unknownElement(0x1F43B675, W::cat({W::uint(0xE7, 0), W::cat(F::videoBlocks(24))}));
    const Bytes cues = W::element(0x1C53BB6B, Bytes(10, 0));
    // Most rows change one thing in a film that otherwise works, often in pairs around a limit.
    // The frames last 1001 ms, so a declared 1201 is 0.2 s off and accepted, while 1301 is 0.3 s
    // off and refused. An EBML header may end at 4095 but not at 4096. Discard padding is in
    // nanoseconds: 2000000000 is 2 s, -1 is refused as leading padding, and an empty value is
    // invalid.
    return {
        {"Plain", F::film(segment), indexed},
        {"WebM", W::cat({F::header("webm"), F::segment(segment)}), refusal("a non-Matroska document")},
        {"NoDocType", W::cat({header({W::uint(0x42F7, 1)}), F::segment(segment)}), refusal("a non-Matroska document")},
        {"NewerEBML", W::cat({header({W::uint(0x42F7, 2), W::text(0x4282, "matroska")}), F::segment(segment)}),
         refusal("a newer EBML version")},
        {"NewerMatroska", W::cat({F::header("matroska", 5), F::segment(segment)}), refusal("a newer Matroska version")},
        {"HeaderEndsBefore4096", W::cat({headerEndingAt(4095), F::segment(segment)}), indexed},
        {"HeaderEndsAt4096", W::cat({headerEndingAt(4096), F::segment(segment)}), invalidData},
        {"HeaderOfUnknownSize", W::cat({W::unknownElement(0x1A45DFA3, W::text(0x4282, "matroska")), F::segment(segment)}),
         invalidData},
        {"NotEBML", W::cat({W::element(0x1A45DFA4, {}), F::segment(segment)}), invalidData},
        {"VoidBeforeSegment", W::cat({F::header(), W::element(0xEC, Bytes(3, 0)), W::element(0xBF, Bytes(4, 0)),
                                      F::segment(segment)}), indexed},
        {"TagsBeforeSegment", W::cat({F::header(), W::element(0x1254C367, {}), F::segment(segment)}), invalidData},
        {"NoSegment", W::cat({F::header(), W::element(0xEC, Bytes(20, 0))}), invalidData},
        {"UnknownSizeSegment", W::cat({F::header(), W::unknownElement(0x18538067, segment)}), indexed},
        // What follows a complete Segment is not the film's: a copy tool's padding, one stray byte.
        {"ElementAfterSegment", W::cat({F::film(segment), Bytes{0xEC, 0x80}}), indexed},
        {"ByteAfterSegment", W::cat({F::film(segment), Bytes{0x00}}), indexed},
        {"ZerosAfterSegment", W::cat({F::film(segment), Bytes(4096, 0)}), indexed},
        // A film still being written: its Segment runs past the end of the file, or no frame is there yet.
        {"SegmentPastTheEnd", [&] { Bytes cut = F::film(segment); cut.erase(cut.end() - 7, cut.end()); return cut; }(), invalidData},
        {"SegmentPastTheEndByOneByte", [&] { Bytes cut = F::film(segment); cut.pop_back(); return cut; }(), invalidData},
        // Strings may be padded with zero bytes after their value, as some muxers write them.
        {"PaddedDocType", W::cat({header({W::text(0x4282, std::string("matroska\0\0", 10)), W::uint(0x4285, 2)}),
                                  F::segment(segment)}), indexed},
        {"ZeroInsideDocType", W::cat({header({W::text(0x4282, std::string("matr\0oska", 9))}), F::segment(segment)}),
         refusal("a non-Matroska document")},
        {"UnknownClusterBeforeCues", F::film(W::cat({F::info(), F::tracks({F::videoTrack()}), unknownCluster, cues})),
         indexed},
        {"UnknownElementInSegment", F::film(W::cat({segment, W::unknownElement(0x1C53BB6B, {})})), invalidData},
        {"DeclaredDuration02", F::film(basicSegment(F::info(1201))), indexed},
        {"DeclaredDuration03", F::film(basicSegment(F::info(1301))), refusal("a duration that disagrees with its frames")},
        {"NoTracks", F::film(W::cat({F::info(), F::cluster(0, F::videoBlocks(2))})), refusal("multiple or missing video tracks")},
        {"NoClusters", F::film(W::cat({F::info(), F::tracks({F::videoTrack()})})), invalidData},
        {"TwoVideoTracks", F::film(W::cat({F::info(), F::tracks({F::videoTrack(1), F::videoTrack(2)}),
                                           F::cluster(0, F::videoBlocks(24))})), refusal("multiple or missing video tracks")},
        {"ClusterWithoutTimestamp", F::film(W::cat({F::info(), F::tracks({F::videoTrack()}),
                                                    W::element(0x1F43B675, W::cat(F::videoBlocks(2)))})), invalidData},
        {"ClusterTimestampTooLate", F::film(W::cat({F::info(), F::tracks({F::videoTrack()}),
                                                    F::cluster(259200000001ULL, F::videoBlocks(2))})), invalidData},
        {"OrderedChapters", F::film(W::cat({segment, W::element(0x1043A770, W::element(0x45B9, W::uint(0x45DD, 1)))})),
         refusal("ordered chapters")},
        {"UnorderedChapters", F::film(W::cat({segment, W::element(0x1043A770, W::element(0x45B9, W::uint(0x45DD, 0)))})),
         indexed},
        {"EmptyBlockGroup", F::film(W::cat({F::info(), F::tracks({F::videoTrack()}), blockGroupCluster(W::element(0xA0, {}))})),
         invalidData},
        {"GroupWithoutBlock", F::film(W::cat({F::info(), F::tracks({F::videoTrack()}),
                                              blockGroupCluster(W::element(0xA0, W::uint(0x9B, 42)))})), invalidData},
        {"GroupWithTwoBlocks",
         F::film(W::cat({F::info(), F::tracks({F::videoTrack()}),
                         blockGroupCluster(F::blockGroup(1, 1001, 0, Bytes(10, 1),
                                                         W::element(0xA1, W::cat({W::size(1), Bytes{0, 0, 0, 1}}))))})),
         invalidData},
        {"CodecState", F::film(W::cat({F::info(), F::tracks({F::videoTrack()}),
                                       blockGroupCluster(F::blockGroup(1, 1001, 0, Bytes(10, 1), W::element(0xA4, {1})))})),
         refusal("changing codec state or additional block data")},
        {"PaddingMinusOne", F::film(pcmSegment(F::cluster(0, {F::blockGroup(2, 0, 0, Bytes(40000, 0), W::sint(0x75A2, -1))}))),
         refusal("leading audio discard padding")},
        {"Padding2s", F::film(pcmSegment(F::cluster(0, {F::blockGroup(2, 0, 0, Bytes(40000, 0), W::uint(0x75A2, 2000000000))}))),
         indexed},
        {"PaddingEmpty", F::film(pcmSegment(F::cluster(0, {F::blockGroup(2, 0, 0, Bytes(40000, 0), W::element(0x75A2, {}))}))),
         invalidData},
    };
}

INSTANTIATE_TEST_SUITE_P(Walk, MatroskaWalkTest, testing::ValuesIn(walkCases()),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(MatroskaWalkResultTest, UnknownSizeClusterEndsAtTheNextTopLevelElement)
{
    // Twelve frames lie in the cluster of unknown size and twelve in the one after the Cues. All
    // 24 are found only if the first cluster stops at the Cues and the walk then goes on to the
    // second.
    const Bytes unknownCluster = W::unknownElement(0x1F43B675, W::cat({W::uint(0xE7, 0), W::cat(F::videoBlocks(12))}));
    const Bytes second = F::cluster(500, F::videoBlocks(12));
    const Bytes film = F::film(W::cat({F::info(), F::tracks({F::videoTrack()}), unknownCluster,
                                       W::element(0x1C53BB6B, Bytes(10, 0)), second}));
    const MatroskaIndex index = indexBytes(film);
    ASSERT_EQ(index.tracks[0].samples.size(), 24u);
    EXPECT_EQ(index.size, film.size());
}

TEST(MatroskaWalkResultTest, DurationIsTheLatestFrameEndLessItsPadding)
{
    // 2.5 s of PCM with 2 s of discard padding ends at 0.5 s, so the 1.001 s of video decides.
    const MatroskaIndex index =
        indexBytes(F::film(pcmSegment(F::cluster(0, {F::blockGroup(2, 0, 0, Bytes(40000, 0), W::uint(0x75A2, 2000000000))}))));
    EXPECT_DOUBLE_EQ(index.duration, 24 * 1001.0 / 24000);
    // The padding is written as 2000000000 ns and kept in seconds on the audio track, which is
    // second in the index.
    EXPECT_DOUBLE_EQ(index.tracks[1].endPadding, 2.0);
}

} // namespace

namespace {

// A film of `clusters` clusters of 12 key frames each, 23.976 fps, declaring `declared` ms (none when 0).
Bytes clusteredFilm(int clusters, double declared, const Bytes& tail = {})
{
    // The declared duration is passed on unchanged, so a caller may give one that disagrees with
    // the frames or, with 0, none at all.
    std::vector<Bytes> children{F::info(declared), F::tracks({F::videoTrack()})};
    // Twelve frames last 500.5 ms, but cluster timestamps are whole numbers, so each start is
    // rounded from its exact value: 0, 501, 1001 and so on. Rounding the product instead of adding
    // a rounded step keeps the error from growing with the number of clusters.
    for (int k = 0; k < clusters; ++k)
        children.push_back(F::cluster(static_cast<std::uint64_t>(std::llround(k * 12 * 1001.0 / 24)), F::videoBlocks(12)));
    // The tail is the last child inside the segment, after all the clusters, and the empty default
    // adds nothing.
    children.push_back(tail);
    return F::film(W::cat(children));
}

// Gives an empty result when the film can't be opened early and throws when the part that was read
// is faulty. The index is returned by value, so it outlives the temporary file and the parser.
std::optional<MatroskaIndex> openingOf(const Bytes& film)
{
    TempDir dir;
    EbmlWriter::write(dir.file("film.mkv"), film);
    OpenFile file(dir.file("film.mkv"));
    MatroskaParser parser(file.fd, nullptr);
    return parser.parseOpening();
}

TEST(MatroskaOpeningTest, IsTheFirstFramesOfTheWholeIndexWithTheDeclaredDuration)
{
    struct Case {
        const char* name;
        int clusters;
        std::size_t frames; // in the opening
    };
    // The long film has 120 frames in clusters of 12, and its opening holds 48 of them, which is
    // four whole clusters. The short one ends at 24 frames, before that number is reached, and is
    // still given an opening.
    const Case cases[] = {
        {"a long film stops after the cluster that completes the opening frames", 10, 48},
        {"a short film is opened whole", 2, 24},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Each cluster adds 500.5 ms, so ten declare 5005 ms. The opening must report that 5.005 s
        // and not the roughly 2 s that its 48 frames cover.
        const double declared = item.clusters * 12 * 1001.0 / 24;
        const Bytes film = clusteredFilm(item.clusters, declared);
        const MatroskaIndex whole = indexBytes(film);
        const std::optional<MatroskaIndex> opening = openingOf(film);
        ASSERT_TRUE(opening.has_value());
        ASSERT_EQ(opening->tracks.size(), 1u);
        EXPECT_EQ(opening->size, film.size());
        EXPECT_DOUBLE_EQ(opening->duration, declared / 1000);
        const MatroskaTrack& video = opening->tracks[0];
        ASSERT_EQ(video.samples.size(), item.frames);
        // The expected track is the one from the full index with its sample list cut short.
        // Comparing whole tracks means that the other compared fields, and each sample kept, must
        // be the same in both.
        MatroskaTrack expected = whole.tracks[0];
        expected.samples.resize(item.frames);
        EXPECT_EQ(video, expected);
    }
}

TEST(MatroskaOpeningTest, FilmsItCannotShowEarlyAreLeftToTheWholeWalk)
{
    // No declared duration: the duration shown would be wrong.
    EXPECT_FALSE(openingOf(clusteredFilm(6, 0)).has_value());
    // Tracks only after the first cluster.
    const Bytes late = F::film(W::cat({F::info(1001), F::cluster(0, F::videoBlocks(24)), F::tracks({F::videoTrack()})}));
    // An early opening needs the tracks before the first cluster. This layout gives an empty
    // result and not a failure.
    EXPECT_FALSE(openingOf(late).has_value());
    // Two video tracks are refused by the whole walk.
    const Bytes two = F::film(W::cat({F::info(1001), F::tracks({F::videoTrack(1), F::videoTrack(2)}),
                                      F::cluster(0, F::videoBlocks(24))}));
    // The opening does not throw the refusal itself; the empty result sends the caller to the
    // whole walk, which reports it.
    EXPECT_FALSE(openingOf(two).has_value());
}

TEST(MatroskaOpeningTest, ReadsOnlyTheOpeningAndMeetsItsFaultsAsTheWholeWalkDoes)
{
    // Damage after the opening is the whole walk's to find.
    const Bytes damagedLater = clusteredFilm(8, 8 * 12 * 1001.0 / 24, F::cluster(5000, {W::repeat(0, 40)}));
    // The eight good clusters end near 4004 ms, and the damaged one at 5000 holds zeros, which are
    // not a valid element ID. The opening is complete after four clusters and never gets that far.
    EXPECT_EQ(indexOutcome(damagedLater), invalidData);
    ASSERT_TRUE(openingOf(damagedLater).has_value());
    EXPECT_EQ(openingOf(damagedLater)->tracks[0].samples.size(), 48u);
    // Damage inside it fails as the whole walk fails.
    const Bytes damagedFirst = F::film(W::cat({F::info(1001), F::tracks({F::videoTrack()}),
                                               W::element(0x1F43B675, F::videoBlocks(24)[0])}));
    // The only cluster has a frame but no timestamp, so the fault lies within what the opening
    // must read. It throws the same failure as the whole walk instead of returning an empty
    // result.
    EXPECT_EQ(indexOutcome(damagedFirst), invalidData);
    EXPECT_EQ(failureOf([&] { openingOf(damagedFirst); }), invalidData);
}

} // namespace
