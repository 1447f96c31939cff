// Serves arbitrary bytes as the catalogue resource through the resource
// library stand-in and loads them. A refused catalogue leaves the table and
// the bounds untouched; a loaded one points every entry at a text that ends
// inside the text area. Nothing may be allocated for much more than the
// resource holds.
#include "AllocationBudget.h"
#include "common/Error.h"
#include "common/MessageCatalogue.h"
#include "support/ResourceLibrary.h"

#include <vector>

namespace
{
    const Common::WChar kUnset[] = u"unset";
    // Larger tables than this are asked for with another count, to see the
    // refusal.
    const std::uint32_t kMaxTable = 1U << 16;

    std::uint32_t Le32(const std::uint8_t* bytes)
    {
        return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }

    void Require(bool condition)
    {
        if (!condition)
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TestSupport::ResourceLibrary library;
    Require(library.IsLoaded());
    if (size > 1U << 20)
        return 0;
    const std::vector<std::uint8_t> bytes(data, data + size);
    library.Serve(bytes);

    const std::uint32_t declared = size >= 4 ? Le32(data) : 0;
    const std::uint32_t expected = declared <= kMaxTable ? declared : 3;
    std::vector<const Common::WChar*> table(expected, kUnset);
    Common::Detail::SetCatalogueBounds(nullptr, nullptr);
    Common::WChar* area = nullptr;
    bool loaded = false;
    {
        // The stand-in's copy of the resource, the offsets and the text area.
        Fuzz::AllocationBudget budget(Fuzz::ParseBudget(size, 4));
        loaded = Common::LoadMessageCatalogue(Common::kCatalogueName, table.data(), expected, area);
    }

    const void* begin = nullptr;
    const void* end = nullptr;
    Common::Detail::GetCatalogueBounds(begin, end);
    if (!loaded)
    {
        Require(area == nullptr && begin == nullptr && end == nullptr);
        for (const Common::WChar* entry : table)
            Require(entry == kUnset);
        return 0;
    }
    Require(size >= 8 && area != nullptr && begin == area);
    const Common::WChar* areaEnd = static_cast<const Common::WChar*>(end);
    Require(reinterpret_cast<const std::uint8_t*>(areaEnd) - reinterpret_cast<const std::uint8_t*>(area) ==
        static_cast<std::ptrdiff_t>(Le32(data + 4)));
    for (const Common::WChar* text : table)
    {
        Require(text >= area && text < areaEnd);
        while (*text)
            Require(++text < areaEnd);
    }
    Common::Detail::SetCatalogueBounds(nullptr, nullptr);
    delete[] area;
    return 0;
}
