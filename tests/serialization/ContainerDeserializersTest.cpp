#include "serialization/ContainerSerializers.h"

#include "serialization/XMLPacketDeserializer.h"
#include "support/ErrorCode.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Serialization::FieldDescriptor;
    using Serialization::XMLPacketDeserializer;
    using TestSupport::CodeOf;
    typedef std::multimap<Common::WString, Common::WString> Multimap;
    typedef std::vector<std::pair<Common::WString, Common::WString>> Pairs;

    std::unique_ptr<XMLPacketDeserializer> Over(const std::string& packet)
    {
        return XMLPacketDeserializer::Create(packet.data(), static_cast<std::uint32_t>(packet.size()), 0);
    }

    std::string Item(const std::string& first, const std::string& second)
    {
        return "<item><first>" + first + "</first><second>" + second + "</second></item>";
    }

    Pairs InOrder(const Multimap& map) { return Pairs(map.begin(), map.end()); }

    TEST(DeserializePairTest, ReadsFirstAndSecondInsideTheField)
    {
        auto d = Over("<r><P><second>b</second><first>a</first></P><n>1</n></r>");
        std::pair<Common::WString, Common::WString> pair;
        Serialization::DeserializePair(*d, FieldDescriptor("P"), pair);
        EXPECT_EQ(u"a", pair.first);
        EXPECT_EQ(u"b", pair.second);
        // The field was left again.
        std::uint32_t n = 0;
        d->ReadUInt32(FieldDescriptor("n"), n);
        EXPECT_EQ(1U, n);

        // A missing "second" fails after "first" was stored.
        auto half = Over("<r><P><first>a</first></P></r>");
        std::pair<Common::WString, Common::WString> partial(u"x", u"y");
        EXPECT_EQ(0x9C0002U, CodeOf([&] { Serialization::DeserializePair(*half, FieldDescriptor("P"), partial); }));
        EXPECT_EQ(u"a", partial.first);
        EXPECT_EQ(u"y", partial.second);
    }

    TEST(DeserializeMultimapTest, ItemsUntilTheFirstOtherChild)
    {
        struct Case
        {
            std::string content;
            Pairs expected;
        };
        const Case cases[] = {
            {"", {}},
            {"<other/>" + Item("a", "1"), {}},
            {Item("b", "1") + Item("a", "2") + Item("b", "3"), {{u"a", u"2"}, {u"b", u"1"}, {u"b", u"3"}}},
            // Units compare as unsigned numbers.
            {Item("&#xFFFF;", "1") + Item("a", "2") + Item("", "3"), {{u"", u"3"}, {u"a", u"2"}, {u"\uFFFF", u"1"}}},
            {Item("a", "1") + "<stop/>" + Item("b", "2"), {{u"a", u"1"}}},
        };
        for (const Case& test : cases)
        {
            auto d = Over("<r><F><multimap>" + test.content + "</multimap><after>7</after></F></r>");
            Multimap out{{u"old", u"entry"}};
            d->EnterElement(FieldDescriptor("F"));
            Serialization::DeserializeMultimap(*d, out);
            EXPECT_EQ(test.expected, InOrder(out)) << test.content;
            std::uint32_t after = 0;
            d->ReadUInt32(FieldDescriptor("after"), after);
            EXPECT_EQ(7U, after) << test.content;
        }
    }

    TEST(DeserializeMultimapTest, AFailedItemKeepsThePairsReadBefore)
    {
        TestSupport::TraceCapture capture(true);
        auto d = Over("<r><multimap>" + Item("a", "1") + "<item><first>b</first></item></multimap></r>");
        Multimap out;
        EXPECT_EQ(0x9C0002U, CodeOf([&] { Serialization::DeserializeMultimap(*d, out); }));
        EXPECT_EQ((Pairs{{u"a", u"1"}}), InOrder(out));
        // Without a "multimap" element nothing is emptied.
        auto none = Over("<r><x/></r>");
        EXPECT_EQ(0x9C0002U, CodeOf([&] { Serialization::DeserializeMultimap(*none, out); }));
        EXPECT_EQ((Pairs{{u"a", u"1"}}), InOrder(out));
    }

    TEST(DeserializeOptionalTest, ValuePresentAbsentAndMissing)
    {
        struct Case
        {
            const char* content;
            bool isNull;
            std::int64_t value;
            std::uint32_t code;
        };
        const Case cases[] = {
            {"<is_null>0</is_null><value>-42</value>", false, -42, 0},
            {"<value>-42</value><is_null>0</is_null>", false, -42, 0},
            {"<is_null>1</is_null><value>-42</value>", true, 0, 0},
            {"<is_null>1</is_null>", true, 0, 0},
            {"<is_null>0</is_null>", true, 0, 0x9C0002},
            {"<value>5</value>", true, 0, 0x9C0002},
        };
        for (const Case& test : cases)
        {
            TestSupport::TraceCapture capture(true);
            auto d = Over(std::string("<r><Due><optional_type>") + test.content + "</optional_type></Due></r>");
            optional_type<std::int64_t> out(99);
            EXPECT_EQ(test.code, CodeOf([&] { Serialization::DeserializeOptional(*d, FieldDescriptor("Due"), out); }))
                << test.content;
            EXPECT_EQ(test.isNull, out.is_null != 0) << test.content;
            EXPECT_EQ(test.value, out.value) << test.content;
        }
    }

    TEST(ReadU32FieldTest, TheFieldsOwnContent)
    {
        auto d = Over("<r><Kind>77<sub>1</sub></Kind><Other>x</Other></r>");
        std::uint32_t kind = 0;
        Serialization::ReadU32Field(*d, FieldDescriptor("Kind"), kind);
        EXPECT_EQ(77U, kind);
        std::uint32_t kept = 5;
        EXPECT_EQ(0x9C0002U, CodeOf([&] { Serialization::ReadU32Field(*d, FieldDescriptor("Missing"), kept); }));
        EXPECT_EQ(5U, kept);
    }
}
