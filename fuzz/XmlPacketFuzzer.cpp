// Parses arbitrary bytes as a packet (as binary XML when built with
// VQA_FUZZ_BINARY, by putting the marker in front), checks the shape of the
// tree, and checks that a parsed tree written as binary XML reads back the
// same. Binary texts may hold a 0 unit (an overlong UTF-8 form), which no
// writer can reproduce; such trees skip the last check. The parse runs under
// an allocation budget, so a tree far larger than its input is a find.
#include "AllocationBudget.h"
#include "serialization/XmlPacketReader.h"
#include "support/XmlPackets.h"

#include <string>
#include <vector>

namespace
{
    bool HasZeroUnit(const Common::WString& text) { return text.find(Common::WChar(0)) != Common::WString::npos; }

    bool WellShaped(const Serialization::xml_node& root, bool& fitsOldLayout, bool& writable)
    {
        std::vector<std::pair<const Serialization::xml_node*, unsigned>> pending{{&root, 1}};
        while (!pending.empty())
        {
            const Serialization::xml_node* node = pending.back().first;
            const unsigned depth = pending.back().second;
            pending.pop_back();
            if (depth > Serialization::kMaxXmlNestingDepth || node->texts.size() != node->children.size() + 1)
                return false;
            if (node->attributes.size() > 255)
                fitsOldLayout = false;
            for (const auto& attribute : node->attributes)
                writable = writable && !HasZeroUnit(attribute.second);
            for (const auto& text : node->texts)
                writable = writable && !HasZeroUnit(text.str());
            for (const auto& child : node->children)
            {
                if (child->parent != node)
                    return false;
                pending.emplace_back(child.get(), depth + 1);
            }
        }
        return true;
    }

    bool Parse(const std::string& bytes, Serialization::xml_document& document)
    {
        Serialization::buf_ifile<char> file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        return Serialization::parse_xml_packet(document, file, line, column);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1U << 20)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
#ifdef VQA_FUZZ_BINARY
    bytes.insert(0, "BXML");
#endif
    Serialization::xml_document document;
    bool parsed = false;
    {
        Fuzz::AllocationBudget budget(Fuzz::ParseBudget(size, Fuzz::kTreeBytesPerInputByte));
        parsed = Parse(bytes, document);
    }
    if (!parsed || !document)
        return 0;
    bool fitsOldLayout = true;
    bool writable = true;
    if (!WellShaped(*document, fitsOldLayout, writable))
        __builtin_trap();
    if (!writable)
        return 0;
    const std::string tree = TestSupport::DescribeXmlTree(document.get());
    for (std::uint8_t layout = fitsOldLayout ? 1 : 2; layout <= 2; ++layout)
    {
        Serialization::xml_document again;
        if (!Parse(TestSupport::BinaryXmlWriter(layout).Element(*document).Bytes(), again) ||
            TestSupport::DescribeXmlTree(again.get()) != tree)
            __builtin_trap();
    }
    return 0;
}
