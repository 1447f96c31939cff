#include "common/Error.h"
#include "common/MessageCatalogue.h"

#include "support/AllocationFailure.h"
#include "support/ResourceLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Common::WChar;
using Common::WString;

namespace
{
    // Writes the value with its lowest byte first, whatever the byte order of the host. The four
    // bytes must already exist.
    void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    // A catalogue file of the given texts, in the format the build writes.
    std::vector<std::uint8_t> MakeCatalogue(const std::vector<WString>& texts)
    {
        // The layout is a text count, the area size in bytes, one byte offset per text counted
        // from the start of the area, then the area of terminated 16-bit texts. For kTexts the
        // offsets are 0, 12 and 14 and the area is 36 bytes, which makes a file of 56.
        std::vector<std::uint8_t> area;
        std::vector<std::uint32_t> offsets;
        for (const WString& text : texts)
        {
            offsets.push_back(static_cast<std::uint32_t>(area.size()));
            // Appending a zero unit to the text writes its terminator through the same loop, so an
            // empty text still takes two bytes.
            for (const WChar unit : text + WChar(0))
            {
                area.push_back(static_cast<std::uint8_t>(unit));
                area.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
        }
        std::vector<std::uint8_t> bytes(8 + 4 * offsets.size());
        Put32(bytes, 0, static_cast<std::uint32_t>(texts.size()));
        Put32(bytes, 4, static_cast<std::uint32_t>(area.size()));
        for (std::size_t i = 0; i < offsets.size(); ++i)
            Put32(bytes, 8 + 4 * i, offsets[i]);
        bytes.insert(bytes.end(), area.begin(), area.end());
        return bytes;
    }

    // The empty text shares no storage with its neighbours, and the Cyrillic one needs both bytes
    // of a unit.
    const std::vector<WString> kTexts = {u"first", u"", u"третий {0}"};

    // Loads through the stand-in into a table of its own, keeping the
    // program's catalogue bounds as they were.
    class CatalogueLoad : public testing::Test
    {
    protected:
        CatalogueLoad() : table(kTexts.size(), kSentinel) { Common::Detail::GetCatalogueBounds(savedBegin, savedEnd); }
        ~CatalogueLoad() override
        {
            // The bounds go back before the area is freed, so they never describe released memory.
            Common::Detail::SetCatalogueBounds(savedBegin, savedEnd);
            delete[] area;
        }

        // The caller states how many texts it expects, and a file with another count is refused.
        bool Load(std::uint32_t expected = 3)
        {
            return Common::LoadMessageCatalogue(Common::kCatalogueName, table.data(), expected, area);
        }

        // Compares pointers, not characters: an entry that was never assigned still holds the
        // address of kSentinel. A null area shows that no block was handed over.
        bool TableUntouched() const
        {
            for (const WChar* entry : table)
                if (entry != kSentinel)
                    return false;
            return area == nullptr;
        }

        static const WChar kSentinel[];
        TestSupport::ResourceLibrary library;
        std::vector<const WChar*> table;
        WChar* area = nullptr;
        const void* savedBegin;
        const void* savedEnd;
    };

    const WChar CatalogueLoad::kSentinel[] = u"unset";
}

TEST(MessageCatalogue, ProgramTextsComeFromTheBuiltCatalogue)
{
    const WChar* text = Common::GetMessageText(Common::Msg::InvalidComponentCast);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(WString(u"Invalid cast of component '{0}' to interface '{1}'."), WString(text));
    EXPECT_EQ(WString(u"Отсутствует слой управления данными."),
        WString(Common::GetMessageText(Common::Msg::DataManagementLayerMissing)));
    // The first index past the table gives null.
    EXPECT_EQ(nullptr, Common::GetMessageText(Common::kMessageCount));

    // Errors reference catalogue texts instead of copying them.
    const Common::Error error(1, 0x40011, Common::GetMessageText(Common::Msg::FileDoesNotExist));
    // The record has no room for inline text, and its message field holds the catalogue address
    // itself.
    EXPECT_EQ(Common::kMessageRecordSize, error.GetRecord()->size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Common::GetMessageText(Common::Msg::FileDoesNotExist)),
        error.GetRecord()->message);
}

TEST_F(CatalogueLoad, PointsEachEntryAtItsTextAndSetsTheBounds)
{
    ASSERT_TRUE(library.IsLoaded());
    const std::vector<std::uint8_t> bytes = MakeCatalogue(kTexts);
    library.Serve(bytes);
    ASSERT_TRUE(Load());
    ASSERT_NE(nullptr, area);
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        EXPECT_EQ(kTexts[i], WString(table[i])) << i;
    // The first text has offset 0, so its pointer is also the start of the block that the fixture
    // frees with delete[].
    EXPECT_EQ(area, table[0]);

    const void* begin;
    const void* end;
    Common::Detail::GetCatalogueBounds(begin, end);
    EXPECT_EQ(static_cast<const void*>(area), begin);
    // The end is counted in bytes, hence the cast: the file less its 8-byte header and 12 bytes of
    // offsets, 56 - 20 = 36.
    EXPECT_EQ(static_cast<const void*>(reinterpret_cast<const char*>(area) + (bytes.size() - 8 - 12)), end);
    // The new bounds are in force at once, so an error built from a loaded text refers to it and
    // does not copy it.
    EXPECT_EQ(Common::kMessageRecordSize, Common::Error(1, 2, table[2]).GetRecord()->size);

    const VqaResourceCounters counters = library.GetCounters();
    EXPECT_EQ(1U, counters.opens);
    EXPECT_EQ(1U, counters.closes);
}

TEST_F(CatalogueLoad, RefusesMalformedCatalogues)
{
    ASSERT_TRUE(library.IsLoaded());
    const std::vector<std::uint8_t> good = MakeCatalogue(kTexts);
    // Eight bytes of count and size, then three 4-byte offsets.
    const std::uint32_t areaStart = 8 + 12;
    const std::uint32_t size = static_cast<std::uint32_t>(good.size()) - areaStart;
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Damages one 32-bit field of a good file, so that each case breaks a single rule. Position 0
    // is the count, 4 the area size, and 8, 12 and 16 are the offsets.
    auto with = [&good](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        Put32(bytes, at, value);
        return bytes;
    };
    auto cut = [&good](std::size_t length) { return std::vector<std::uint8_t>(good.begin(), good.begin() + length); };
    cases.push_back({"more texts than expected", with(0, 4)});
    cases.push_back({"fewer texts than expected", with(0, 2)});
    cases.push_back({"empty file", {}});
    cases.push_back({"short header", cut(6)});
    // Ends in the middle of the third offset.
    cases.push_back({"short offsets", cut(8 + 10)});
    cases.push_back({"short text area", cut(good.size() - 1)});
    // Two bytes more keeps the size even, so the case tests the length against the file and not
    // the parity.
    cases.push_back({"size beyond the file", with(4, size + 2)});
    // An offset equal to the size leaves no room for even a terminator, so the limit itself is
    // refused.
    cases.push_back({"offset at the end of the area", with(8 + 4, size)});
    cases.push_back({"offset far outside", with(8 + 8, 0x7FFFFFF0U)});
    // Texts consist of 16-bit units, so an odd offset would give a misaligned pointer.
    cases.push_back({"odd offset", with(8 + 4, 1)});
    cases.push_back({"odd area size", with(4, size - 1)});
    cases.push_back({"empty area", with(4, 0)});
    {
        std::vector<std::uint8_t> bytes = good;
        // Overwrites the low byte of the final zero unit. Reading that text would then run past
        // the end of the area.
        bytes[bytes.size() - 2] = 'x';
        cases.push_back({"last text without terminator", bytes});
    }

    for (const Case& c : cases)
    {
        library.Serve(c.bytes);
        EXPECT_FALSE(Load()) << c.what;
        EXPECT_TRUE(TableUntouched()) << c.what;
        const VqaResourceCounters counters = library.GetCounters();
        // A refusal must close the resource on whichever path it leaves.
        EXPECT_EQ(counters.opens, counters.closes) << c.what;
    }
}

// A declared text area is weighed against the resource before any of it is
// allocated: a block larger than the whole resource is never asked for. The
// resource is made larger than what opening it allocates.
TEST_F(CatalogueLoad, RefusesAreasTheResourceCannotHold)
{
    ASSERT_TRUE(library.IsLoaded());
    // The long text makes the resource about 80000 bytes, so blocks above its size stand out from
    // the small ones made on opening.
    const std::vector<std::uint8_t> good = MakeCatalogue({kTexts[0], kTexts[1], WString(40000, u'x')});
    const std::uint32_t resource = static_cast<std::uint32_t>(good.size());
    // The large values probe the arithmetic as well as the limit: 0xFFFFFFFE plus the 20 bytes
    // before the area wraps to 18 in 32 bits and would seem to fit. The last two lie just past the
    // resource, one odd and one even.
    const std::uint32_t sizes[] = {0x7FFFFFFEU, 0x80000000U, 0xFFFFFFFEU, resource + 1, resource + 2};
    for (const std::uint32_t size : sizes)
    {
        std::vector<std::uint8_t> bytes = good;
        Put32(bytes, 4, size);
        library.Serve(bytes);
        // Starts as true, so that an exception out of Load cannot pass for a refusal.
        bool loaded = true;
        std::size_t largeBlocks = 0;
        {
            TestSupport::AllocationFailureInjector injector(0, static_cast<std::size_t>(-1), resource + 1);
            EXPECT_NO_THROW(loaded = Load()) << std::hex << size;
            // Read while the injector is still active. The checks come after its scope, since they
            // may allocate memory themselves.
            largeBlocks = injector.GetFailures();
        }
        EXPECT_FALSE(loaded) << std::hex << size;
        EXPECT_EQ(0U, largeBlocks) << std::hex << size;
        EXPECT_TRUE(TableUntouched()) << std::hex << size;
        const VqaResourceCounters counters = library.GetCounters();
        EXPECT_EQ(counters.opens, counters.closes) << std::hex << size;
    }
}

TEST_F(CatalogueLoad, FailsWhenTheResourceLibraryFails)
{
    ASSERT_TRUE(library.IsLoaded());
    const std::vector<std::uint8_t> bytes = MakeCatalogue(kTexts);
    struct Case
    {
        const char* what;
        // A pointer to member lets one loop switch on a different fault in each case.
        bool VqaResourceFaults::*flag;
    };
    const Case cases[] = {
        {"open", &VqaResourceFaults::failOpen},
        {"read", &VqaResourceFaults::failRead},
        {"size", &VqaResourceFaults::failSize},
    };
    for (const Case& c : cases)
    {
        // Fresh settings for each case, so that one fault is active at a time. The data served is
        // valid, which leaves the fault as the reason for the refusal.
        VqaResourceFaults faults = TestSupport::ResourceLibrary::NoFaults();
        faults.data = bytes.data();
        faults.dataSize = static_cast<std::uint32_t>(bytes.size());
        faults.*c.flag = true;
        library.SetFaults(faults);
        EXPECT_FALSE(Load()) << c.what;
        EXPECT_TRUE(TableUntouched()) << c.what;
    }

    // The name must be an entry of the program's own archive.
    library.SetFaults(TestSupport::ResourceLibrary::NoFaults());
    EXPECT_FALSE(Common::LoadMessageCatalogue("no such resource", table.data(), 3, area));
    EXPECT_TRUE(TableUntouched());
}

TEST_F(CatalogueLoad, ReadsTheArchiveOfTheProgramFile)
{
    ASSERT_TRUE(library.IsLoaded());
    std::vector<const WChar*> texts(Common::kMessageCount);
    // No data is served here, so the load reads the real catalogue, and its texts must match those
    // the program already uses.
    ASSERT_TRUE(Common::LoadMessageCatalogue(Common::kCatalogueName, texts.data(), Common::kMessageCount, area));
    EXPECT_EQ(WString(Common::GetMessageText(Common::Msg::InvalidComponentIdCast)),
        WString(texts[Common::Msg::InvalidComponentIdCast]));
    // The same resource is refused when the caller expects three texts, not loaded in part.
    EXPECT_FALSE(Common::LoadMessageCatalogue(Common::kCatalogueName, table.data(), 3, area));
}
