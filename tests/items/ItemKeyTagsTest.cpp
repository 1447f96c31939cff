#include "items/ItemKeyTags.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Qarn::Zel::ItemKey;
using Qarn::Zel::ItemKeyTag;

namespace
{
    // GUID texts in ascending byte order.
    const std::string kA = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    const std::string kB = "1F000000-0000-0000-0000-000000000000";
    const std::string kC = "F0E1D2C3-B4A5-9687-7869-5A4B3C2D1E0F";

    typedef std::pair<std::string, std::string> TextTag; // GUID text, value
    typedef std::vector<TextTag> TextTags;

    Common::Guid GuidOf(const std::string& text)
    {
        Common::Guid guid = {};
        EXPECT_TRUE(Common::GuidFromString(guid, text.c_str())) << text;
        return guid;
    }

    ItemKeyTag Tag(const std::string& guidText, const std::string& value)
    {
        return ItemKeyTag(GuidOf(guidText), value);
    }

    class RecordingConsumer : public Qarn::Zel::ItemKeyTagConsumer
    {
    public:
        explicit RecordingConsumer(std::size_t wanted = 0) : m_wanted(wanted) {}

        bool Consume(const ItemKeyTag& tag) override
        {
            tags.push_back(TextTag(Common::GuidToString(tag.ID()), tag.Value()));
            return tags.size() == m_wanted;
        }

        TextTags tags;

    private:
        std::size_t m_wanted;
    };

    TextTags Parsed(const ItemKey& key)
    {
        RecordingConsumer consumer;
        Qarn::Zel::ParseKeyTags(key, consumer);
        return consumer.tags;
    }

    ItemKey WithContext(const std::string& context)
    {
        ItemKey key(u"L", "t");
        key.Context = context;
        return key;
    }

    struct EscapeCase
    {
        std::string value;
        std::string escaped;
    };

    const std::vector<EscapeCase> kEscapes = {
        {"", ""},
        {"ab", "ab"},
        {"a#b", "a##bb"},
        {"x}", "x}}"},
        {"{z", "{{zz"},
        {"}a", "}}aa"},
        {"a}", "a}}"},
        {"##", "####"},
        {"{x", "{{xx"},
    };

    TEST(ItemKeyTagsTest, ValuesAreEscapedAndReadBackAloneAndBetweenOthers)
    {
        for (const EscapeCase& row : kEscapes)
        {
            SCOPED_TRACE("value \"" + row.value + "\"");
            ItemKey alone;
            EXPECT_TRUE(Qarn::Zel::AppendKeyTag(alone, Tag(kB, row.value)));
            EXPECT_EQ(alone.Context, "#" + kB + "{" + row.escaped + "}");
            EXPECT_EQ(Parsed(alone), TextTags({{kB, row.value}}));

            // Every neighbour before and after, so the closing brace is found
            // at the end and in front of another tag alike.
            for (const EscapeCase& neighbour : kEscapes)
            {
                ItemKey key;
                EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(kC, neighbour.value)));
                EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(kB, row.value)));
                EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(kA, neighbour.value)));
                EXPECT_EQ(Parsed(key), TextTags({{kA, neighbour.value}, {kB, row.value}, {kC, neighbour.value}}))
                    << key.Context;
            }
        }
    }

    TEST(ItemKeyTagsTest, TagsStandInGuidTextOrderWhateverTheOrderOfAdding)
    {
        ItemKey key;
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(kB, "b")));
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(kA, "a")));
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(kC, "c")));
        const std::string canonical = "#" + kA + "{a}#" + kB + "{b}#" + kC + "{c}";
        EXPECT_EQ(key.Context, canonical);
        EXPECT_EQ(Parsed(key), TextTags({{kA, "a"}, {kB, "b"}, {kC, "c"}}));

        EXPECT_FALSE(Qarn::Zel::AppendKeyTag(key, Tag(kA, "other")));
        EXPECT_EQ(key.Context, canonical);

        // Equal tag sets give equal keys.
        ItemKey sameTags(u"L", "t");
        ItemKey sameTagsReversed(u"L", "t");
        for (const std::string* guid : {&kA, &kB, &kC})
            EXPECT_TRUE(Qarn::Zel::AppendKeyTag(sameTags, Tag(*guid, *guid)));
        for (const std::string* guid : {&kC, &kA, &kB})
            EXPECT_TRUE(Qarn::Zel::AppendKeyTag(sameTagsReversed, Tag(*guid, *guid)));
        EXPECT_TRUE(sameTags == sameTagsReversed);
    }

    TEST(ItemKeyTagsTest, WorkedExample)
    {
        const std::string g1 = "11111111-2222-3333-4444-555555555555";
        const std::string g2 = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
        ItemKey key;
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(g2, "x")));
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Tag(g1, "a#b")));
        const std::string expected = "#" + g1 + "{a##bb}#" + g2 + "{x}";
        EXPECT_EQ(key.Context, expected);
        EXPECT_FALSE(Qarn::Zel::AppendKeyTag(key, Tag(g1, "y")));
        EXPECT_EQ(key.Context, expected);
        EXPECT_EQ(Parsed(key), TextTags({{g1, "a#b"}, {g2, "x"}}));
    }

    TEST(ItemKeyTagsTest, ConsumerThatAnswersTrueGetsOneTag)
    {
        ItemKey key;
        for (const std::string* guid : {&kA, &kB, &kC})
            Qarn::Zel::AppendKeyTag(key, Tag(*guid, "v"));
        RecordingConsumer first(1);
        Qarn::Zel::ParseKeyTags(key, first);
        EXPECT_EQ(first.tags, TextTags({{kA, "v"}}));

        RecordingConsumer none;
        Qarn::Zel::ParseKeyTags(ItemKey(u"L", "t"), none);
        EXPECT_TRUE(none.tags.empty());
    }

    // Keys come from the host: whatever their Context holds, the parse stops
    // at the fault, hands over exactly the whole tags before it and reads
    // nothing past the end (AddressSanitizer watches the heap-held texts).
    TEST(ItemKeyTagsTest, MalformedContextsEndAtTheFault)
    {
        const std::string a = "#" + kA + "{a}";
        const std::vector<std::pair<std::string, TextTags>> cases = {
            {"#", {}},
            {"#" + kA, {}},
            {"#" + kA + "{abc", {}},
            {"x" + a, {}},
            {"#nonguid{a}", {}},
            {a + "#" + kB + "{b", {{kA, "a"}}},
            {a + "#" + kB, {{kA, "a"}}},
            {a + "#", {{kA, "a"}}},
            {a + "junk", {{kA, "a"}}},
            {"{a}", {}},
            // after the first escape character every character is doubled
            {"#" + kA + "{a#b}", {}},
            {"#" + kA + "{a}}", {}},
            {"#" + kA + "{}#" + kB + "{{", {{kA, ""}}},
            // a GUID text is exactly the 36 characters of the GUID
            {"#" + kA + "0{a}", {}},
            {"#" + kA.substr(1) + "{a}", {}},
            {"#Z" + kA.substr(1) + "{a}", {}},
            {"#" + kA.substr(0, 8) + "+" + kA.substr(9) + "{a}", {}},
            {"#{" + kA + "}{a}", {}},
        };
        for (const auto& row : cases)
        {
            SCOPED_TRACE(row.first);
            EXPECT_EQ(Parsed(WithContext(row.first)), row.second);
        }
    }

    TEST(ItemKeyTagsTest, AppendingToAMalformedContextInsertsAmongTheTagsItCouldRead)
    {
        const std::string unclosed = "#" + kB + "{b}#" + kC + "{c";

        ItemKey before = WithContext(unclosed);
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(before, Tag(kA, "a")));
        EXPECT_EQ(before.Context, "#" + kA + "{a}" + unclosed);
        EXPECT_EQ(Parsed(before), TextTags({{kA, "a"}, {kB, "b"}}));

        const std::string last = "FFFFFFFF-0000-0000-0000-000000000000";
        ItemKey behind = WithContext(unclosed);
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(behind, Tag(last, "z")));
        EXPECT_EQ(behind.Context, unclosed + "#" + last + "{z}");

        ItemKey text = WithContext("text");
        EXPECT_TRUE(Qarn::Zel::AppendKeyTag(text, Tag(kA, "a")));
        EXPECT_EQ(text.Context, "text#" + kA + "{a}");
        EXPECT_TRUE(Parsed(text).empty());
    }
}
