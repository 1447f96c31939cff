/*
 * Parses packets from memory and compares the resulting trees, written as text, with the expected
 * ones. Tables cover accepted and refused documents, and single tests cover failure positions,
 * chunk boundaries, nesting depth, shared names and the replacement of an older tree. Binary input
 * appears where the two readers must build the same structure. The last tests call the UTF-8
 * decoder directly and check how many bytes it accepts before it stops.
 */
#include "serialization/XmlPacketReader.h"
#include "common/Text.h"

#include "support/XmlPackets.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    using Serialization::buf_ifile;
    using Serialization::xml_document;
    using TestSupport::DescribeXmlTree;

    // Holds the tree as text, so it stays valid after the document is gone. The position is of use
    // only when `ok` is false.
    struct Parsed
    {
        bool ok;
        std::string tree;
        std::uint32_t line;
        std::uint32_t column;
    };

    // The tree is described after a failure too, so the description must cope with an empty
    // document.
    Parsed Parse(const std::string& bytes)
    {
        buf_ifile<char> file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        xml_document document;
        Parsed parsed;
        parsed.ok = Serialization::parse_xml_packet(document, file, parsed.line, parsed.column);
        parsed.tree = DescribeXmlTree(document.get());
        return parsed;
    }

    struct WellFormed
    {
        std::string xml;
        const char* tree;
    };

    const WellFormed kWellFormed[] = {
        // Whitespace: dropped after a start tag and before an end tag, one
        // space between pieces and before a child.
        {"<a>  x   y  <b/>  z  </a>", R"(a["x y " b[""] " z"])"},
        {"<a>\n  <b/>\n</a>", R"(a["" b[""] ""])"},
        {"<a><b/> <c/></a>", R"(a["" b[""] " " c[""] ""])"},
        {"<a>\t x\r\n</a>", R"(a["x"])"},
        {"<r><a k=\"1\">t</a><b><c/></b></r>", R"(r["" a{k="1"}["t"] "" b["" c[""] ""] ""])"},
        {"<a></a>", R"(a[""])"},
        {"<a-b.c_1:d/>", R"(a-b.c_1:d[""])"},
        // Entities and character references.
        {"<a>x&amp;y</a>", R"(a["x&y"])"},
        {"<a>x &amp; y</a>", R"(a["x & y"])"},
        {"<a>&lt;&gt;&quot;&apos;</a>", R"(a["<>\"'"])"},
        {"<a>&#65;&#x42;&#x1F600;</a>", R"(a["AB\uD83D\uDE00"])"},
        {"<a>&#0065;&#x00000061;&#x10FFFF;&#xfffd;</a>", R"(a["Aa\uDBFF\uDFFF\uFFFD"])"},
        {"<a>&#32;x&#32;</a>", R"(a[" x "])"},
        // CDATA keeps spaces and markup, drops carriage returns.
        {"<a><![CDATA[ <b> & ]]></a>", R"(a[" <b> & "])"},
        {"<a><![CDATA[x\r\n\ty]]></a>", R"(a["x\u000A\u0009y"])"},
        {"<a><![CDATA[a]b]]c]]></a>", R"(a["a]b]]c"])"},
        {"<a>x <![CDATA[y]]> z</a>", R"(a["x y z"])"},
        {"<a><![CDATA[]]></a>", R"(a[""])"},
        // Attributes.
        {"<a p=' p  q '/>", R"(a{p="p q"}[""])"},
        {"<a v=\"&lt;&gt;&quot;&apos;&amp;\"/>", R"(a{v="<>\"'&"}[""])"},
        {"<a v=\"x\n\ty\" w = 'it\"s' />", R"(a{v="x y" w="it\"s"}[""])"},
        {"<a v=\"\"/>", R"(a{v=""}[""])"},
        // Prologue, epilogue and the byte-order mark.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><a/>", R"(a[""])"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n<a/>", R"(a[""])"},
        {"<a/>  <!-- after --> <?pi x?>\n", R"(a[""])"},
        {"<!-- a -- b - --><a><!--x-->y<?p?>z</a>", R"(a["yz"])"},
        // UTF-8 of every length.
        {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>", R"(a["\u00E9\u20AC\uD83D\uDE00"])"},
        {"<a v='\xC3\xA9'>\xEF\xBF\xBD</a>", R"(a{v="\u00E9"}["\uFFFD"])"},
    };

    TEST(XmlPacketReaderTest, WellFormedDocumentsGiveTheirTrees)
    {
        for (const WellFormed& test : kWellFormed)
        {
            const Parsed parsed = Parse(test.xml);
            EXPECT_TRUE(parsed.ok) << test.xml;
            EXPECT_EQ(test.tree, parsed.tree) << test.xml;
        }
    }

    // Each entry must be refused as a whole, even where a valid element comes first. Strings with
    // a zero byte state their length, because a plain literal would end there. For the wrapping
    // numbers, 4294967361 is 2^32 + 65 and would pass as the letter A if it were cut to 32 bits.
    const std::string kMalformed[] = {
        "",
        "   \n",
        "x<a/>",
        "<a/><b/>",
        "<a/>text",
        "<a/>&amp;",
        "<a/><![CDATA[x]]>",
        "<a></b>",
        "<a><b></a></b>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x/>",
        "<a x=1/>",
        "<a x=\"1\"y/>",
        "<a x=\"<\"/>",
        "<a x=\"\x01\"/>",
        "</a>",
        "<1a/>",
        "< a/>",
        "<a>< b/></a>",
        "<a></ a>",
        "<a/ >",
        "<a></a x=\"1\">",
        "<!DOCTYPE a><a/>",
        "<a><!DOCTYPE b></a>",
        "<a><!x></a>",
        // Character references: upper-case X, no digits, beyond Unicode,
        // 0, surrogates, and numbers that would wrap 32 bits into range.
        "<a>&#X41;</a>",
        "<a>&#;</a>",
        "<a>&#x;</a>",
        "<a>&#x110000;</a>",
        "<a>&#1114112;</a>",
        "<a>&#0;</a>",
        "<a>&#x0;</a>",
        "<a>&#xD800;</a>",
        "<a>&#xDFFF;</a>",
        "<a>&#55296;</a>",
        "<a>&#4294967361;</a>",
        "<a>&#x100000041;</a>",
        "<a>&#99999999999999999999999999;</a>",
        "<a>&foo;</a>",
        "<a>&amp</a>",
        "<a>&AMP;</a>",
        "<a>& b</a>",
        // Ill-formed UTF-8 and control bytes.
        "<a>\xC0\x80</a>",
        "<a>\xC1\xBF</a>",
        "<a>\xE0\x80\x80</a>",
        "<a>\xE0\x9F\xBF</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xF0\x8F\xBF\xBF</a>",
        "<a>\xF4\x90\x80\x80</a>",
        "<a>\xF5\x80\x80\x80</a>",
        "<a>\x80</a>",
        "<a>\xE2\x82</a>",
        "<a>\xEF\xBF\xBE</a>",
        "<a>\xEF\xBF\xBF</a>",
        "<a><![CDATA[\xC0\x80]]></a>",
        "<a>\x01</a>",
        std::string("<a>\0</a>", 8),
        std::string("<a/>\0", 5),
        "<a><![CDATA[\x01]]></a>",
        "<!-- \x01 --><a/>",
        "<?p \x02?><a/>",
        // Input that ends early.
        "<a>",
        "<a",
        "<a x=\"1",
        "<a x=",
        "<a><b/>",
        "<!-- x",
        "<?pi",
        "<a><![CDATA[x",
        "<a>&#65",
        // Other encodings than UTF-8.
        std::string("\xFF\xFE<\0a\0/\0>\0", 10),
        std::string("\xFE\xFF\0<\0a\0/\0>", 10),
        std::string("\0<\0a\0/\0>", 8),
        "\xEF\xBB<a/>",
        "<a>\xE9</a>",
    };

    // Only the refusal matters here; where the parser stops is checked in the next test.
    TEST(XmlPacketReaderTest, MalformedDocumentsAreRefused)
    {
        for (const std::string& xml : kMalformed)
            EXPECT_FALSE(Parse(xml).ok) << xml;
    }

    TEST(XmlPacketReaderTest, PositionOfTheFailure)
    {
        struct Case
        {
            const char* xml;
            std::uint32_t line;
            std::uint32_t column;
        };
        // Lines and columns count from 1 and point at the start of the offending token. In the
        // case with two x attributes, the second x is the 13th character of its line, and the
        // carriage return before the first line feed adds no line.
        const Case cases[] = {
            {"<a>\n</b>", 2, 1},
            // A tab at column 3 moves on to column 8.
            {"<a>\t</b>", 1, 9},
            {"<a>\t\t</b>", 1, 17},
            // An ill-formed byte is reported where it stands.
            {"<a>xy\xC0\x80</a>", 1, 6},
            {"<a>\r\n  <b>\n   <c x='1' x='2'/></b></a>", 3, 13},
            {"<a/>\n\n x", 3, 2},
        };
        for (const Case& test : cases)
        {
            const Parsed parsed = Parse(test.xml);
            EXPECT_FALSE(parsed.ok) << test.xml;
            EXPECT_EQ(test.line, parsed.line) << test.xml;
            EXPECT_EQ(test.column, parsed.column) << test.xml;
        }
    }

    TEST(XmlPacketReaderTest, ConstructsSpanningTheReadChunks)
    {
        // The comment moves every construct after it across the 1024-byte
        // boundary of the reads, one byte at a time.
        for (std::size_t shift = 980; shift < 1030; ++shift)
        {
            // A comment does not split text, so x and the parts behind it join into one piece. The
            // 40 spaces before the end tag are dropped and leave an empty last piece.
            const std::string xml = "<a>x<!--" + std::string(shift, '-') +
                "-->p&amp;q<![CDATA[r]]>s&#x41;\xE2\x82\xAC" + "<element-name k='v&lt;'/>" + std::string(40, ' ') +
                "</a>";
            const Parsed parsed = Parse(xml);
            EXPECT_TRUE(parsed.ok) << shift;
            EXPECT_EQ(R"(a["xp&qrsA\u20AC" element-name{k="v<"}[""] ""])", parsed.tree) << shift;
        }
        // One token longer than many reads.
        const std::string word(5000, 'w');
        // Each word is several times the chunk size, so the text piece has to be collected over
        // many reads.
        const Parsed parsed = Parse("<a>" + word + " " + word + "</a>");
        EXPECT_TRUE(parsed.ok);
        EXPECT_EQ("a[\"" + word + " " + word + "\"]", parsed.tree);
    }

    TEST(XmlPacketReaderTest, NestingIsBoundedAndDeepTreesAreReleased)
    {
        // Gives `depth` start tags followed by as many end tags, a well-formed document whose only
        // possible offence is its depth.
        auto nested = [](std::size_t depth) {
            std::string xml;
            for (std::size_t i = 0; i < depth; ++i)
                xml += "<e>";
            for (std::size_t i = 0; i < depth; ++i)
                xml += "</e>";
            return xml;
        };
        // The limit itself is allowed, and one level more is refused.
        EXPECT_TRUE(Parse(nested(Serialization::kMaxXmlNestingDepth)).ok);
        EXPECT_FALSE(Parse(nested(Serialization::kMaxXmlNestingDepth + 1)).ok);
        EXPECT_FALSE(Parse(nested(100000)).ok);

        // Far deeper than any stack would allow for a recursive release.
        xml_document root(new Serialization::xml_node("r", nullptr));
        // AddChild returns the new child, so following it builds a single chain. This bypasses the
        // parser, whose limit would not let such a tree arise.
        Serialization::xml_node* node = root.get();
        for (int i = 0; i < 200000; ++i)
            node = &node->AddChild("e");
        // Siblings next to the chain, each with a child of its own, so the release has to handle
        // width as well as depth.
        for (int i = 0; i < 3; ++i)
            root->AddChild("wide").AddChild("x");
        // The check is that this returns: a release that recursed once per level would exhaust the
        // stack.
        root.reset();
    }

    // Both readers share one name per distinct text within a tree, and a
    // text piece grown across many appends keeps every unit in order.
    TEST(XmlPacketReaderTest, NamesAreSharedWithinATreeAndLongTextsGrowWhole)
    {
        // Two elements named a stand around b, whose text is put together from 300 words and as
        // many entities.
        std::string xml = "<r><a/><b>";
        Common::WString expected;
        for (int i = 0; i < 300; ++i)
        {
            xml += "w" + std::to_string(i) + " &amp; ";
            expected += u"w" + Common::WidenString(std::to_string(i)) + u" & ";
        }
        // Whitespace before an end tag is dropped, so the last space of the loop does not reach
        // the tree.
        expected.pop_back();
        xml += "</b><a x='1'/></r>";
        xml_document text;
        {
            buf_ifile<char> file(xml.data(), static_cast<std::uint32_t>(xml.size()));
            std::uint32_t line = 0;
            std::uint32_t column = 0;
            ASSERT_TRUE(Serialization::parse_xml_packet(text, file, line, column));
        }
        // Written from the parsed text, so both trees must pass the same checks below.
        const std::string binary = TestSupport::BinaryXmlWriter(2).Element(*text).Bytes();
        xml_document fromBinary;
        {
            buf_ifile<char> file(binary.data(), static_cast<std::uint32_t>(binary.size()));
            std::uint32_t line = 0;
            std::uint32_t column = 0;
            ASSERT_TRUE(Serialization::parse_xml_packet(fromBinary, file, line, column));
        }
        for (const xml_document* tree : {&text, &fromBinary})
        {
            const Serialization::xml_node& root = **tree;
            ASSERT_EQ(3U, root.children.size());
            // Three children have four text pieces around them, though all four are empty here.
            ASSERT_EQ(4U, root.texts.size());
            // Compares addresses, not contents: the two a elements refer to one stored string, and
            // b has another.
            EXPECT_EQ(&root.children[0]->name.str(), &root.children[2]->name.str());
            EXPECT_NE(&root.children[0]->name.str(), &root.children[1]->name.str());
            EXPECT_TRUE(expected == root.children[1]->texts[0]);
            // Sharing a name must not share attributes, so x belongs to the second a alone.
            EXPECT_EQ(1U, root.children[2]->attributes.size());
            EXPECT_TRUE(root.children[0]->attributes.empty());
        }
    }

    TEST(XmlPacketReaderTest, AFileHoldingAnErrorFailsTheParse)
    {
        const std::string xml = "<a/>";
        buf_ifile<char> file(xml.data(), static_cast<std::uint32_t>(xml.size()));
        // The document is well formed, so the error set beforehand is the only reason for the
        // parse to fail.
        file.SetError(Common::Error(1, 0x40002));
        xml_document document;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        EXPECT_FALSE(Serialization::parse_xml_packet(document, file, line, column));
    }

    TEST(XmlPacketReaderTest, ParsingReplacesTheFormerTree)
    {
        // The document starts with a tree so that the failed parse has something to discard.
        // Afterwards it must be empty, not still hold the old tree.
        xml_document document(new Serialization::xml_node("old", nullptr));
        const std::string xml = "not xml";
        buf_ifile<char> file(xml.data(), static_cast<std::uint32_t>(xml.size()));
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        EXPECT_FALSE(Serialization::parse_xml_packet(document, file, line, column));
        EXPECT_FALSE(document);
    }

    TEST(Utf8RunTest, WellFormedSequencesOfRfc3629)
    {
        struct Case
        {
            std::string bytes;
            std::u16string units;
        };
        // The first and last code points of the sequence lengths and the values on both sides of
        // the surrogate range. The four-byte sequences come out as two units each.
        const Case cases[] = {
            {" ~\x7F", u" ~\x7F"},
            {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
            {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD", u"\u0800\uD7FF\uE000\uFFFD"},
            {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
        };
        for (const Case& test : cases)
        {
            Common::WString out;
            // The result is the number of bytes accepted, so a full run equals the size of the
            // input.
            EXPECT_EQ(test.bytes.size(),
                Serialization::decode_utf8_run(
                    reinterpret_cast<const std::uint8_t*>(test.bytes.data()), test.bytes.size(), out));
            EXPECT_EQ(test.units, out);
        }
    }

    TEST(Utf8RunTest, IllFormedSequencesStopAtTheRejectedByte)
    {
        struct Case
        {
            std::string bytes;
            // Index of the byte at which decoding stops, which is also the number of bytes
            // accepted before it.
            std::size_t rejected;
        };
        // A byte that cannot start a sequence is rejected itself, as C0 at index 2. After a good
        // lead byte the bad second byte is named, so E0 9F gives 1. A sequence cut short, or one
        // encoding U+FFFE or U+FFFF, is rejected at its lead byte. Control bytes stop a run as
        // well, even the tab, which a document may contain as whitespace.
        const Case cases[] = {
            {"ab\xC0\x80", 2},
            {"\xC1\xBF", 0},
            {"\xE0\x9F\xBF", 1},
            {"\xED\xA0\x80", 1},
            {"\xF0\x8F\xBF\xBF", 1},
            {"\xF4\x90\x80\x80", 1},
            {"\xF5\x80\x80\x80", 0},
            {"\xFF", 0},
            {"a\x80", 1},
            {"\xE2\x82", 0},
            {"\xE2\x28\xA1", 1},
            {"\xEF\xBF\xBE", 0},
            {"\xEF\xBF\xBF", 0},
            {"x\x1F", 1},
            {"\t", 0},
        };
        for (const Case& test : cases)
        {
            Common::WString out;
            EXPECT_EQ(test.rejected,
                Serialization::decode_utf8_run(
                    reinterpret_cast<const std::uint8_t*>(test.bytes.data()), test.bytes.size(), out))
                << test.bytes;
        }
    }
}
