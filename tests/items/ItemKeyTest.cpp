#include "items/ItemKey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using Qarn::Zel::ItemKey;

namespace
{
    // The order keys must have, made without the strings' own comparisons:
    // each field as its units widened to unsigned numbers, ordered as tuples
    // of vectors (lexicographically, a proper prefix first).
    typedef std::vector<std::uint32_t> Units;
    typedef std::tuple<Units, Units, Units> KeyTuple;

    Units Bytes(const std::string& text)
    {
        Units units;
        for (const char byte : text)
            units.push_back(static_cast<unsigned char>(byte));
        return units;
    }

    Units Units16(const std::u16string& text)
    {
        Units units;
        for (const char16_t unit : text)
            units.push_back(static_cast<std::uint16_t>(unit));
        return units;
    }

    KeyTuple Oracle(const ItemKey& key)
    {
        return KeyTuple(Bytes(key.ItemType), Units16(key.LocalID), Bytes(key.Context));
    }

    ItemKey Key(const std::u16string& localID, const std::string& type, const std::string& context = "")
    {
        ItemKey key(localID, type);
        key.Context = context;
        return key;
    }

    void ExpectOrderOfOracle(const ItemKey& left, const ItemKey& right)
    {
        EXPECT_EQ(left < right, Oracle(left) < Oracle(right));
        EXPECT_EQ(right < left, Oracle(right) < Oracle(left));
        EXPECT_EQ(left == right, Oracle(left) == Oracle(right));
        EXPECT_EQ(right == left, Oracle(left) == Oracle(right));
    }

    struct OrderCase
    {
        const char* name;
        ItemKey smaller;
        ItemKey greater; // equal to `smaller` when `equal`
        bool equal;
    };

    TEST(ItemKeyTest, OrdersByTypeThenLocalIDThenContext)
    {
        const std::string tag = "#00000000-0000-0000-0000-000000000001{x}";
        const std::vector<OrderCase> cases = {
            {"default keys", ItemKey(), ItemKey(), true},
            {"equal keys with tags", Key(u"L", "t", tag), Key(u"L", "t", tag), true},
            {"no Context before a Context", Key(u"L", "t"), Key(u"L", "t", tag), false},
            {"only the Contexts differ", Key(u"L", "t", "#A{b}"), Key(u"L", "t", "#B{a}"), false},
            {"a Context that is a prefix", Key(u"L", "t", "#A{b}"), Key(u"L", "t", "#A{b}#B{a}"), false},
            {"host before machine whatever the LocalIDs", Key(u"zzz", "vok::vm::host"), Key(u"aaa", "vok::vm::machine"),
                false},
            {"type before LocalID and Context", Key(u"\xFFFF", "a", "#Z{z}"), Key(u"", "b"), false},
            {"a LocalID that is a proper prefix", Key(u"ab", "t"), Key(u"abc", "t"), false},
            {"the empty LocalID first", Key(u"", "t"), Key(u"A", "t"), false},
            {"a unit of 0x8000 after 'A'", Key(u"A", "t"), Key(u"\x8000", "t"), false},
            {"a unit of 0xFFFF after 0x8000", Key(u"\x8000", "t"), Key(u"\xFFFF", "t"), false},
            {"a type byte of 0x80 after 'a'", Key(u"L", "a"), Key(u"L", "\x80"), false},
            {"a type byte of 0xFF after 0x80", Key(u"L", "\x80"), Key(u"L", "\xFF"), false},
            {"a Context byte of 0x80 after '#'", Key(u"L", "t", "#"), Key(u"L", "t", "\x80"), false},
            {"a type that is a prefix", Key(u"z", "vok::vm"), Key(u"a", "vok::vm::machine"), false},
        };
        for (const OrderCase& row : cases)
        {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.smaller == row.greater, row.equal);
            EXPECT_EQ(row.greater == row.smaller, row.equal);
            EXPECT_EQ(row.smaller < row.greater, !row.equal);
            EXPECT_FALSE(row.greater < row.smaller);
            EXPECT_FALSE(row.smaller < row.smaller);
            ExpectOrderOfOracle(row.smaller, row.greater);
        }
    }

    TEST(ItemKeyTest, ConstructorsAndType)
    {
        const ItemKey empty;
        EXPECT_TRUE(empty.LocalID.empty());
        EXPECT_TRUE(empty.ItemType.empty());
        EXPECT_TRUE(empty.Context.empty());

        const ItemKey key(u"id", "vok::vm::machine");
        EXPECT_EQ(key.LocalID, u"id");
        EXPECT_EQ(&key.Type(), &key.ItemType);
        EXPECT_TRUE(key.Context.empty());

        // Per-machine caches are ordered by LocalID alone.
        EXPECT_TRUE(Qarn::Zel::ItemID(u"A") < Qarn::Zel::ItemID(u"\x8000"));
        EXPECT_TRUE(Qarn::Zel::ItemID(u"ab") < Qarn::Zel::ItemID(u"abc"));
    }

    // Small alphabets, so that random keys share prefixes and collide, with
    // units and bytes on both sides of the sign bit.
    TEST(ItemKeyTest, RandomKeysOrderAsTheirTuples)
    {
        std::mt19937 random(20261229);
        const std::u16string units = u"A\x7F\x80\x8000\xFFFF";
        const std::string bytes = "a#{}\x7F\x80\xFF";
        auto text = [&random](const auto& alphabet) {
            typename std::decay<decltype(alphabet)>::type result;
            const std::size_t length = random() % 4;
            for (std::size_t index = 0; index < length; ++index)
                result += alphabet[random() % alphabet.size()];
            return result;
        };
        auto key = [&] { return Key(text(units), text(bytes), text(bytes)); };
        std::vector<ItemKey> keys;
        for (int index = 0; index < 400; ++index)
            keys.push_back(key());
        std::size_t equalPairs = 0;
        for (const ItemKey& left : keys)
        {
            for (const ItemKey& right : keys)
            {
                ASSERT_EQ(left < right, Oracle(left) < Oracle(right));
                ASSERT_EQ(left == right, Oracle(left) == Oracle(right));
                equalPairs += left == right ? 1 : 0;
            }
        }
        // Some distinct keys must have been equal, or the test proves little.
        EXPECT_GT(equalPairs, keys.size());
    }
}
