/*
 * Exercises the reference-counted records behind Error and the parameter lookups on top of them.
 * The tests build errors, then look through GetRecord at the raw size, message and referenceCount
 * fields, so they pin the memory layout as well as the public answers. Sharing is the common
 * thread: copies share a record, SetSubError changes an unshared record in place and clones a
 * shared one, and a failed allocation falls back to one common out-of-memory record. The catalogue
 * bounds and that record's count are process-wide state, so tests that touch them put them back or
 * compare against a starting value.
 */
#include "common/Error.h"
#include "common/ErrorParameters.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Common::Error;
using Common::ErrorRecord;
using Common::WString;

namespace
{
    const std::uint64_t kTag = 0x0123456789ABCDEFULL;

    // Reads the count straight from the record, so the error passed in must hold one.
    std::uint32_t References(const Error& error) { return error.GetRecord()->referenceCount; }

    // Makes a block of WChar the error code treats as the catalogue's text
    // area, in place of the loaded catalogue while it lives.
    struct FakeCatalogue
    {
        std::vector<Common::WChar> area;
        const void* savedBegin;
        const void* savedEnd;
        explicit FakeCatalogue(const WString& text) : area(text.begin(), text.end())
        {
            // The terminator goes in before the bounds are taken, because push_back may move the
            // storage and leave them pointing at freed memory. The end bound lies one past the
            // terminator.
            area.push_back(0);
            Common::Detail::GetCatalogueBounds(savedBegin, savedEnd);
            Common::Detail::SetCatalogueBounds(area.data(), area.data() + area.size());
        }
        // The destructor body runs before area is destroyed, so the bounds stop pointing into the
        // block while it still exists.
        ~FakeCatalogue() { Common::Detail::SetCatalogueBounds(savedBegin, savedEnd); }
        const Common::WChar* Text() const { return area.data(); }
    };
}

// Code 0 stands for success. Each of the three constructors must then drop the tag and message it
// was given and yield the empty error.
TEST(ErrorTest, CodeZeroIsEmptyWhateverTheMessage)
{
    const Error wide(kTag, 0, u"ignored");
    const Error narrow(kTag, 0, "ignored");
    const Error codeOnly(kTag, 0);
    for (const Error* error : {&wide, &narrow, &codeOnly})
    {
        EXPECT_TRUE(error->IsEmpty());
        EXPECT_TRUE(error->Succeeded());
        EXPECT_EQ(0U, error->GetCode());
        EXPECT_EQ(0U, error->GetLineTag());
        EXPECT_TRUE(error->GetMessage().empty());
        EXPECT_TRUE(error->GetSubError().IsEmpty());
    }
}

TEST(ErrorTest, LayoutsKeepCodeTagAndMessage)
{
    const Error wide(kTag, 0xFA0011, u"Привет");
    EXPECT_EQ(0xFA0011U, wide.GetCode());
    EXPECT_EQ(kTag, wide.GetLineTag());
    EXPECT_EQ(WString(u"Привет"), wide.GetMessage());

    // 8-bit messages are widened byte by byte, without decoding.
    const Error narrow(kTag, 0x17, "a\xC3\xA9");
    // Three units are expected. Decoding the bytes as UTF-8 would give two, the last being U+00E9.
    EXPECT_EQ(WString(u"a\u00C3\u00A9"), narrow.GetMessage());

    const Error codeOnly(kTag, 0x40001);
    // An error without a message parameter uses a record size of its own, separate from the size
    // of records that can carry a message.
    EXPECT_EQ(Common::kCodeOnlyRecordSize, codeOnly.GetRecord()->size);
    for (const Error* error : {&wide, &narrow, &codeOnly})
    {
        EXPECT_FALSE(error->Succeeded());
    }
    EXPECT_TRUE(codeOnly.GetMessage().empty());

    // The casts select the overload, since a bare nullptr would fit both pointer types. A null
    // message is allowed and reads back as empty.
    EXPECT_TRUE(Error(kTag, 5, static_cast<const char*>(nullptr)).GetMessage().empty());
    // A null wide message still gets the message layout, with no text and no terminator appended.
    EXPECT_EQ(Common::kMessageRecordSize, Error(kTag, 5, static_cast<const Common::WChar*>(nullptr)).GetRecord()->size);
}

TEST(ErrorTest, InlineTextIsCopiedAfterTheHeader)
{
    WString text(u"runtime text");
    const Error error(kTag, 1, text.c_str());
    // Changing the source after construction shows that the record has its own copy: the message
    // read below still starts with a small r.
    text[0] = u'R';
    const ErrorRecord* record = error.GetRecord();
    // For inline text the message field holds an offset from the start of the record, not an
    // address. The text begins right behind the fixed part.
    EXPECT_EQ(Common::kMessageRecordSize, record->message);
    // The 13 units are the 12 characters of the text and its terminator.
    EXPECT_EQ(Common::kMessageRecordSize + 13 * sizeof(Common::WChar), record->size);
    EXPECT_EQ(WString(u"runtime text"), error.GetMessage());
}

TEST(ErrorTest, CatalogueTextIsReferencedNotCopied)
{
    // Declared before the errors, so it is destroyed after them. A record that refers to this text
    // must not outlive it.
    const FakeCatalogue catalogue(u"catalogue text");
    const Error referenced(kTag, 1, catalogue.Text());
    EXPECT_EQ(Common::kMessageRecordSize, referenced.GetRecord()->size);
    // For text inside the catalogue bounds the message field holds the absolute address, and the
    // record size shows that no characters were appended.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(catalogue.Text()), referenced.GetRecord()->message);
    EXPECT_EQ(WString(u"catalogue text"), referenced.GetMessage());

    // The same characters at an address outside the bounds are copied inline. Where the pointer
    // lies decides, not what the text says.
    const WString copy(catalogue.Text());
    const Error copied(kTag, 1, copy.c_str());
    EXPECT_EQ(Common::kMessageRecordSize, copied.GetRecord()->message);
}

TEST(ErrorTest, CloneKeepsInlineMessage)
{
    const Error error(kTag, 7, u"inline");
    // Cloning goes through the kind stored in the record, so the caller need not know which layout
    // it has.
    ErrorRecord* clone = error.GetRecord()->kind->Clone(error.GetRecord());
    ASSERT_NE(nullptr, clone);
    // A clone starts with one reference of its own, whatever the count of the source.
    EXPECT_EQ(1U, clone->referenceCount);
    EXPECT_EQ(nullptr, clone->subError);
    // The adopting error takes charge of the clone's single reference, so the test never releases
    // clone itself.
    const Error cloned = Error::Adopt(clone);
    EXPECT_EQ(WString(u"inline"), cloned.GetMessage());
    EXPECT_EQ(kTag, cloned.GetLineTag());
}

// The count follows the number of handles: 1 for first, 2 with copy, 3 once other is assigned, and
// back to 1 when the inner scope ends. Assigning to other also makes it let go of the record it
// held before.
TEST(ErrorTest, CopyAndAssignmentCountReferences)
{
    Error first(kTag, 1, "one");
    {
        const Error copy(first);
        EXPECT_EQ(2U, References(first));
        Error other(kTag, 2);
        other = first;
        EXPECT_EQ(3U, References(first));
    }
    EXPECT_EQ(1U, References(first));
    Error& alias = first;
    // Self-assignment must not release the last reference before taking the new one, or the record
    // would be freed while still in use. The count stays 1.
    first = alias;
    EXPECT_EQ(1U, References(first));
    first = Error();
    EXPECT_TRUE(first.IsEmpty());
}

TEST(ErrorTest, SubErrorOnUnsharedHeadReplacesCause)
{
    Error head(kTag, 1, "head");
    // Kept to show that an unshared head is changed in place: the record address is the same after
    // both calls.
    const ErrorRecord* record = head.GetRecord();
    head.SetSubError(Error(kTag, 2, "first cause"));
    head.SetSubError(Error(kTag, 3, "second cause"));
    EXPECT_EQ(record, head.GetRecord());
    // The second cause takes the place of the first. It is not chained to it, so code 3 has no
    // cause below it.
    EXPECT_EQ(3U, head.GetSubError().GetCode());
    EXPECT_TRUE(head.GetSubError().GetSubError().IsEmpty());

    Error empty;
    // An empty error has no record to hang a cause on, so it becomes the given error and shares
    // its record.
    empty.SetSubError(head);
    EXPECT_EQ(head.GetRecord(), empty.GetRecord());
}

// A record with more than one holder must not change under the others. Here head and other share
// one record, so setting the cause 3 moves head to a clone while other still sees the cause 2. The
// clone keeps the message, and the old record falls back to one reference because head has left
// it.
TEST(ErrorTest, SubErrorOnSharedHeadClonesAndLeavesOtherHolderAlone)
{
    Error head(kTag, 1, u"head");
    head.SetSubError(Error(kTag, 2));
    const Error other(head);
    head.SetSubError(Error(kTag, 3));
    EXPECT_NE(other.GetRecord(), head.GetRecord());
    EXPECT_EQ(2U, other.GetSubError().GetCode());
    EXPECT_EQ(3U, head.GetSubError().GetCode());
    EXPECT_EQ(WString(u"head"), head.GetMessage());
    EXPECT_EQ(1U, References(other));
}

// Destroying head frees its record and drops one reference on the cause, taking it from 2 to 1.
// Release must stop there, because the outer handle still uses that record.
TEST(ErrorTest, ReleaseStopsAtRecordStillHeld)
{
    Error cause(kTag, 2);
    {
        Error head(kTag, 1);
        head.SetSubError(cause);
        EXPECT_EQ(2U, References(cause));
    }
    EXPECT_EQ(1U, References(cause));
    EXPECT_EQ(2U, cause.GetCode());
}

TEST(ErrorTest, LongChainsReleaseWithoutRecursion)
{
    // Each pass puts a new head in front of the chain. When head goes out of scope, chain holds
    // the sole reference to it, so the whole list hangs on one handle at the end.
    Error chain(kTag, 1);
    for (int i = 0; i < 200000; ++i)
    {
        Error head(kTag, 2);
        head.SetSubError(chain);
        chain = head;
    }
    // Dropping the last handle frees 200001 linked records in one go. A release that called itself
    // for each cause would need as many stack frames and could exhaust the stack.
    chain = Error();
    SUCCEED();
}

TEST(ErrorTest, ModuleParameterMatchesWholeName)
{
    const Error wide(kTag, 1, u"w");
    const Error narrow(kTag, 1, "n");
    const Error codeOnly(kTag, 1);
    for (const Error* error : {&wide, &narrow, &codeOnly})
    {
        ASSERT_NE(nullptr, error->GetAnsiParameter("$module"));
        EXPECT_STREQ("virt_qarn_addon_glx_pic_39029", error->GetAnsiParameter("$module"));
        // A name must match in full: a shorter prefix and a longer name both give nothing, and so
        // does a null name.
        EXPECT_EQ(nullptr, error->GetAnsiParameter("$modul"));
        EXPECT_EQ(nullptr, error->GetAnsiParameter("$modules"));
        EXPECT_EQ(nullptr, error->GetAnsiParameter(nullptr));
        // The lookup is typed. Asking for the 8-bit module name as a number gives 0, and as wide
        // text gives null.
        EXPECT_EQ(0U, error->GetNumberParameter("$module"));
        EXPECT_EQ(nullptr, error->GetWideParameter("$module"));
        EXPECT_STREQ("$module", error->GetParameterNames());
    }
}

// The family is the part of the code above the low 16 bits and the index is those 16 bits:
// 0xFC0019 splits into 0xFC and 0x19. The family may be wider than a byte, as 0x17E shows, and a
// code below 0x10000 has family 0.
TEST(ErrorTest, FamilyAndIndex)
{
    EXPECT_EQ(0xFCU, Common::GetErrorFamily(0xFC0019));
    EXPECT_EQ(0x19U, Common::GetErrorIndex(0xFC0019));
    EXPECT_EQ(0x17EU, Common::GetErrorFamily(0x17E0019));
    EXPECT_EQ(0U, Common::GetErrorFamily(0xFFF2));
}

TEST(ErrorTest, AllocationFailureGivesOutOfMemoryRecord)
{
    ErrorRecord* oom = ErrorRecord::GetOutOfMemoryRecord();
    // This count already includes the reference that the call above returned. That one is given
    // back further down.
    const std::uint32_t before = oom->referenceCount;
    {
        TestSupport::AllocationFailureInjector failing;
        const Error wide(kTag, 1, u"text");
        const Error narrow(kTag, 1, "text");
        const Error codeOnly(kTag, 1);
        const Error withLevel = Common::MakeTraceLevelError(kTag, 1, u"text", 3);
        for (const Error* error : {&wide, &narrow, &codeOnly, &withLevel})
        {
            EXPECT_EQ(oom, error->GetRecord());
            EXPECT_EQ(Common::kOutOfMemoryCode, error->GetCode());
            EXPECT_EQ(0U, error->GetLineTag());
        }
        // Four errors refer to the shared record, and each holds a counted reference like any
        // other handle.
        EXPECT_EQ(before + 4, oom->referenceCount);

        // A shared head that cannot be cloned keeps its old cause.
        Error head = wide;
        // The record has several holders, so setting a cause needs a clone. The clone fails too,
        // and head stays on the out-of-memory record.
        head.SetSubError(Error());
        EXPECT_EQ(oom, head.GetRecord());
        // At least five failures: four constructions and the clone attempt.
        EXPECT_GE(failing.GetFailures(), 5U);
    }
    EXPECT_EQ(before, oom->referenceCount);
    // Gives back the reference taken at the top of the test, which accounts for the final before -
    // 1.
    ErrorRecord::Release(oom);
    // GetOutOfMemoryRecord adds a reference on each call and the caller must release it. A
    // thousand balanced pairs leave the count unchanged; a missing or extra step would drift.
    for (int i = 0; i < 1000; ++i)
        ErrorRecord::Release(ErrorRecord::GetOutOfMemoryRecord());
    EXPECT_EQ(before - 1, oom->referenceCount);
}

TEST(ErrorTest, EmptyErrorIsShared)
{
    EXPECT_TRUE(Common::GetEmptyError().IsEmpty());
    EXPECT_EQ(&Common::GetEmptyError(), &Common::GetEmptyError());
}

namespace
{
    // Builds a generic record by hand: names, then tagged values.
    Error MakeGenericRecord()
    {
        // Four names go with three value offsets: no tagged value is written for $module.
        const char names[] = "count,file,path,$module";
        std::vector<unsigned char> tail;
        std::vector<std::uint32_t> offsets;
        // The first byte after the four directory words. Offsets in the directory count from the
        // start of the record, so this is added to each position in tail.
        const std::size_t directory = Common::Detail::kGenericDirectoryOffset + 4 * sizeof(std::uint32_t);
        const std::size_t namesAt = directory;
        // sizeof includes the terminator, so the names take 24 bytes and the first tag lands at
        // directory + 24.
        tail.insert(tail.end(), names, names + sizeof names);
        offsets.push_back(static_cast<std::uint32_t>(directory + tail.size()));
        tail.push_back('N');
        const std::uint64_t number = 0x1122334455667788ULL;
        // The number follows its one-byte tag directly and need not be aligned, so it is written
        // as raw bytes in native order.
        tail.insert(tail.end(), reinterpret_cast<const unsigned char*>(&number),
            reinterpret_cast<const unsigned char*>(&number) + 8);
        offsets.push_back(static_cast<std::uint32_t>(directory + tail.size()));
        tail.push_back('A');
        tail.insert(tail.end(), {'a', '.', 'b', 0});
        // The builder places 'W' tags at odd offsets so that the text is aligned.
        if ((directory + tail.size()) % 2 == 0)
            tail.push_back(0);
        // Taken after the padding, so that it points at the tag. Without padding the tag would be
        // at directory + 38; for an even directory one zero byte moves it to 39 and the text to
        // 40.
        offsets.push_back(static_cast<std::uint32_t>(directory + tail.size()));
        tail.push_back('W');
        const Common::WChar wide[] = u"/x";
        tail.insert(tail.end(), reinterpret_cast<const unsigned char*>(wide),
            reinterpret_cast<const unsigned char*>(wide) + sizeof wide);

        const std::size_t size = directory + tail.size();
        unsigned char* block = Common::Detail::AllocateRecordBlock(size);
        ErrorRecord* record = reinterpret_cast<ErrorRecord*>(block);
        // Fills in the header; the directory and the tail are copied behind it before the record
        // is published.
        Common::Detail::InitRecordHeader(record, 0x40011, &Common::Detail::kGenericKind, kTag, size);
        std::uint32_t directoryWords[4] = {static_cast<std::uint32_t>(namesAt), offsets[0], offsets[1], offsets[2]};
        std::memcpy(block + Common::Detail::kGenericDirectoryOffset, directoryWords, sizeof directoryWords);
        std::memcpy(block + directory, tail.data(), tail.size());
        return Common::Detail::PublishRecord(record);
    }
}

TEST(ErrorTest, GenericLayoutAnswersByTagAndName)
{
    const Error error = MakeGenericRecord();
    EXPECT_EQ(0x1122334455667788ULL, error.GetNumberParameter("count"));
    EXPECT_STREQ("a.b", error.GetAnsiParameter("file"));
    EXPECT_EQ(WString(u"/x"), WString(error.GetWideParameter("path")));
    // A value of another tag, an unknown name and a prefix of a name give nothing.
    EXPECT_EQ(0U, error.GetNumberParameter("file"));
    EXPECT_EQ(nullptr, error.GetAnsiParameter("count"));
    EXPECT_EQ(nullptr, error.GetWideParameter("pat"));
    EXPECT_EQ(nullptr, error.GetAnsiParameter("unknown"));
    EXPECT_STREQ("count,file,path,$module", error.GetParameterNames());
    EXPECT_TRUE(error.GetMessage().empty());
}

TEST(ErrorParametersTest, ParameterRecordAnswersItsNames)
{
    // The types belong to the first three names in order. $module gets no type and no value and
    // answers with kModuleName.
    static const Common::ParameterLayout layout = Common::MakeParameterLayout("token,subtoken,dltoken,$module",
        Common::ParameterType::Wide, Common::ParameterType::Ansi, Common::ParameterType::Ansi);
    // The values must come in the order of the layout's types: wide, then two 8-bit texts.
    const Error error = Common::MakeParameterError(layout, kTag, 23, u"symbol missing",
        {Common::WideParameter(u"libx.so"), Common::AnsiParameter("Sym"), Common::AnsiParameter("not found")});
    EXPECT_EQ(23U, error.GetCode());
    EXPECT_EQ(WString(u"symbol missing"), error.GetMessage());
    EXPECT_EQ(WString(u"libx.so"), WString(error.GetWideParameter("token")));
    EXPECT_STREQ("Sym", error.GetAnsiParameter("subtoken"));
    EXPECT_STREQ("not found", error.GetAnsiParameter("dltoken"));
    EXPECT_STREQ(Common::kModuleName, error.GetAnsiParameter("$module"));
    // token was declared wide, so an 8-bit lookup of the same name gives null.
    EXPECT_EQ(nullptr, error.GetAnsiParameter("token"));
    EXPECT_STREQ("token,subtoken,dltoken,$module", error.GetParameterNames());

    // Relocatable: a byte copy answers the same.
    ErrorRecord* clone = error.GetRecord()->kind->Clone(error.GetRecord());
    const Error cloned = Error::Adopt(clone);
    EXPECT_STREQ("Sym", cloned.GetAnsiParameter("subtoken"));
    EXPECT_EQ(WString(u"libx.so"), WString(cloned.GetWideParameter("token")));
}

TEST(ErrorParametersTest, TraceLevelRecordKeepsItsLevelBesideTheHeader)
{
    const Error error = Common::MakeTraceLevelError(kTag, 0xFA000D, u"abc", 0x0102030405060708ULL);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(error.GetRecord());
    const std::size_t levelAt = Common::kMessageRecordSize;
    // The level takes eight bytes right after the fixed part and pushes the inline text back by as
    // much.
    const std::size_t messageAt = levelAt + 8;
    EXPECT_EQ(messageAt, error.GetRecord()->message);
    // Four units: the three letters and the terminator.
    EXPECT_EQ(messageAt + 4 * sizeof(Common::WChar), error.GetRecord()->size);
    std::uint32_t words[2];
    std::memcpy(words, bytes + levelAt, sizeof words);
    // The low half of the level comes first, so 0x0102030405060708 is stored as 0x05060708
    // followed by 0x01020304.
    EXPECT_EQ(0x05060708U, words[0]);
    EXPECT_EQ(0x01020304U, words[1]);
    EXPECT_EQ(WString(u"abc"), error.GetMessage());
    // The absolute offset is checked for 32-bit builds, where 40 means a fixed part of 32 bytes
    // before the level.
    if (sizeof(void*) == 4)
    {
        EXPECT_EQ(40U, messageAt);
    }
}

TEST(ErrorParametersTest, TraceLevelRecord)
{
    const Error error = Common::MakeTraceLevelError(kTag, 0xF90001, u"already cancelling", 1);
    EXPECT_EQ(1U, error.GetNumberParameter("TraceLevel"));
    EXPECT_EQ(0U, error.GetNumberParameter("TraceLeve"));
    EXPECT_STREQ("TraceLevel,$module", error.GetParameterNames());
    // Code 0 gives the empty error here as well, even with a message and a level.
    EXPECT_TRUE(Common::MakeTraceLevelError(kTag, 0, u"x", 1).IsEmpty());
}
