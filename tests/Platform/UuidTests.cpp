/*
 * Checks the text form, parsing, uniqueness and order of identifiers, and a lookup table built
 * from a collection of them. Results are held against an independent reference where there is one:
 * the order of identifiers against the order of their text, and the lookup against the std::set it
 * was made from. Identifiers come from the random generator, from text or from raw bytes,
 * depending on how exactly a test must place a bit.
 */
#include "Platform/Uuid.h"
#include "Platform/UuidLookup.h"
#include "Support/DiskFaults.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

TEST(Uuid, TextIsUpperCaseAndRoundTrips)
{
    const Uuid id = Uuid::random();
    const std::string text = id.toString();
    ASSERT_EQ(text.size(), 36u);
    for (char c : text)
        EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
    // Groups of 8 and 4 digits, each with its hyphen, fill positions 0 to 13, so position 14 opens
    // the third group, where the version digit stands.
    EXPECT_EQ(text[14], '4'); // version 4
    EXPECT_EQ(Uuid::fromString(text), id);
    // The 36 characters less the four hyphens.
    EXPECT_EQ(id.hexDigits().size(), 32u);
}

TEST(Uuid, ParsingAcceptsEitherCaseAndRefusesMalformedText)
{
    const auto lower = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // In turn: empty, without hyphens, one digit short, a letter beyond F, and a plus sign where a
    // hyphen belongs.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", 
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8+C36C-495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(Uuid::fromString(bad)) << bad;
    EXPECT_TRUE(Uuid().isNil());
}

TEST(Uuid, RandomIdentifiersDiffer)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(Uuid::random());
    // The set drops duplicates, so a single repeat would leave fewer than 1000.
    EXPECT_EQ(seen.size(), 1000u);
}

// A child forked from a process that has made identifiers makes other ones than its parent, so the
// two never name a file or an item alike.
TEST(Uuid, AForkedChildMakesOtherIdentifiersThanItsParent)
{
    (void)Uuid::random(); // the parent's generator is seeded and under way
    const std::string made = velmora::test::resultOfChild(
        [] {
            std::string ids;
            for (int i = 0; i < 4; ++i)
                ids += Uuid::random().toString();
            return ids;
        },
        false);
    // The child sends its four identifiers as one text of 144 characters. The length must be right
    // before it is cut up below.
    ASSERT_EQ(made.size(), 4u * 36u);
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        // Piece i begins at 36 * i, the third one at 72. The parent makes its own four only now,
        // after the child has finished, so a copied generator state would show up as repeats.
        seen.insert(made.substr(36u * static_cast<std::size_t>(i), 36));
        seen.insert(Uuid::random().toString());
    }
    EXPECT_EQ(seen.size(), 8u);
}

TEST(Uuid, IdentifiersOrderAsTheirText)
{
    // Sets of identifiers are stored in this order, so it must stay the order of their bytes.
    std::vector<Uuid> ids{Uuid(), *Uuid::fromString("00000000-0000-0000-0000-000000000001"),
                          *Uuid::fromString("00000000-0000-0001-0000-000000000000"),
                          *Uuid::fromString("FF000000-0000-0000-0000-000000000000"),
                          *Uuid::fromString("00FFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF")};
    for (int i = 0; i < 200; ++i)
        ids.push_back(Uuid::random());
    for (const Uuid& a : ids)
        for (const Uuid& b : ids) {
            // Text order can equal byte order because the hyphens stand at fixed places and the
            // digits 0 to 9 sort before A to F in ASCII. The 205 identifiers give 42,025 pairs,
            // each identifier with itself included.
            ASSERT_EQ(a < b, a.toString() < b.toString()) << a.toString() << " " << b.toString();
            ASSERT_EQ(a == b, a.toString() == b.toString());
        }
}

TEST(UuidLookup, AnswersAsTheSetItWasMadeFrom)
{
    // Made identifiers differ in one byte or one bit; the nil identifier marks a free slot inside.
    auto made = [](int byte, std::uint8_t value) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[static_cast<std::size_t>(byte)] = value;
        return Uuid(bytes);
    };
    // The set bytes lie at both ends, 0 and 15, and on either side of the middle, 7 and 8, so a
    // comparison that skips part of the identifier would mix them up.
    std::set<Uuid> few{made(15, 1), made(0, 1), made(7, 0x80), made(8, 1)};
    std::set<Uuid> many;
    for (int i = 0; i < 5000; ++i)
        many.insert(Uuid::random());
    // Adds the 128 identifiers with exactly one bit set.
    for (int byte = 0; byte < 16; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            many.insert(made(byte, static_cast<std::uint8_t>(1 << bit)));
    std::set<Uuid> withNil = few;
    withNil.insert(Uuid());
    const std::set<Uuid> one{Uuid::random()};

    struct Case {
        const char* name;
        // A reference, not a copy: the sets are declared before the loop and outlive the cases.
        const std::set<Uuid>& ids;
    };
    const std::set<Uuid> none;
    for (const Case& c : {Case{"none", none}, Case{"one", one}, Case{"few", few}, Case{"with nil", withNil},
                          Case{"many", many}}) {
        SCOPED_TRACE(c.name);
        const UuidLookup lookup(c.ids);
        EXPECT_EQ(lookup.size(), c.ids.size());
        EXPECT_EQ(lookup.empty(), c.ids.empty());
        for (const Uuid& id : c.ids)
            ASSERT_TRUE(lookup.contains(id)) << id.toString();
        // Near misses for the small sets: made(15, 2) differs from the stored made(15, 1) only in
        // the last byte. They are members of `many`, so the expected answer below is taken from
        // each case's own set.
        std::vector<Uuid> asked{Uuid(), made(15, 2), made(0, 2), made(7, 0x40), made(9, 1)};
        for (int i = 0; i < 2000; ++i)
            asked.push_back(Uuid::random());
        for (const Uuid& id : many)
            asked.push_back(id);
        for (const Uuid& id : asked)
            ASSERT_EQ(lookup.contains(id), c.ids.contains(id)) << id.toString();
    }

    // Repeated identifiers count once.
    const std::vector<Uuid> repeated{made(3, 1), made(3, 1), Uuid(), Uuid()};
    const UuidLookup fromList(repeated);
    // Four entries but two distinct values, the nil identifier being one of them.
    EXPECT_EQ(fromList.size(), 2u);
    EXPECT_TRUE(fromList.contains(made(3, 1)));
    EXPECT_TRUE(fromList.contains(Uuid()));
}
