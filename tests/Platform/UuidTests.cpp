#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(Uuid, TextIsUpperCaseAndRoundTrips)
{
    const Uuid id = Uuid::random();
    const std::string text = id.toString();
    ASSERT_EQ(text.size(), 36u);
    for (char c : text)
        EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
    EXPECT_EQ(text[14], '4'); // version 4
    EXPECT_EQ(Uuid::fromString(text), id);
    EXPECT_EQ(id.hexDigits().size(), 32u);
}

TEST(Uuid, ParsingAcceptsEitherCaseAndRefusesMalformedText)
{
    const auto lower = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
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
    EXPECT_EQ(seen.size(), 1000u);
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
            ASSERT_EQ(a < b, a.toString() < b.toString()) << a.toString() << " " << b.toString();
            ASSERT_EQ(a == b, a.toString() == b.toString());
        }
}
