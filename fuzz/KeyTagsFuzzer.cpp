// Reads arbitrary bytes as the Context of an item key: the tags handed over,
// written again into an empty key, must read back as the same set in GUID
// order; appending to the arbitrary Context must not fail either.
#include "items/ItemKeyTags.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
    typedef std::vector<std::pair<std::string, std::string>> Tags; // GUID text, value

    class Collector : public Qarn::Zel::ItemKeyTagConsumer
    {
    public:
        bool Consume(const Qarn::Zel::ItemKeyTag& tag) override
        {
            tags.push_back(std::make_pair(Common::GuidToString(tag.ID()), tag.Value()));
            return false;
        }

        Tags tags;
    };

    Tags Parsed(const Qarn::Zel::ItemKey& key)
    {
        Collector collector;
        Qarn::Zel::ParseKeyTags(key, collector);
        return collector.tags;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Qarn::Zel::ItemKey key(u"L", "t");
    key.Context.assign(reinterpret_cast<const char*>(data), size);
    const Tags parsed = Parsed(key);

    // The first tag of each GUID wins, the rest stand in GUID text order.
    Qarn::Zel::ItemKey rebuilt;
    Tags expected;
    for (const auto& tag : parsed)
    {
        Common::Guid guid = {};
        if (!Common::GuidFromString(guid, tag.first.c_str()))
            std::abort();
        const bool added = Qarn::Zel::AppendKeyTag(rebuilt, Qarn::Zel::ItemKeyTag(guid, tag.second));
        const bool fresh = std::none_of(
            expected.begin(), expected.end(), [&tag](const Tags::value_type& seen) { return seen.first == tag.first; });
        if (added != fresh)
            std::abort();
        if (fresh)
            expected.push_back(tag);
    }
    std::stable_sort(expected.begin(), expected.end(),
        [](const Tags::value_type& left, const Tags::value_type& right) { return left.first < right.first; });
    if (Parsed(rebuilt) != expected)
        std::abort();

    const Common::Guid guid = {0x7F000001U, 0x8000, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0xFF}};
    const std::size_t before = key.Context.size();
    if (Qarn::Zel::AppendKeyTag(key, Qarn::Zel::ItemKeyTag(guid, key.Context.substr(0, 8))))
    {
        if (key.Context.size() <= before)
            std::abort();
    }
    else if (key.Context.size() != before)
        std::abort();
    (void)Parsed(key);
    return 0;
}
