/*
 * Feeds small XML packets, as text and in binary form, to the deserializer and checks what its
 * reads, element moves and peeks give back. Lookups by name spend child positions of the current
 * element, so the order and number of calls in a test matter as much as the names. Failures come
 * as error codes: 0x9C0002 for a lookup or leave that does not match, 0x9C0003 for entering or
 * leaving without a tree, 0x9C0004 for a value that cannot be read. Later tests also check parsing
 * under a comma locale, after the source bytes are freed, and with allocations refused.
 */
#include "serialization/XMLPacketDeserializer.h"

#include "common/ErrorChain.h"
#include "common/MessageCatalogue.h"
#include "serialization/Base64.h"
#include "serialization/XmlPacketReader.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"
#include "support/TraceCapture.h"
#include "support/XmlPackets.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace
{
    using Serialization::Deserializer;
    using Serialization::FieldDescriptor;
    using Serialization::XMLPacketDeserializer;
    using TestSupport::CodeOf;

    // The length is passed explicitly, so packets may hold zero bytes. Callers hand in temporary
    // strings, which works only because the deserializer does not need the bytes after creation.
    std::unique_ptr<XMLPacketDeserializer> Over(const std::string& packet, std::uint64_t version = 0)
    {
        return XMLPacketDeserializer::Create(packet.data(), static_cast<std::uint32_t>(packet.size()), version);
    }

    // Sets nothing but the name. An empty name addresses the current element itself.
    FieldDescriptor F(const char* name) { return FieldDescriptor(name); }

    TEST(XMLPacketDeserializerTest, ReadsByNameInAnyOrderOneChildPositionPerLookup)
    {
        auto d = Over("<x><a>1</a><b>2</b></x>");
        std::uint32_t b = 0;
        std::uint32_t a = 0;
        d->ReadUInt32(F("b"), b).ReadUInt32(F("a"), a);
        EXPECT_EQ(2U, b);
        EXPECT_EQ(1U, a);
        // Both positions are used up, though the child is there.
        EXPECT_EQ(0x9C0002U, CodeOf([&] { d->ReadUInt32(F("a"), a); }));

        // A missing name uses up a position too.
        auto missing = Over("<x><a>1</a><b>2</b></x>");
        EXPECT_EQ(0x9C0002U, CodeOf([&] { missing->ReadUInt32(F("c"), a); }));
        missing->ReadUInt32(F("a"), a);
        // The failed lookup of c took the first position and a took the second, so b is refused
        // although it was not read.
        EXPECT_EQ(0x9C0002U, CodeOf([&] { missing->ReadUInt32(F("b"), b); }));

        // With the flag, only the next unread child is taken.
        auto next = Over("<x><a>1</a><b>2</b></x>");
        // The next child is a, so asking for b fails and still spends that position. The same call
        // then succeeds, because b has become the next child.
        EXPECT_EQ(0x9C0002U, CodeOf([&] { next->ReadUInt32(FieldDescriptor("b", true), b); }));
        next->ReadUInt32(FieldDescriptor("b", true), b);
        EXPECT_EQ(2U, b);
    }

    TEST(XMLPacketDeserializerTest, AnUnnamedReadTakesTheCurrentElementsFirstTextPiece)
    {
        // The child splits the text into the pieces 12 and 34, and the unnamed read returns just
        // the first.
        auto d = Over("<x>12<a>1</a>34</x>");
        std::string text;
        d->ReadString(F(""), text);
        EXPECT_EQ("12", text);
        std::uint32_t value = 0;
        // Entering a child, reading it unnamed and leaving it is the long form of a named read.
        d->EnterElement(F("a")).ReadUInt32(F(""), value).LeaveElement(F("a"));
        EXPECT_EQ(1U, value);
    }

    // Wraps the text in a one-field packet and reads it through the given method. The destination
    // starts as `initial`, so a test can tell a stored zero from a value left alone. The text goes
    // in unescaped and may therefore hold entities.
    template <class T>
    T Read(const std::string& text, Deserializer& (Deserializer::*read)(const FieldDescriptor&, T&), T initial = T())
    {
        auto d = Over("<r><v>" + text + "</v></r>");
        T value = initial;
        ((*d).*read)(F("v"), value);
        return value;
    }

    TEST(XMLPacketDeserializerTest, NumbersReadAsTheCLibraryReadsThem)
    {
        // Narrow targets keep the low bits instead of failing: 300 - 256 = 44.
        EXPECT_EQ(44U, Read<std::uint8_t>("300", &Deserializer::ReadUInt8));
        EXPECT_EQ(65535U, Read<std::uint16_t>("-1", &Deserializer::ReadUInt16));
        EXPECT_EQ(4294967295U, Read<std::uint32_t>("-1", &Deserializer::ReadUInt32));
        // 4294967296 is 2^32, whose low 32 bits are 0. The initial 9 shows that this 0 was really
        // stored.
        EXPECT_EQ(0U, Read<std::uint32_t>("4294967296", &Deserializer::ReadUInt32, 9));
        // Leading space is skipped and parsing stops at the first character that is no digit.
        EXPECT_EQ(7U, Read<std::uint32_t>(" 7x", &Deserializer::ReadUInt32));
        EXPECT_EQ(0U, Read<std::uint32_t>("", &Deserializer::ReadUInt32, 9));
        // Integers are read in base ten, so this one ends at the x, after the leading 0.
        EXPECT_EQ(0U, Read<std::uint32_t>("0x1F", &Deserializer::ReadUInt32, 9));
        // Beyond 64 bits the value stops at the largest one instead of wrapping. The signed read
        // below stops at the smallest in the same way.
        EXPECT_EQ(18446744073709551615U, Read<std::uint64_t>("99999999999999999999", &Deserializer::ReadUInt64));
        EXPECT_EQ(0, Read<std::int32_t>("abc", &Deserializer::ReadInt32, 9));
        EXPECT_EQ(12, Read<std::int32_t>("+12", &Deserializer::ReadInt32));
        EXPECT_EQ(-1, Read<std::int32_t>("4294967295", &Deserializer::ReadInt32));
        // 40000 does not fit 16 signed bits and becomes 40000 - 65536 = -25536.
        EXPECT_EQ(-25536, Read<std::int16_t>("40000", &Deserializer::ReadInt16));
        EXPECT_EQ(-5, Read<std::int16_t>("-5", &Deserializer::ReadInt16));
        EXPECT_EQ(INT64_MIN, Read<std::int64_t>("-99999999999999999999", &Deserializer::ReadInt64));
        EXPECT_EQ(-9000000000, Read<std::int64_t>("-9000000000", &Deserializer::ReadInt64));
        // Numeric text reads as true unless it is 0; words are no numbers.
        EXPECT_FALSE(Read<bool>("true", &Deserializer::ReadBool, true));
        EXPECT_TRUE(Read<bool>("2", &Deserializer::ReadBool));
        EXPECT_TRUE(Read<bool>("1", &Deserializer::ReadBool));
        EXPECT_FALSE(Read<bool>("0", &Deserializer::ReadBool, true));
    }

    TEST(XMLPacketDeserializerTest, DoublesParseOrLeaveTheValue)
    {
        EXPECT_EQ(1.5, Read<double>("1.5", &Deserializer::ReadDouble));
        EXPECT_EQ(-2500.0, Read<double>(" -2.5e3x", &Deserializer::ReadDouble));
        // Unlike the integers, doubles accept hexadecimal: 1 times 2^4 is 16.
        EXPECT_EQ(16.0, Read<double>("0x1p4", &Deserializer::ReadDouble));
        EXPECT_EQ(HUGE_VAL, Read<double>("inf", &Deserializer::ReadDouble));
        // Text without a number leaves the destination as it was, where an integer read would
        // store 0.
        EXPECT_EQ(7.25, Read<double>("abc", &Deserializer::ReadDouble, 7.25));
        EXPECT_EQ(7.25, Read<double>("", &Deserializer::ReadDouble, 7.25));
        // The digits go beyond the precision of a double and must round to the same value as the
        // literal 0.1.
        EXPECT_EQ(0.1, Read<double>("0.1000000000000000055511151231257827", &Deserializer::ReadDouble));
    }

    // A locale whose decimal separator is a comma, built for the test when
    // the system has none.
    class CommaLocale
    {
    public:
        // Tries an installed locale first, then compiles one into a temporary directory and loads
        // it from there. Each early return leaves the locale null, which the user must check
        // through Get().
        CommaLocale() : m_locale(newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0)))
        {
            if (m_locale)
                return;
            // mkdtemp replaces the six X in place, so this must be a writable array and not a
            // pointer to a literal.
            char directory[] = "/tmp/vqa-locale-XXXXXX";
            if (!mkdtemp(directory))
                return;
            // Stored before the command runs, so the destructor removes the directory even if the
            // compilation fails.
            m_directory = directory;
            const std::string command = "localedef -i de_DE -f UTF-8 " + m_directory + "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                return;
            const char* previous = std::getenv("LOCPATH");
            // Copied because the setenv below may invalidate the text that getenv points to.
            const std::string saved = previous ? previous : "";
            // newlocale searches the directories named in LOCPATH. The variable belongs to the
            // whole process, so it is changed only around that one call.
            setenv("LOCPATH", m_directory.c_str(), 1);
            {
#if defined(__SANITIZE_ADDRESS__)
                // The C library keeps the search path of a loaded locale for good.
                __lsan::ScopedDisabler keptByTheLibrary;
#endif
                m_locale = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
            }
            // A variable that was unset is removed again, since an empty one would not be the same
            // state.
            if (previous)
                setenv("LOCPATH", saved.c_str(), 1);
            else
                unsetenv("LOCPATH");
        }

        // The locale must no longer be in use by a thread when this runs, as freeing a current
        // locale is undefined. The test therefore switches back before the object goes out of
        // scope.
        ~CommaLocale()
        {
            if (m_locale)
                freelocale(m_locale);
            if (!m_directory.empty())
                std::system(("rm -rf " + m_directory).c_str());
        }

        // Null when no such locale could be had. Ownership stays with this object.
        locale_t Get() const { return m_locale; }

    private:
        locale_t m_locale;
        // Empty unless a temporary directory was made, which is how the destructor knows whether
        // there is one to delete.
        std::string m_directory;
    };

    TEST(XMLPacketDeserializerTest, DoublesIgnoreTheProcessLocale)
    {
        CommaLocale comma;
        if (!comma.Get())
            GTEST_SKIP() << "no locale with a decimal comma can be made here";
        // Affects the calling thread only and returns the locale to restore.
        const locale_t previous = uselocale(comma.Get());
        // This read is the control. It shows that the comma locale is in force, without which the
        // checks on the deserializer would prove nothing.
        double sscanfValue = 0;
        std::sscanf("1.5", "%lf", &sscanfValue);
        const double read = Read<double>("1.5", &Deserializer::ReadDouble);
        const double comma15 = Read<double>("1,5", &Deserializer::ReadDouble);
        // Restored before the first check, so that a failing one is not reported under the comma
        // locale.
        uselocale(previous);
        // The C library alone would read 1 here.
        EXPECT_EQ(1.0, sscanfValue);
        EXPECT_EQ(1.5, read);
        // The comma ends the number even where the locale would accept it, so 1,5 reads as 1.
        EXPECT_EQ(1.0, comma15);
    }

    TEST(XMLPacketDeserializerTest, TextsAndGuids)
    {
        // Low bytes of the units, not UTF-8.
        EXPECT_EQ("\x5A\x6F\xEB", Read<std::string>("Zo&#xEB;", &Deserializer::ReadString));
        // U+0141 loses its high byte and becomes 0x41, the letter A.
        EXPECT_EQ("\x41", Read<std::string>("&#x141;", &Deserializer::ReadString));
        // The wide read loses nothing: U+1F600 arrives as a surrogate pair, and a character
        // reference and raw UTF-8 bytes give the same kind of unit.
        EXPECT_EQ(u"Zo\u00EB \U0001F600 \u0141",
            Read<Common::WString>("Zo&#xEB; &#x1F600; \xC5\x81", &Deserializer::ReadWideString));

        // Both cases of hexadecimal digits are accepted; printing gives upper case.
        const Common::Guid guid = Read<Common::Guid>("0123abcd-4567-89ab-cdef-0123456789AB", &Deserializer::ReadGuid);
        EXPECT_EQ("0123ABCD-4567-89AB-CDEF-0123456789AB", Common::GuidToString(guid));

        // Text that is no GUID fails and leaves the destination whole.
        const Common::Guid before = guid;
        // One group short, in braces, empty, and no hexadecimal at all. The w after the value lets
        // the test go on reading after the failure.
        for (const char* text : {"0123ABCD-4567-89AB-CDEF", "{0123ABCD-4567-89AB-CDEF-0123456789AB}", "", "xyz"})
        {
            auto d = Over(std::string("<r><v>") + text + "</v><w>1</w></r>");
            Common::Guid value = before;
            EXPECT_EQ(0x9C0004U, CodeOf([&] { d->ReadGuid(F("v"), value); })) << text;
            EXPECT_EQ(before, value) << text;
            // The element was left again.
            std::uint32_t w = 0;
            d->ReadUInt32(F("w"), w);
            EXPECT_EQ(1U, w);
        }
    }

    TEST(XMLPacketDeserializerTest, ByteVectorsAndErrorsAreBase64)
    {
        EXPECT_EQ(std::vector<std::uint8_t>{0x41}, Read<std::vector<std::uint8_t>>("QQ==", &Deserializer::ReadBytes));
        // Empty text is a valid vector of no bytes and replaces the former content.
        EXPECT_EQ(std::vector<std::uint8_t>(), Read<std::vector<std::uint8_t>>("", &Deserializer::ReadBytes, {1, 2}));
        // Whitespace around and inside the text is skipped, so Zm9v and Yg== join to the four
        // bytes of foob.
        EXPECT_EQ((std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}),
            Read<std::vector<std::uint8_t>>(" Zm9v\nYg== ", &Deserializer::ReadBytes));
        std::vector<std::uint8_t> bytes{7};
        // QQ without its padding is refused, and the destination keeps its 7.
        auto d = Over("<r><v>QQ</v></r>");
        EXPECT_EQ(0x9C0004U, CodeOf([&] { d->ReadBytes(F("v"), bytes); }));
        EXPECT_EQ(std::vector<std::uint8_t>{7}, bytes);

        // The chain is written to bytes, encoded, read back through a packet and compared link by
        // link. The inner message starts as narrow text and comes back wide.
        Common::Error chain(0x1234, 0x9C0003, u"outer");
        chain.SetSubError(Common::Error(0x5678, 0x40002, "inner"));
        std::uint32_t length = 0;
        // The caller owns the array that is returned, and its size comes back through `length`.
        std::unique_ptr<std::uint8_t[]> written(Common::WriteErrorChain(chain, length));
        const Common::Error read =
            Read<Common::Error>(Serialization::EncodeBase64(written.get(), length), &Deserializer::ReadError);
        EXPECT_EQ(0x9C0003U, read.GetCode());
        EXPECT_EQ(0x1234U, read.GetLineTag());
        EXPECT_EQ(u"outer", Common::WString(read.GetMessage()));
        EXPECT_EQ(0x40002U, read.GetSubError().GetCode());
        EXPECT_EQ(u"inner", Common::WString(read.GetSubError().GetMessage()));

        // The empty error's form replaces what the destination held.
        std::unique_ptr<std::uint8_t[]> empty(Common::WriteErrorChain(Common::Error(), length));
        EXPECT_TRUE(
            Read<Common::Error>(Serialization::EncodeBase64(empty.get(), length), &Deserializer::ReadError, chain)
                .IsEmpty());

        // The exclamation mark is not in the Base64 alphabet. The read must fail before it touches
        // the destination, which still holds the chain.
        Common::Error kept = chain;
        auto bad = Over("<r><v>!</v></r>");
        EXPECT_EQ(0x9C0004U, CodeOf([&] { bad->ReadError(F("v"), kept); }));
        EXPECT_EQ(0x9C0003U, kept.GetCode());
    }

    TEST(XMLPacketDeserializerTest, ElementsInheritOrSetTheirVersion)
    {
        // The deserializer starts at version 5, given by the caller. Element e sets 3 and c
        // inherits it, while the values 0 and abc count as no version and leave 5 in force.
        auto d = Over("<r version='9'><e version='3'><c/></e><z version='0'><y version='abc'/></z><n/></r>", 5);
        // The root's own attribute is not read.
        EXPECT_EQ(5U, d->GetVersion());
        d->EnterElement(F("e"));
        EXPECT_EQ(3U, d->GetVersion());
        d->EnterElement(F("c"));
        EXPECT_EQ(3U, d->GetVersion());
        // Leaving e brings back the version of the root.
        d->LeaveElement(F("c")).LeaveElement(F("e"));
        EXPECT_EQ(5U, d->GetVersion());
        d->EnterElement(F("z"));
        EXPECT_EQ(5U, d->GetVersion());
        d->EnterElement(F("y"));
        EXPECT_EQ(5U, d->GetVersion());
        d->LeaveElement(F("y")).LeaveElement(F("z")).EnterElement(F("n"));
        EXPECT_EQ(5U, d->GetVersion());
    }

    TEST(XMLPacketDeserializerTest, LeavingChecksTheElementAndChangesNothingWhenRefused)
    {
        auto d = Over("<r><e><a>1</a><b>2</b></e></r>", 4);
        d->EnterElement(F("e"));
        FieldDescriptor withTraits("e");
        withTraits.fieldTraits = boost::make_shared<Serialization::MetaInfoTraits>();
        // The name of the parent, the name of a child not entered, and the right name with traits
        // that the entering descriptor lacked. None of them matches the current element.
        for (const FieldDescriptor& wrong : {F("r"), F("a"), withTraits})
            EXPECT_EQ(0x9C0002U, CodeOf([&] { d->LeaveElement(wrong); })) << wrong.name;
        // Version and flag are not compared.
        FieldDescriptor versioned("e", true);
        versioned.version = 8;
        std::uint32_t a = 0;
        // The read works after three refused leaves, so they moved neither the current element nor
        // its child position.
        d->ReadUInt32(F("a"), a).LeaveElement(versioned);
        EXPECT_EQ(1U, a);

        // The root cannot be left, and a refused leave keeps it current.
        EXPECT_EQ(0x9C0002U, CodeOf([&] { d->LeaveElement(F("r")); }));
        EXPECT_EQ(4U, d->GetVersion());
        // The only child position of the root went to the first entry of e. The refused leave did
        // not give it back.
        EXPECT_EQ(0x9C0002U, CodeOf([&] { d->EnterElement(F("e")); }));
        EXPECT_EQ("", d->PeekNextElement().name);

        // An unnamed descriptor enters and leaves nothing.
        d->EnterElement(F("")).LeaveElement(F(""));
    }

    TEST(XMLPacketDeserializerTest, PeekShowsTheNextUnreadChildOnly)
    {
        auto d = Over("<r><a/><b>x</b></r>");
        FieldDescriptor next = d->PeekNextElement();
        EXPECT_EQ("a", next.name);
        EXPECT_EQ(0U, next.version);
        EXPECT_FALSE(next.typeTraits);
        EXPECT_FALSE(next.fieldTraits);
        EXPECT_FALSE(next.atNextOnly);
        // Peeking spends no position, so it can be repeated with the same result.
        EXPECT_EQ("a", d->PeekNextElement().name);
        std::string b;
        // Finding b spends the position of a. The peek that follows still shows b although it was
        // just read, and b can be read a second time.
        d->ReadString(F("b"), b);
        EXPECT_EQ("b", d->PeekNextElement().name);
        d->ReadString(F("b"), b);
        EXPECT_EQ("", d->PeekNextElement().name);

        EXPECT_EQ("", Over("<r/>")->PeekNextElement().name);
        // Not even the name of the base interface is answered with a pointer here.
        EXPECT_EQ(nullptr, d->Cast(typeid(Deserializer*).name()));
    }

    TEST(XMLPacketDeserializerTest, APacketThatDoesNotParseIsEmpty)
    {
        // An unclosed element, no bytes, and short or unknown binary input. Creation succeeds for
        // them, and the failure appears only at the first use. The strings holding zero bytes
        // state their length, since a plain literal would end at the first zero.
        for (const std::string& packet : {std::string("<r><a>1</a>"), std::string(), std::string("BXML\x02\x00\x00", 7),
                 std::string("BXML\x03\x00", 6), std::string("\x00\x01\x02", 3)})
        {
            auto d = Over(packet);
            std::uint32_t value = 0;
            EXPECT_EQ(0x9C0004U, CodeOf([&] { d->ReadUInt32(F("a"), value); }));
            EXPECT_EQ(0x9C0004U, CodeOf([&] { d->ReadUInt32(F(""), value); }));
            EXPECT_EQ(0x9C0003U, CodeOf([&] { d->EnterElement(F("a")); }));
            EXPECT_EQ(0x9C0003U, CodeOf([&] { d->LeaveElement(F("a")); }));
            EXPECT_EQ(0x9C0002U, CodeOf([&] { d->GetVersion(); }));
            EXPECT_EQ("", d->PeekNextElement().name);
        }
        // A null pointer is handled like an empty packet, even with a length of 10.
        EXPECT_EQ(0x9C0004U, CodeOf([] {
            auto d = XMLPacketDeserializer::Create(nullptr, 10, 1);
            bool value = false;
            d->ReadBool(F("a"), value);
        }));
    }

    // Pairs the codes with their messages: a child that is not there, entering without a tree, and
    // reading without a tree. FAIL() after each call catches the case where nothing is thrown.
    TEST(XMLPacketDeserializerTest, ErrorsCarryTheirTexts)
    {
        auto d = Over("<r><a>1</a></r>");
        try
        {
            d->EnterElement(F("b"));
            FAIL();
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(Common::GetMessageText(Common::Msg::DeserializerMetaInfoIncompatible), error.GetMessage());
        }
        auto empty = Over("");
        try
        {
            empty->EnterElement(F("b"));
            FAIL();
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(Common::GetMessageText(Common::Msg::DeserializerMetaInfoNotFound), error.GetMessage());
        }
        try
        {
            std::string value;
            empty->ReadString(F("b"), value);
            FAIL();
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(u"SERIALIZER_ERROR_NO_DATA", Common::WString(error.GetMessage()));
        }
    }

    // A named read enters the child, takes its text and leaves it. Since the value is already
    // stored when the leave fails, the caller gets it, and the error goes to the trace.
    TEST(XMLPacketDeserializerTest, AFailedLeaveInsideAReadIsTracedAndTheReadSucceeds)
    {
        TestSupport::TraceCapture capture(true);
        // The level is shared state, so it is raised to the 4 of the expected trace and put back
        // before the checks, some of which may end the test early.
        const std::int32_t previousLevel = Common::GetTraceLevel();
        Common::SetTraceLevel(4);
        auto d = Over("<r><a>5<b>6</b></a></r>");
        FieldDescriptor withTraits("a");
        // The traits do not hinder finding the child, but the leave compares them with the entered
        // element and refuses.
        withTraits.typeTraits = boost::make_shared<Serialization::MetaInfoTraits>();
        std::uint32_t value = 0;
        d->ReadUInt32(withTraits, value);
        Common::SetTraceLevel(previousLevel);
        EXPECT_EQ(5U, value);
        const auto traces = capture.Take();
        ASSERT_EQ(1U, traces.size());
        EXPECT_EQ(4, traces[0].level);
        EXPECT_EQ(0x9C0002U, traces[0].error.GetCode());
        // The element stays entered.
        EXPECT_EQ("b", d->PeekNextElement().name);
    }

    TEST(XMLPacketDeserializerTest, TheBytesMayGoOnceCreated)
    {
        std::unique_ptr<char[]> bytes(new char[32]);
        const std::string packet = "<r><a>17</a></r>";
        // Only the 16 bytes of the packet are copied, with no terminator, so the parser must go by
        // the length.
        std::memcpy(bytes.get(), packet.data(), packet.size());
        auto d = XMLPacketDeserializer::Create(bytes.get(), static_cast<std::uint32_t>(packet.size()), 0);
        // Freed before the first read, so a deserializer still pointing into the buffer would
        // touch released memory.
        bytes.reset();
        std::uint32_t value = 0;
        d->ReadUInt32(F("a"), value);
        EXPECT_EQ(17U, value);
    }

    TEST(XMLPacketDeserializerTest, BinaryPacketsReadLikeTheirText)
    {
        const std::string text = "<r><s version='2'>t &#x1F600;</s><n>-3</n><o><p>QUJD</p></o></r>";
        // The text is parsed first and its tree is the source of the binary packets, so both forms
        // hold the same content.
        Serialization::buf_ifile<char> file(text.data(), static_cast<std::uint32_t>(text.size()));
        Serialization::xml_document tree;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        ASSERT_TRUE(Serialization::parse_xml_packet(tree, file, line, column));
        for (std::uint8_t layout : {1, 2})
        {
            // The version 1 given here yields to the attribute on s, which must survive the binary
            // form.
            auto d = Over(TestSupport::BinaryXmlWriter(layout).Element(*tree).Bytes(), 1);
            Common::WString s;
            std::int16_t n = 0;
            std::vector<std::uint8_t> p;
            d->EnterElement(F("s"));
            EXPECT_EQ(2U, d->GetVersion());
            d->ReadWideString(F(""), s).LeaveElement(F("s"));
            d->ReadInt16(F("n"), n).EnterElement(F("o")).ReadBytes(F("p"), p).LeaveElement(F("o"));
            EXPECT_EQ(u"t \U0001F600", s);
            EXPECT_EQ(-3, n);
            EXPECT_EQ((std::vector<std::uint8_t>{'A', 'B', 'C'}), p);
        }
    }

    // The outcome of one run under refused allocations. Code 0 together with a nonzero count means
    // that the call coped with the failure.
    struct Injected
    {
        std::uint32_t code; // of the Common::Error thrown, 1 for std::bad_alloc
        std::size_t failures; // allocations refused
    };

    // Runs `call` with every allocation after the first `skip` refused.
    Injected RunInjected(std::size_t skip, const std::function<void()>& call)
    {
        // `call` was built by the caller before the injector exists, so its own allocation is not
        // among those counted or refused. Other exception types pass through and fail the test.
        Injected injected = {0, 0};
        TestSupport::AllocationFailureInjector injector(skip);
        try
        {
            call();
        }
        catch (const Common::Error& error)
        {
            injected.code = error.GetCode();
        }
        catch (const std::bad_alloc&)
        {
            injected.code = 1;
        }
        injected.failures = injector.GetFailures();
        return injected;
    }

    // Whatever allocation fails while a packet is parsed, the caller gets
    // the out-of-memory error and no partial tree, never std::bad_alloc.
    TEST(XMLPacketDeserializerTest, RunningOutOfMemoryWhileParsingIsTheOutOfMemoryError)
    {
        // Attributes, an entity, CDATA and nested elements, so that the refusals hit different
        // parts of the parser.
        const std::string text = "<r a='1' b='2'><s>t &amp; u</s><n><![CDATA[x]]></n><o><p>QUJD</p></o></r>";
        Serialization::xml_document tree;
        {
            Serialization::buf_ifile<char> file(text.data(), static_cast<std::uint32_t>(text.size()));
            std::uint32_t line = 0;
            std::uint32_t column = 0;
            ASSERT_TRUE(Serialization::parse_xml_packet(tree, file, line, column));
        }
        // Described before any injection, to serve as the reference for the trees parsed later.
        const std::string expected = TestSupport::DescribeXmlTree(tree.get());
        const std::pair<const char*, std::string> packets[] = {
            {"text", text},
            {"binary, old layout", TestSupport::BinaryXmlWriter(1).Element(*tree).Bytes()},
            {"binary, new layout", TestSupport::BinaryXmlWriter(2).Element(*tree).Bytes()},
        };
        for (const auto& packet : packets)
        {
            const std::string& bytes = packet.second;
            // Refuses from the first allocation on, then from the second, and so on, until a run
            // needs none of the refused ones. That run ends the loop, so the test need not know
            // how many allocations a parse makes.
            for (std::size_t skip = 0;; ++skip)
            {
                // Built anew in each round, because a parse consumes its file and fills its
                // document. Both are made outside the injected call.
                Serialization::buf_ifile<char> file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                Serialization::xml_document document;
                std::uint32_t line = 0;
                std::uint32_t column = 0;
                bool parsed = false;
                const Injected injected =
                    RunInjected(skip, [&] { parsed = Serialization::parse_xml_packet(document, file, line, column); });
                if (injected.failures == 0)
                {
                    EXPECT_TRUE(parsed) << packet.first;
                    EXPECT_EQ(expected, TestSupport::DescribeXmlTree(document.get())) << packet.first;
                    break;
                }
                // Giving back spare room may fail harmlessly; any other
                // failure is the out-of-memory error with nothing kept.
                if (injected.code == 0)
                {
                    EXPECT_TRUE(parsed) << packet.first << ", skip " << skip;
                    EXPECT_EQ(expected, TestSupport::DescribeXmlTree(document.get()))
                        << packet.first << ", skip " << skip;
                }
                else
                {
                    ASSERT_EQ(Common::kOutOfMemoryCode, injected.code) << packet.first << ", skip " << skip;
                    EXPECT_EQ(nullptr, document.get()) << packet.first << ", skip " << skip;
                }
                // Stops the loop if a parse keeps meeting refusals without end.
                ASSERT_LT(skip, 10000U);
            }
            // The same sweep through the creation of a deserializer. Here a refusal has to surface
            // as the out-of-memory code, without the exception made above for giving back room.
            for (std::size_t skip = 0;; ++skip)
            {
                std::unique_ptr<XMLPacketDeserializer> d;
                const Injected injected = RunInjected(skip, [&] { d = Over(bytes); });
                if (injected.failures == 0)
                {
                    // The successful last run must also give a deserializer that can be read.
                    std::string s;
                    d->ReadString(F("s"), s);
                    EXPECT_EQ("t & u", s) << packet.first;
                    break;
                }
                ASSERT_EQ(Common::kOutOfMemoryCode, injected.code) << packet.first << ", skip " << skip;
                ASSERT_LT(skip, 10000U);
            }
        }
    }
}
