/*
 * Checks the byte form of an error chain, from writing through reading, along with the
 * DynamicBuffer that grows as bytes are appended. Small helpers write a chain to bytes, read it
 * back, or put records together by hand so that malformed input can be tried. The written form is
 * a format byte followed by the records from the head along the sub-error links; each record holds
 * a code, a line tag, a message and named parameters. The tests cover round trips, exact bytes,
 * cut or malformed input, and allocation failures at successive points.
 */
#include "common/Buffer.h"
#include "common/ErrorChain.h"
#include "common/ErrorParameters.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using Common::Error;
using Common::WString;

namespace
{
    // Three names but two types: $module gets its value without the caller passing one, so callers
    // supply the first two parameters in this order.
    const Common::ParameterLayout kFileLayout =
        Common::MakeParameterLayout("token,dltoken,$module", Common::ParameterType::Wide, Common::ParameterType::Ansi);

    // Head with 16-bit and 8-bit parameters, then a number parameter, then a
    // plain 8-bit message.
    Error MakeChain()
    {
        // The texts mix Cyrillic letters with an emoji outside the 16-bit range, so the conversion
        // to UTF-8 and back has to handle surrogate pairs.
        Error head = Common::MakeParameterError(kFileLayout, 0x1122334455667788ULL, 0x40011, u"Нет файла {0} 😀",
            {Common::WideParameter(u"/tmp/файл😀.so"), Common::AnsiParameter("not found")});
        Error middle = Common::MakeTraceLevelError(0xFFFFFFFF00000001ULL, 0xFA000C, u"POR: merge", 0x123456789ULL);
        // The chain is linked from its tail: the middle gets its sub-error before it is attached
        // to the head.
        middle.SetSubError(Error(7, 0x17, "plain"));
        head.SetSubError(middle);
        return head;
    }

    // WriteErrorChain returns an array that the caller must release with delete[]. The unique_ptr
    // does so even if building the vector throws.
    std::vector<std::uint8_t> Write(const Error& error)
    {
        std::uint32_t length = 0;
        std::unique_ptr<std::uint8_t[]> bytes(Common::WriteErrorChain(error, length));
        return std::vector<std::uint8_t>(bytes.get(), bytes.get() + length);
    }

    // The target starts out as a filled error, so an empty result proves that reading cleared the
    // old contents and did not merely leave the target alone.
    Error Read(const std::vector<std::uint8_t>& bytes, std::size_t length)
    {
        Error out(1, 2, "stale");
        Common::ReadErrorChain(out, bytes.data(), static_cast<std::uint32_t>(length));
        return out;
    }

    Error Read(const std::vector<std::uint8_t>& bytes) { return Read(bytes, bytes.size()); }

    // Counts the records from the head down. The error is taken by value, so walking along the
    // chain leaves the caller's variable as it was.
    std::size_t Depth(Error error)
    {
        std::size_t depth = 0;
        for (; !error.IsEmpty(); error = error.GetSubError())
            ++depth;
        return depth;
    }

    // Takes a std::string because the pieces contain NUL bytes, which a plain C string would end
    // at. Callers pass the length explicitly for the same reason.
    void Append(std::vector<std::uint8_t>& bytes, const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
    }

    // One record by hand: code, line tag, message, then `rest` as written.
    std::vector<std::uint8_t> Record(std::uint32_t code, const std::string& message, const std::string& rest)
    {
        std::vector<std::uint8_t> bytes;
        // Lowest byte first, whatever the byte order of the machine: code 0x10 becomes 10 00 00
        // 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(code >> (8 * i)));
        // Eight filler bytes stand in the place of the line tag, which the tests using these
        // records do not look at.
        bytes.insert(bytes.end(), 8, 0xAB);
        Append(bytes, message);
        bytes.push_back(0);
        Append(bytes, rest);
        return bytes;
    }

    // The format byte comes once, in front of the first record, and is not repeated for the
    // following ones.
    std::vector<std::uint8_t> Chain(std::initializer_list<std::vector<std::uint8_t>> records)
    {
        std::vector<std::uint8_t> bytes(1, Common::kErrorChainFormat);
        for (const auto& record : records)
            bytes.insert(bytes.end(), record.begin(), record.end());
        return bytes;
    }

    // An empty name, that is a lone NUL, ends the parameter list. The count is given because a
    // string built from the literal "\0" would be empty.
    const std::string kEnd(1, '\0');
}

TEST(ErrorChain, RoundTripKeepsEveryRecordAndParameter)
{
    const Error original = MakeChain();
    const Error copy = Read(Write(original));
    ASSERT_EQ(3U, Depth(copy));
    Error a = original, b = copy;
    // Both chains are walked in step. The depth was asserted first, so the copy cannot run out
    // before the original.
    for (; !a.IsEmpty(); a = a.GetSubError(), b = b.GetSubError())
    {
        // The copy must have records of its own, not share those of the original.
        EXPECT_NE(a.GetRecord(), b.GetRecord());
        EXPECT_EQ(a.GetCode(), b.GetCode());
        EXPECT_EQ(a.GetLineTag(), b.GetLineTag());
        EXPECT_EQ(a.GetMessage(), b.GetMessage());
        EXPECT_STREQ(a.GetParameterNames(), b.GetParameterNames());
        EXPECT_STREQ(Common::kModuleName, b.GetAnsiParameter("$module"));
    }
    ASSERT_NE(nullptr, copy.GetWideParameter("token"));
    EXPECT_EQ(WString(u"/tmp/файл😀.so"), WString(copy.GetWideParameter("token")));
    EXPECT_STREQ("not found", copy.GetAnsiParameter("dltoken"));
    // A parameter answers only to its own type: asking for the 16-bit token as 8-bit text gives
    // null, and as a number gives 0.
    EXPECT_EQ(nullptr, copy.GetAnsiParameter("token"));
    EXPECT_EQ(0U, copy.GetNumberParameter("token"));
    EXPECT_EQ(0x123456789ULL, copy.GetSubError().GetNumberParameter("TraceLevel"));
    // This message was given as 8-bit text but is handed out as 16-bit text like the others.
    EXPECT_EQ(WString(u"plain"), copy.GetSubError().GetSubError().GetMessage());

    // What was read back writes the same bytes again.
    EXPECT_EQ(Write(original), Write(copy));
}

// 16-bit parameter texts stay 2-byte aligned in the record whatever 8-bit
// texts come before them, so reading them is a plain 16-bit load.
TEST(ErrorChain, MixedParameterLayoutsRoundTrip)
{
    using Common::ParameterType;
    static const Common::ParameterLayout kAnsiThenWide =
        Common::MakeParameterLayout("file,path,$module", ParameterType::Ansi, ParameterType::Wide);
    static const Common::ParameterLayout kWideAnsiNumber = Common::MakeParameterLayout(
        "path,file,count,$module", ParameterType::Wide, ParameterType::Ansi, ParameterType::Number);
    static const Common::ParameterLayout kAlternating = Common::MakeParameterLayout(
        "a,w,b,v,$module", ParameterType::Ansi, ParameterType::Wide, ParameterType::Ansi, ParameterType::Wide);

    // With its NUL, "ab" takes 3 bytes and would leave the following 16-bit text at an odd offset,
    // while "abc" takes 4. The last row needs the alignment again after a second 8-bit text, and
    // also has a null message.
    const struct
    {
        const char* what;
        Error error;
    } cases[] = {
        {"8-bit of odd length, then 16-bit",
            Common::MakeParameterError(
                kAnsiThenWide, 1, 0x40011, u"msg", {Common::AnsiParameter("ab"), Common::WideParameter(u"путь😀")})},
        {"8-bit of even length, then 16-bit",
            Common::MakeParameterError(
                kAnsiThenWide, 2, 0x40011, u"msg", {Common::AnsiParameter("abc"), Common::WideParameter(u"путь")})},
        {"16-bit, then 8-bit, then number",
            Common::MakeParameterError(kWideAnsiNumber, 3, 0x40011, u"m",
                {Common::WideParameter(u"путь"), Common::AnsiParameter("ab"),
                    Common::NumberParameter(0x1122334455ULL)})},
        {"8-bit and 16-bit by turns",
            Common::MakeParameterError(kAlternating, 4, 0x40011, nullptr,
                {Common::AnsiParameter("x"), Common::WideParameter(u"ж"), Common::AnsiParameter("yz0"),
                    Common::WideParameter(u"жж")})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Error& original = c.error;
        const Error copy = Read(Write(original));
        ASSERT_EQ(1U, Depth(copy));
        EXPECT_STREQ(original.GetParameterNames(), copy.GetParameterNames());
        // Each name is asked of each case. Where a case lacks the name, original and copy must
        // both say so.
        for (const char* name : {"file", "path", "count", "a", "w", "b", "v"})
        {
            SCOPED_TRACE(name);
            for (const Error* e : {&original, &copy})
            {
                const Common::WChar* wide = e->GetWideParameter(name);
                // A missing text is a null pointer, whose remainder is 0, so it passes without a
                // separate test.
                EXPECT_EQ(0U, reinterpret_cast<std::uintptr_t>(wide) % alignof(Common::WChar));
            }
            const Common::WChar* wide = original.GetWideParameter(name);
            const Common::WChar* wideCopy = copy.GetWideParameter(name);
            ASSERT_EQ(wide == nullptr, wideCopy == nullptr);
            if (wide)
            {
                EXPECT_EQ(WString(wide), WString(wideCopy));
            }
            const char* ansi = original.GetAnsiParameter(name);
            const char* ansiCopy = copy.GetAnsiParameter(name);
            ASSERT_EQ(ansi == nullptr, ansiCopy == nullptr);
            if (ansi)
            {
                EXPECT_STREQ(ansi, ansiCopy);
            }
            EXPECT_EQ(original.GetNumberParameter(name), copy.GetNumberParameter(name));
        }
        EXPECT_EQ(original.GetMessage(), copy.GetMessage());
        EXPECT_EQ(Write(original), Write(copy));
    }
    // The loop compares the copy with the original alone. These literals make sure that the
    // original itself held the right values.
    EXPECT_EQ(WString(u"путь😀"), WString(cases[0].error.GetWideParameter("path")));
    EXPECT_STREQ("ab", cases[2].error.GetAnsiParameter("file"));
    EXPECT_EQ(0x1122334455ULL, cases[2].error.GetNumberParameter("count"));
    EXPECT_EQ(WString(u"жж"), WString(cases[3].error.GetWideParameter("v")));
}

TEST(ErrorChain, EmptyErrorIsTheFormatByteAlone)
{
    const std::vector<std::uint8_t> bytes = Write(Error());
    EXPECT_EQ(std::vector<std::uint8_t>(1, Common::kErrorChainFormat), bytes);
    EXPECT_TRUE(Read(bytes).IsEmpty());
}

TEST(ErrorChain, WrittenLayoutOfOneRecord)
{
    const std::vector<std::uint8_t> bytes = Write(Error(0x0807060504030201ULL, 0x40002, u"é"));
    // The format byte, then code 0x40002 and the line tag with their lowest bytes first, then the
    // message as UTF-8 with its NUL.
    std::vector<std::uint8_t> expected = {0x01, 0x02, 0x00, 0x04, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xC3, 0xA9, 0};
    Append(expected, std::string("$module\0A", 9));
    Append(expected, Common::kModuleName);
    // The first NUL ends the module text; the second is the empty name that ends the parameters.
    expected.push_back(0);
    expected.push_back(0);
    EXPECT_EQ(expected, bytes);
}

// 'N' is eight bytes little-endian, 'W' is UTF-8 with its NUL, and the
// records follow one another along the sub-error links.
TEST(ErrorChain, WrittenLayoutOfNumberAndWideParameters)
{
    Error head = Common::MakeParameterError(
        kFileLayout, 9, 0x40011, u"", {Common::WideParameter(u"\u0416\U0001F600"), Common::AnsiParameter("q")});
    head.SetSubError(Common::MakeTraceLevelError(0x0102030405060708ULL, 0xFA0001, u"m", 0x1122334455667788ULL));

    // The tag and value of $module, which are the same in both records.
    std::vector<std::uint8_t> module(1, 'A');
    Append(module, Common::kModuleName);
    module.push_back(0);
    // After the format byte and code 0x40011 come the line tag 9 in eight bytes and one more NUL
    // for the empty message.
    std::vector<std::uint8_t> expected = {0x01, 0x11, 0x00, 0x04, 0x00, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    // U+0416 becomes D0 96, and the surrogate pair of U+1F600 becomes the single four-byte
    // sequence F0 9F 98 80. Encoding each half of the pair separately would give six bytes.
    Append(expected, std::string("token\0W\xD0\x96\xF0\x9F\x98\x80\0dltoken\0Aq\0$module\0", 33));
    expected.insert(expected.end(), module.begin(), module.end());
    expected.push_back(0);
    // The second record begins directly with its code, FA0001 written as 01 00 FA 00.
    const std::vector<std::uint8_t> second = {0x01, 0x00, 0xFA, 0x00, 8, 7, 6, 5, 4, 3, 2, 1, 'm', 0};
    expected.insert(expected.end(), second.begin(), second.end());
    Append(expected, std::string("TraceLevel\0N\x88\x77\x66\x55\x44\x33\x22\x11$module\0", 28));
    expected.insert(expected.end(), module.begin(), module.end());
    expected.push_back(0);
    EXPECT_EQ(expected, Write(head));
}

TEST(ErrorChain, UnreadableStartsGiveTheEmptyError)
{
    std::vector<std::uint8_t> valid = Write(MakeChain());
    std::vector<std::uint8_t> otherFormat = valid;
    otherFormat[0] = 0x02;
    std::vector<std::uint8_t> zeroCode = valid;
    // Bytes 1 to 4, right behind the format byte, are the code of the head record.
    std::memset(&zeroCode[1], 0, 4);
    EXPECT_TRUE(Read(otherFormat).IsEmpty());
    EXPECT_TRUE(Read(zeroCode).IsEmpty());
    EXPECT_TRUE(Read(valid, 0).IsEmpty());
    // The format byte, code and line tag take 1 + 4 + 8 = 13 bytes, so 12 is one short of a
    // record's fixed part.
    EXPECT_TRUE(Read(valid, 12).IsEmpty());
    Error out(1, 2);
    // A null pointer gives the empty error even with a non-zero length, and the filled target must
    // be cleared here too.
    Common::ReadErrorChain(out, nullptr, 10);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(ErrorChain, TruncatedInputKeepsTheCompleteRecords)
{
    const Error chain = MakeChain();
    const std::vector<std::uint8_t> bytes = Write(chain);
    // The form of a chain starts with the form of its head record.
    std::uint32_t firstLength = 0;
    // Cutting the link in this copy must leave the original chain whole, since its sub-error is
    // read a few lines below.
    Error head = chain;
    head.SetSubError(Error());
    // The length is all that is wanted, so the returned array is released at once.
    delete[] Common::WriteErrorChain(head, firstLength);
    Error firstTwo = chain;
    Error second = chain.GetSubError();
    second.SetSubError(Error());
    firstTwo.SetSubError(second);
    std::uint32_t twoLength = 0;
    delete[] Common::WriteErrorChain(firstTwo, twoLength);

    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
    {
        // A copy of exactly `cut` bytes, so that reading past it is caught.
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + cut);
        // A record counts from the moment its last byte is present. One byte short of firstLength
        // gives 0 records, firstLength itself gives 1, and all 3 need the full input.
        const std::size_t expected = cut == bytes.size() ? 3 : cut >= twoLength ? 2 : cut >= firstLength ? 1 : 0;
        EXPECT_EQ(expected, Depth(Read(prefix))) << cut;
    }
}

TEST(ErrorChain, MalformedRecordEndsTheChain)
{
    // The parameter n holds the bytes ABCDEFGH, which makes it easy to see later that the good
    // record was read intact.
    const auto good = Record(0x10, "first", std::string("n\0NABCDEFGH", 11) + kEnd);
    // Cases that could run on into later bytes come last in the input; the
    // others are followed by a good record, which must not be read either.
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> second;
        bool followed;
    };
    // Each second record has a code that is not zero, so it is the defect named in its row that
    // ends the chain. In "number cut short" four of the eight bytes are there; a record behind it
    // would supply the other four and hide the defect.
    const Case cases[] = {
        {"unknown tag", Record(0x20, "second", std::string("p\0X1\0\0", 6)), true},
        {"name with a comma", Record(0x20, "second", std::string("a,b\0Ax\0\0", 8)), true},
        // A repeated name would answer with the first value alone.
        {"repeated name", Record(0x20, "second", std::string("p\0Ax\0p\0N12345678\0", 17)), true},
        {"name repeated later", Record(0x20, "second", std::string("p\0Ax\0q\0Ay\0p\0Az\0\0", 16)), true},
        {"invalid UTF-8 message", Record(0x20, "\xC3(", kEnd), true},
        {"invalid UTF-8 parameter", Record(0x20, "ok", std::string("w\0W\xFF\0\0", 6)), true},
        {"number cut short", Record(0x20, "ok", std::string("n\0N1234", 7)), false},
        {"text without terminator", Record(0x20, "ok", std::string("a\0Aabc", 6)), false},
        {"tag missing", Record(0x20, "ok", std::string("a\0", 2)), false},
        {"name without terminator", Record(0x20, "ok", "name"), false},
        {"no end of parameters", Record(0x20, "ok", std::string("a\0Ax\0", 5)), false},
        {"message without terminator", {0x20, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 'a', 'b'}, false},
    };
    for (const Case& c : cases)
    {
        // With a good record at the end, a reader that skipped the bad one and went on would show
        // a depth of 2 instead of 1.
        const Error read = Read(c.followed ? Chain({good, c.second, good}) : Chain({good, c.second}));
        ASSERT_EQ(1U, Depth(read)) << c.what;
        EXPECT_EQ(0x10U, read.GetCode()) << c.what;
        // The first byte, 'A' or 0x41, is the lowest one, hence the value reads backwards as 48 47
        // down to 41.
        EXPECT_EQ(0x4847464544434241ULL, read.GetNumberParameter("n")) << c.what;
        EXPECT_EQ(WString(u"first"), read.GetMessage()) << c.what;
    }

    // A zero code ends the chain as well; the bytes after it are not read.
    EXPECT_EQ(2U, Depth(Read(Chain({good, good, Record(0, "x", "garbage")}))));
    // So do fewer than twelve bytes.
    std::vector<std::uint8_t> tail = Chain({good});
    // Eleven bytes of 0x33 would give a code that is not zero, so it is the missing twelfth byte
    // that ends the chain here and not the zero-code rule.
    tail.insert(tail.end(), 11, 0x33);
    EXPECT_EQ(1U, Depth(Read(tail)));
}

TEST(ErrorChain, ReadParametersAnswerByNameAndTag)
{
    // The number is passed as eight separate bytes with the 1 first, and kEnd closes the parameter
    // list.
    const Error read = Read(Chain({Record(
        0x30, "", std::string("a\0Atext\0w\0W\xD0\x96\0n\0N", 17) + std::string("\x01\0\0\0\0\0\0\0", 8) + kEnd)}));
    ASSERT_FALSE(read.IsEmpty());
    EXPECT_STREQ("a,w,n", read.GetParameterNames());
    EXPECT_STREQ("text", read.GetAnsiParameter("a"));
    EXPECT_EQ(WString(u"Ж"), WString(read.GetWideParameter("w")));
    EXPECT_EQ(1U, read.GetNumberParameter("n"));
    // The wrong type gives null or 0 even though the name exists.
    EXPECT_EQ(nullptr, read.GetWideParameter("a"));
    EXPECT_EQ(nullptr, read.GetAnsiParameter("w"));
    EXPECT_EQ(0U, read.GetNumberParameter("a"));
    // Reading adds no $module of its own: a name that the bytes do not hold stays unknown.
    EXPECT_EQ(nullptr, read.GetAnsiParameter("$module"));
    EXPECT_TRUE(read.GetMessage().empty());
}

TEST(ErrorChain, OutOfMemoryNeverWritesSuccess)
{
    const Error chain = MakeChain();
    const std::vector<std::uint8_t> expected = Write(chain);
    // Each round lets one more allocation through before the failure, so the failure moves step by
    // step through the whole write. The loop ends with the first round in which nothing failed.
    for (std::size_t skip = 0;; ++skip)
    {
        std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        bool failed = false;
        std::size_t failures = 0;
        {
            // The injector lives in this inner block so that the checks below, which allocate
            // themselves, run with normal memory. Its count has to be fetched before the block
            // ends.
            TestSupport::AllocationFailureInjector injector(skip, 1);
            try
            {
                bytes = Common::WriteErrorChain(chain, length);
            }
            catch (const std::bad_alloc&)
            {
                failed = true;
            }
            failures = injector.GetFailures();
        }
        // Either the whole chain or an exception, never a shorter form.
        if (!failed)
        {
            EXPECT_EQ(expected, std::vector<std::uint8_t>(bytes, bytes + length)) << skip;
            delete[] bytes;
        }
        if (failures == 0)
            break;
        // A failed allocation must surface as bad_alloc; a write that swallowed it could pass off
        // a shorter form as complete.
        EXPECT_TRUE(failed) << skip;
        // A bound on the rounds, so that a write that kept failing could not loop for ever.
        ASSERT_LT(skip, 1000U);
    }
}

TEST(ErrorChain, OutOfMemoryWhileReadingKeepsWhatWasBuilt)
{
    const std::vector<std::uint8_t> bytes = Write(MakeChain());
    for (std::size_t skip = 0;; ++skip)
    {
        Error out;
        std::size_t failures = 0;
        {
            TestSupport::AllocationFailureInjector injector(skip, 1);
            // No try block here, unlike in the writing test: reading must deal with the failure
            // itself, and an exception would fail the test.
            Common::ReadErrorChain(out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            failures = injector.GetFailures();
        }
        // The codes from the head down. A read cut off by a failure may hold fewer records, but
        // those it holds must be the first ones in the right order.
        const std::uint32_t codes[] = {0x40011, 0xFA000C, 0x17};
        std::size_t depth = 0;
        for (Error e = out; !e.IsEmpty(); e = e.GetSubError(), ++depth)
            EXPECT_EQ(codes[depth], e.GetCode()) << skip;
        if (failures == 0)
        {
            // Without a failure the chain must be complete; this round also ends the loop.
            EXPECT_EQ(3U, depth);
            break;
        }
        ASSERT_LT(skip, 1000U);
    }
}

TEST(DynamicBuffer, GrowsByHalfOrToWhatIsNeeded)
{
    Common::DynamicBuffer buffer;
    // A null source counts as success and adds nothing, whatever length is passed with it.
    EXPECT_TRUE(buffer.Append(nullptr, 5));
    EXPECT_EQ(0U, buffer.GetLength());
    const std::string text(100, 'x');
    ASSERT_TRUE(buffer.Append(text.data(), 10));
    // Half more than a capacity of 0 is still 0, so the first block is exactly as large as needed.
    EXPECT_EQ(10U, buffer.GetCapacity());
    ASSERT_TRUE(buffer.Append(text.data(), 1));
    // 11 bytes are needed and 10 plus half is 15, so growth by half wins.
    EXPECT_EQ(15U, buffer.GetCapacity());
    ASSERT_TRUE(buffer.Append(text.data(), 50));
    // 11 + 50 = 61 is more than 15 plus half, so the needed length wins.
    EXPECT_EQ(61U, buffer.GetCapacity());
    EXPECT_EQ(61U, buffer.GetLength());

    // Offsets 58 to 60 are the last three bytes of the 61. The next write would end at 62 and must
    // change nothing, not even the two bytes that would still fit.
    buffer.WriteAt(58, "abc", 3);
    buffer.WriteAt(59, "zzz", 3);
    EXPECT_EQ(0, std::memcmp(buffer.GetData() + 58, "abc", 3));

    // Release hands the block to the caller, who frees it with delete[], and leaves the buffer
    // empty.
    std::unique_ptr<std::uint8_t[]> block(buffer.Release());
    EXPECT_EQ('a', block[58]);
    EXPECT_EQ(0U, buffer.GetLength());
    EXPECT_EQ(nullptr, buffer.GetData());
}

// Past 2^32 / 1.5 the growth must stop at 32 bits instead of wrapping below
// what is needed (a block too small for the bytes copied into it).
TEST(DynamicBuffer, GrowthNeverWrapsBelowTheNeededLength)
{
    struct Case
    {
        std::uint32_t capacity;
        std::uint32_t needed;
        std::uint32_t grown;
    };
    // 0xAAAAAAAA plus half is exactly 0xFFFFFFFF, the largest value that still fits. 0xB0000000
    // plus half would be 0x108000000, which cut to 32 bits is 0x08000000, far below the needed
    // length.
    const Case cases[] = {
        {0, 7, 7},
        {10, 11, 15},
        {10, 40, 40},
        {0xAAAAAAAAU, 0xAAAAAAABU, 0xFFFFFFFFU},
        {0xB0000000U, 0xB0000001U, 0xFFFFFFFFU},
        {0xFFFFFFF0U, 0xFFFFFFFFU, 0xFFFFFFFFU},
    };
    for (const Case& c : cases)
    {
        // The calculation is called by itself, so sizes near 4 GiB are tested without allocating
        // them.
        const std::uint32_t grown = Common::Detail::GrownCapacity(c.capacity, c.needed);
        EXPECT_EQ(c.grown, grown) << std::hex << c.capacity;
        EXPECT_GE(grown, c.needed) << std::hex << c.capacity;
    }
}

TEST(DynamicBuffer, FailedGrowthEmptiesTheBuffer)
{
    Common::DynamicBuffer buffer;
    // Four bytes fill the first block exactly, so the next append has to allocate.
    ASSERT_TRUE(buffer.Append("abcd", 4));
    {
        TestSupport::AllocationFailureInjector injector;
        EXPECT_FALSE(buffer.Append("efgh", 4));
    }
    // The four bytes from before are given up as well; a caller cannot go on with the old contents
    // after a failed append.
    EXPECT_EQ(0U, buffer.GetLength());
    EXPECT_EQ(nullptr, buffer.GetData());
    // The emptied buffer can be used again, and the new bytes start at offset 0.
    EXPECT_TRUE(buffer.Append("ij", 2));
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), "ij", 2));
}
