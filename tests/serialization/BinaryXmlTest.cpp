#include "serialization/BinaryXml.h"

#include "serialization/XmlPacketReader.h"
#include "support/XmlPackets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Serialization::buf_ifile;
    using Serialization::xml_document;
    using TestSupport::BinaryXmlWriter;
    using TestSupport::DescribeXmlTree;

    struct Parsed
    {
        bool ok;
        std::string tree;
        std::uint32_t fileError;
    };

    Parsed Parse(const std::string& bytes)
    {
        buf_ifile<char> file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        xml_document document;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        Parsed parsed;
        parsed.ok = Serialization::parse_xml_packet(document, file, line, column);
        parsed.tree = DescribeXmlTree(document.get());
        parsed.fileError = file.GetError().GetCode();
        return parsed;
    }

    std::string Bytes(std::initializer_list<int> values)
    {
        std::string out("BXML");
        for (int value : values)
            out += static_cast<char>(value);
        return out;
    }

    // Records the events in a readable form.
    class RecordingSink : public Serialization::xml_reader_interface
    {
    public:
        void begin() override { events += "begin;"; }
        void end() override { events += "end;"; }
        void start_element(const std::string& name) override { events += "<" + name + ";"; }
        void end_element() override { events += ">;"; }
        void attribute(const std::string& name, const Common::WString& value) override
        {
            events += name + "=" + std::string(value.begin(), value.end()) + ";";
        }
        void text(const Common::WString& text) override
        {
            events += "'" + std::string(text.begin(), text.end()) + "';";
        }
        void binary(const std::string& bytes) override { events += "#" + bytes + ";"; }

        std::string events;
    };

    std::string Events(const std::string& bytes, bool& ok)
    {
        buf_ifile<char> file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        file.Seek(4);
        RecordingSink sink;
        ok = Serialization::read_binary_xml(sink, file);
        return sink.events;
    }

    TEST(BinaryXmlTest, HandBuiltPacketsOfBothLayouts)
    {
        struct Case
        {
            std::string bytes;
            const char* tree;
        };
        const Case cases[] = {
            {Bytes({2, 0, 0}), "(none)"},
            {Bytes({2, 0xFF, 1, 1, 'a', 0, 4, 'h', 'i', 0}), R"(a["hi"])"},
            // Raw content is dropped.
            {Bytes({2, 0, 1, 1, 'a', 0, 5, 'h', 'i', 0}), R"(a[""])"},
            {Bytes({1, 0, 1, 1, 'a', 0, 1, 0}), R"(a[""])"},
            // Old layout: an element a with attribute k, two children, the
            // second named by the id of the first; a zero byte ends a text.
            {Bytes(
                 {1, 7, 1, 1, 'a', 1, 2, 1, 'k', 1, 'v', 3, 1, 't', 3, 1, 'b', 0, 1, 0, 3, 'u', 0, 'x', 3, 0, 1, 0, 0}),
                R"(a{k="v"}["t" b[""] "u" b[""] ""])"},
            // New layout: attributes ended by 0, raw and text items between children.
            {Bytes({2, 0, 1, 1, 'a', 2, 1, 'k', 2, 'v', 0, 2, 'x', 3, 1, 'c', 0, 0, 0, 5, 'r', 'r', 3, 0, 0, 0, 2, 'y',
                 0}),
                R"(a{k="v"}["x" c[""] "" c[""] "y"])"},
            // The first of two equal attribute names stays.
            {Bytes({2, 0, 1, 1, 'a', 2, 1, 'k', 2, '1', 2, 2, '2', 0, 0, 0}), R"(a{k="1"}[""])"},
            {Bytes({1, 0, 1, 1, 'a', 2, 2, 1, 'k', 1, '1', 2, 1, '2', 1, 0}), R"(a{k="1"}[""])"},
            // UTF-8 text.
            {Bytes({2, 0, 1, 1, 'a', 0, 10, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0}), R"(a["\u00E9\u20AC"])"},
        };
        for (const Case& test : cases)
        {
            const Parsed parsed = Parse(test.bytes);
            EXPECT_TRUE(parsed.ok) << test.tree;
            EXPECT_EQ(test.tree, parsed.tree);
        }
    }

    TEST(BinaryXmlTest, VarintsOfOneToFiveBytes)
    {
        for (std::uint32_t length : {0U, 1U, 127U, 128U, 300U, 16383U, 16384U, 70000U})
        {
            const std::string text(length, 't');
            BinaryXmlWriter writer(1);
            writer.Name("a").Byte(0).Varint(1).Text(text);
            const Parsed parsed = Parse(writer.Bytes());
            EXPECT_TRUE(parsed.ok) << length;
            EXPECT_EQ("a[\"" + text + "\"]", parsed.tree);
        }
        EXPECT_EQ(Bytes({1, 0, 0x7F}), BinaryXmlWriter(1).Varint(127).Bytes());
        EXPECT_EQ(Bytes({1, 0, 0x80, 0x01}), BinaryXmlWriter(1).Varint(128).Bytes());
        EXPECT_EQ(Bytes({1, 0, 0xAC, 0x02}), BinaryXmlWriter(1).Varint(300).Bytes());

        // Ids take the whole 32 bits: the largest five-byte varint is an id.
        const Parsed large = Parse(Bytes({2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 'a', 0, 0, 0}));
        EXPECT_TRUE(large.ok);
        EXPECT_EQ(R"(a[""])", large.tree);
    }

    TEST(BinaryXmlTest, EventsFollowTheStream)
    {
        bool ok = false;
        EXPECT_EQ("begin;<a;k=v;'t';<b;'';>;'u';>;end;",
            Events(Bytes({1, 0, 1, 1, 'a', 1, 2, 1, 'k', 1, 'v', 2, 1, 't', 3, 1, 'b', 0, 1, 0, 1, 'u'}), ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ("begin;<a;k=v;'x';<c;'';>;#rr;<c;'';>;'y';>;end;",
            Events(Bytes({2, 0, 1, 1, 'a', 2, 1, 'k', 2, 'v', 0, 2, 'x', 3, 1, 'c', 0, 0, 0, 5, 'r', 'r', 3, 0, 0, 0, 2,
                       'y', 0}),
                ok));
        EXPECT_TRUE(ok);

        // Another layout byte: no event at all.
        EXPECT_EQ("", Events(Bytes({3, 0, 1, 1, 'a', 0, 1, 0}), ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ("", Events(Bytes({0, 0}), ok));
        EXPECT_FALSE(ok);
        EXPECT_EQ("", Events(Bytes({2}), ok));
        EXPECT_FALSE(ok);
    }

    TEST(BinaryXmlTest, TheTextFormsTreeInBothLayouts)
    {
        const char* documents[] = {
            "<a/>",
            "<a k='v' j='&lt;\xC3\xA9'>x <b>y</b> z<c/>\xF0\x9F\x98\x80<b/></a>",
            "<r><e><e><e a='1'/></e></e><e>t</e>tail</r>",
        };
        for (const char* xml : documents)
        {
            const std::string text(xml);
            buf_ifile<char> file(text.data(), static_cast<std::uint32_t>(text.size()));
            xml_document tree;
            std::uint32_t line = 0;
            std::uint32_t column = 0;
            ASSERT_TRUE(Serialization::parse_xml_packet(tree, file, line, column)) << xml;
            for (std::uint8_t layout : {1, 2})
            {
                const std::string bytes = BinaryXmlWriter(layout).Element(*tree).Bytes();
                const Parsed parsed = Parse(bytes);
                EXPECT_TRUE(parsed.ok) << xml;
                EXPECT_EQ(DescribeXmlTree(tree.get()), parsed.tree) << xml << " layout " << int(layout);

                // Every cut of the stream is a short read.
                for (std::size_t length = 4; length < bytes.size(); ++length)
                {
                    const Parsed cut = Parse(bytes.substr(0, length));
                    EXPECT_FALSE(cut.ok) << xml << " cut at " << length;
                    EXPECT_EQ(0x40002U, cut.fileError) << xml << " cut at " << length;
                }
            }
        }
    }

    TEST(BinaryXmlTest, DeclaredLengthsBeyondTheStreamAreRefusedBeforeReading)
    {
        // Exactly the bytes left is a length the stream can hold.
        EXPECT_TRUE(Parse(Bytes({1, 0, 1, 1, 'a', 0, 1, 2, 'x', 'y'})).ok);
        struct Case
        {
            const char* what;
            std::string bytes;
        };
        const Case cases[] = {
            {"text one byte too long", Bytes({1, 0, 1, 1, 'a', 0, 1, 3, 'x', 'y'})},
            {"text of 4 GiB", Bytes({1, 0, 1, 1, 'a', 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'x'})},
            {"name of 4 GiB", Bytes({2, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'})},
            {"raw item of 2 GiB", Bytes({2, 0, 1, 1, 'a', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
            {"attribute of 2 GiB", Bytes({2, 0, 1, 1, 'a', 2, 1, 'k', 0xFE, 0xFF, 0xFF, 0xFF, 0x0F})},
        };
        for (const Case& test : cases)
        {
            const Parsed parsed = Parse(test.bytes);
            EXPECT_FALSE(parsed.ok) << test.what;
            EXPECT_EQ(0x40002U, parsed.fileError) << test.what;
        }
    }

    TEST(BinaryXmlTest, MalformedShapesAreRefused)
    {
        struct Case
        {
            const char* what;
            std::string bytes;
        };
        const Case cases[] = {
            {"header only", Bytes({})},
            {"no ignored byte", Bytes({2})},
            {"old layout without element", Bytes({1, 0})},
            {"piece count 0", Bytes({1, 0, 1, 1, 'a', 0, 0, 0})},
            {"child with piece count 0", Bytes({1, 0, 1, 1, 'a', 0, 2, 0, 2, 1, 'b', 0, 0, 0, 0})},
            {"six-byte varint", Bytes({2, 0, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 1, 'a', 0, 0, 0})},
            {"fifth byte beyond 32 bits", Bytes({2, 0, 0x81, 0x80, 0x80, 0x80, 0x10, 1, 'a', 0, 0, 0})},
            {"endless varint", Bytes({2, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80})},
            {"content without end", Bytes({2, 0, 1, 1, 'a', 0, 0})},
        };
        for (const Case& test : cases)
            EXPECT_FALSE(Parse(test.bytes).ok) << test.what;
    }

    TEST(BinaryXmlTest, NestingIsBoundedInBothLayouts)
    {
        auto nested = [](std::uint8_t layout, std::size_t depth) {
            BinaryXmlWriter writer(layout);
            for (std::size_t i = 0; i < depth; ++i)
            {
                writer.Name("e");
                if (layout == 1)
                    writer.Byte(0).Varint(i + 1 < depth ? 2 : 1).Text("");
                else
                    writer.Varint(0).Item("");
            }
            if (layout == 2)
                writer.Varint(0);
            for (std::size_t i = 1; i < depth; ++i)
            {
                if (layout == 1)
                    writer.Text("");
                else
                    writer.Item("").Varint(0);
            }
            return writer.Bytes();
        };
        for (std::uint8_t layout : {1, 2})
        {
            EXPECT_TRUE(Parse(nested(layout, Serialization::kMaxXmlNestingDepth)).ok) << int(layout);
            EXPECT_FALSE(Parse(nested(layout, Serialization::kMaxXmlNestingDepth + 1)).ok) << int(layout);
            EXPECT_FALSE(Parse(nested(layout, 100000)).ok) << int(layout);
        }
    }

    TEST(BinaryXmlTest, ANameNamedOverAndOverCannotExhaustMemory)
    {
        // 64 KiB name, then a quarter of a million empty children that each
        // name it with two bytes: 16 GiB of names in the tree if copied.
        BinaryXmlWriter writer(2);
        writer.Name("r").Varint(0).Item("");
        const std::string name(65536, 'n');
        for (int i = 0; i < 250000; ++i)
            writer.Name(name).Varint(0).Item("").Varint(0).Item("");
        writer.Varint(0);
        EXPECT_FALSE(Parse(writer.Bytes()).ok);

        // Each child costs five bytes here, so its name is what the tree gains
        // per byte: 64-character names on every element are what a valid
        // packet may carry, 128-character ones are refused.
        auto named = [](std::size_t length) {
            BinaryXmlWriter writer(2);
            writer.Name("r").Varint(0).Item("");
            const std::string name(length, 'n');
            for (int i = 0; i < 5000; ++i)
                writer.Name(name).Varint(0).Item("").Varint(0).Item("");
            writer.Varint(0);
            return writer.Bytes();
        };
        EXPECT_TRUE(Parse(named(64)).ok);
        EXPECT_FALSE(Parse(named(128)).ok);

        // Realistic reuse of short names is far inside the bound.
        BinaryXmlWriter items(2);
        items.Name("r").Varint(0).Item("");
        for (int i = 0; i < 20000; ++i)
            items.Name("item").Name("key").Item("k").Varint(0).Item("v").Varint(0).Item("");
        items.Varint(0);
        EXPECT_TRUE(Parse(items.Bytes()).ok);
    }
}
