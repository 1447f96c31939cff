#include "por/PropertyName.h"

#include <gtest/gtest.h>

#include <cstring>

using Por::PropertyName;

TEST(PropertyNameTest, LiteralsCarryTheHashOfTheirBytesWithTheTerminator)
{
    struct Case
    {
        PropertyName name;
        std::uint32_t hash;
    };
    const Case cases[] = {
        {PropertyName("Is"), 0xFB51CD2AU},
        {PropertyName("PackedDiff"), 0xEEDDE823U},
        {PropertyName("first"), 0x8FC229D0U},
        {PropertyName("second"), 0x9AF0824BU},
        {PropertyName(""), 0x9E3779B9U},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.name.GetHash(), c.hash) << c.name.GetText();
        EXPECT_FALSE(c.name.OwnsText());
    }
}

TEST(PropertyNameTest, WideTextIsNarrowedToTheLowByteWithoutHash)
{
    const Common::WChar lstroke[] = {0x0141, 0};
    const PropertyName fromPointer(lstroke);
    EXPECT_STREQ(fromPointer.GetText(), "A");
    EXPECT_EQ(fromPointer.GetHash(), 0U);
    EXPECT_TRUE(fromPointer.OwnsText());
    EXPECT_TRUE(fromPointer == PropertyName("A"));

    const PropertyName fromString(Common::WString(u"caf\u00e9\0tail", 9));
    EXPECT_STREQ(fromString.GetText(), "caf\xe9");

    const PropertyName fromNull(static_cast<const Common::WChar*>(nullptr));
    EXPECT_STREQ(fromNull.GetText(), "");
    EXPECT_TRUE(fromNull == PropertyName());
}

TEST(PropertyNameTest, CopiesOwnTheirTextOrBorrowTheSameLiteral)
{
    const PropertyName owned(u"owned");
    const PropertyName ownedCopy(owned);
    EXPECT_TRUE(ownedCopy.OwnsText());
    EXPECT_NE(ownedCopy.GetText(), owned.GetText());
    EXPECT_STREQ(ownedCopy.GetText(), "owned");

    const char* literal = "borrowed";
    const PropertyName borrowed("borrowed");
    PropertyName assigned(u"something long enough to leave the small buffer");
    assigned = borrowed;
    EXPECT_FALSE(assigned.OwnsText());
    EXPECT_EQ(assigned.GetText(), borrowed.GetText());
    EXPECT_EQ(assigned.GetHash(), borrowed.GetHash());
    EXPECT_EQ(std::strcmp(assigned.GetText(), literal), 0);

    assigned = owned;
    EXPECT_TRUE(assigned.OwnsText());
    EXPECT_STREQ(assigned.GetText(), "owned");
    assigned = assigned;
    EXPECT_STREQ(assigned.GetText(), "owned");
}

TEST(PropertyNameTest, OrderIsStrcmpOverUnsignedBytesAndIgnoresTheHash)
{
    const Common::WChar eAcute[] = {0x00E9, 0};
    EXPECT_TRUE(PropertyName("z") < PropertyName(eAcute));
    EXPECT_TRUE(PropertyName("a") < PropertyName("ab"));
    EXPECT_TRUE(PropertyName("") < PropertyName("a"));
    EXPECT_EQ(Por::CompareNames(PropertyName("b"), PropertyName("a")), 1);
    EXPECT_TRUE(PropertyName("Is") == PropertyName(u"Is"));
    EXPECT_TRUE(PropertyName("Is") != PropertyName("is"));
}
