// Reads a packet through the deserializer as a script from the input says.
// Input: a script length L, a version byte, L script bytes, then the packet.
// Field names come from the packet's own elements and the container readers'
// names. Every call may fail only with Common::Error; the target keeps its
// own stack of entered elements and traps when the deserializer disagrees:
// entering the child just peeked, or leaving the element last entered, never
// fails; leaving with another name, or leaving the root, always fails and
// changes nothing; reads and container readers leave the current element as
// they found it, and the root answers the version given. An
// empty script walks every element instead. Parsing and reading run under
// an allocation budget.
#include "AllocationBudget.h"
#include "serialization/ContainerSerializers.h"
#include "serialization/XMLPacketDeserializer.h"
#include "serialization/XmlPacketReader.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
    using Serialization::Deserializer;
    using Serialization::FieldDescriptor;

    template <class T>
    void Attempt(
        Deserializer& d, Deserializer& (Deserializer::*read)(const FieldDescriptor&, T&), const FieldDescriptor& field)
    {
        T value{};
        try
        {
            (d.*read)(field, value);
        }
        catch (const Common::Error&)
        {
        }
    }

    // Typed read `kind` (0 to 13, in the interface's order).
    void Read(Deserializer& d, unsigned kind, const FieldDescriptor& field)
    {
        switch (kind % 14)
        {
            case 0:
                return Attempt<bool>(d, &Deserializer::ReadBool, field);
            case 1:
                return Attempt<std::uint8_t>(d, &Deserializer::ReadUInt8, field);
            case 2:
                return Attempt<Common::Guid>(d, &Deserializer::ReadGuid, field);
            case 3:
                return Attempt<Common::Error>(d, &Deserializer::ReadError, field);
            case 4:
                return Attempt<Common::WString>(d, &Deserializer::ReadWideString, field);
            case 5:
                return Attempt<std::uint32_t>(d, &Deserializer::ReadUInt32, field);
            case 6:
                return Attempt<double>(d, &Deserializer::ReadDouble, field);
            case 7:
                return Attempt<std::uint64_t>(d, &Deserializer::ReadUInt64, field);
            case 8:
                return Attempt<std::int32_t>(d, &Deserializer::ReadInt32, field);
            case 9:
                return Attempt<std::int64_t>(d, &Deserializer::ReadInt64, field);
            case 10:
                return Attempt<std::string>(d, &Deserializer::ReadString, field);
            case 11:
                return Attempt<std::int16_t>(d, &Deserializer::ReadInt16, field);
            case 12:
                return Attempt<std::uint16_t>(d, &Deserializer::ReadUInt16, field);
            default:
                return Attempt<std::vector<std::uint8_t>>(d, &Deserializer::ReadBytes, field);
        }
    }

    void ReadEverything(Deserializer& d)
    {
        for (unsigned kind = 0; kind < 14; ++kind)
            Read(d, kind, FieldDescriptor(""));
    }

    // Binary names may hold a 0 byte, which a C string would cut.
    FieldDescriptor Field(const std::string& name, bool atNextOnly = false)
    {
        FieldDescriptor field(nullptr, atNextOnly);
        field.name = name;
        return field;
    }

    template <class Call>
    bool Succeeds(Call call)
    {
        try
        {
            call();
            return true;
        }
        catch (const Common::Error&)
        {
            return false;
        }
    }

    void Require(bool condition)
    {
        if (!condition)
            __builtin_trap();
    }

    // Depth-first over the whole tree, with an explicit stack of names.
    void Walk(Deserializer& d)
    {
        std::vector<FieldDescriptor> entered;
        ReadEverything(d);
        for (;;)
        {
            const FieldDescriptor next = d.PeekNextElement();
            if (!next.name.empty())
            {
                Require(Succeeds([&] { d.EnterElement(next); }));
                entered.push_back(next);
                d.GetVersion();
                ReadEverything(d);
                continue;
            }
            if (entered.empty())
                return;
            Require(Succeeds([&] { d.LeaveElement(entered.back()); }));
            entered.pop_back();
        }
    }

    // The element names of the packet (a bounded number); false when the
    // packet gives no tree.
    bool CollectNames(const std::string& packet, std::vector<std::string>& names)
    {
        Serialization::buf_ifile<char> file(packet.data(), static_cast<std::uint32_t>(packet.size()));
        Serialization::xml_document document;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        if (!Serialization::parse_xml_packet(document, file, line, column) || !document)
            return false;
        std::set<std::string> seen(names.begin(), names.end());
        std::vector<const Serialization::xml_node*> pending{document.get()};
        while (!pending.empty() && names.size() < 64)
        {
            const Serialization::xml_node* node = pending.back();
            pending.pop_back();
            if (seen.insert(node->name).second)
                names.push_back(node->name);
            for (const auto& child : node->children)
                pending.push_back(child.get());
        }
        return true;
    }

    class Script
    {
    public:
        Script(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size), m_at(0) {}
        bool More() const { return m_at < m_size; }
        std::uint8_t Next() { return m_at < m_size ? m_bytes[m_at++] : 0; }

    private:
        const std::uint8_t* m_bytes;
        std::size_t m_size;
        std::size_t m_at;
    };

    void Run(Deserializer& d, Script& script, const std::vector<std::string>& names, bool parsed, std::uint64_t version)
    {
        std::vector<std::string> entered;
        // Without a tree every call but the unnamed ones fails.
        const bool offTheTree = !parsed;
        auto name = [&] { return names[script.Next() % names.size()]; };
        while (script.More())
        {
            const std::uint8_t op = script.Next();
            const bool atNextOnly = (op & 0x80) != 0;
            switch (op % 11)
            {
                case 0: // enter the child just peeked
                {
                    const FieldDescriptor next = d.PeekNextElement();
                    if (offTheTree || next.name.empty())
                        break;
                    Require(Succeeds([&] { d.EnterElement(Field(next.name, atNextOnly)); }));
                    entered.push_back(next.name);
                    break;
                }
                case 1: // enter a child by name
                {
                    const std::string child = name();
                    if (Succeeds([&] { d.EnterElement(Field(child, atNextOnly)); }) && !child.empty())
                    {
                        Require(!offTheTree);
                        entered.push_back(child);
                    }
                    break;
                }
                case 2: // leave the element last entered
                    if (!offTheTree && !entered.empty())
                    {
                        Require(Succeeds([&] { d.LeaveElement(Field(entered.back())); }));
                        entered.pop_back();
                    }
                    break;
                case 3: // leave by a name, maybe the wrong one
                {
                    const std::string left = name();
                    const bool succeeded = Succeeds([&] { d.LeaveElement(Field(left)); });
                    if (left.empty() || offTheTree)
                    {
                        Require(succeeded || !left.empty());
                        break;
                    }
                    if (entered.empty())
                    {
                        Require(!succeeded);
                        break;
                    }
                    Require(succeeded == (left == entered.back()));
                    if (succeeded)
                        entered.pop_back();
                    break;
                }
                case 4:
                {
                    const unsigned kind = script.Next();
                    Read(d, kind, Field(name(), atNextOnly));
                    break;
                }
                case 5:
                {
                    std::pair<Common::WString, Common::WString> pair;
                    const std::string field = name();
                    Succeeds([&] { Serialization::DeserializePair(d, Field(field, atNextOnly), pair); });
                    break;
                }
                case 6:
                {
                    std::multimap<Common::WString, Common::WString> map;
                    Succeeds([&] { Serialization::DeserializeMultimap(d, map); });
                    break;
                }
                case 7:
                {
                    optional_type<std::int64_t> optional;
                    const std::string field = name();
                    Succeeds([&] { Serialization::DeserializeOptional(d, Field(field, atNextOnly), optional); });
                    break;
                }
                case 8:
                {
                    std::uint32_t value = 0;
                    const std::string field = name();
                    Succeeds([&] { Serialization::ReadU32Field(d, Field(field, atNextOnly), value); });
                    break;
                }
                case 9:
                {
                    std::uint64_t got = 0;
                    const bool succeeded = Succeeds([&] { got = d.GetVersion(); });
                    if (!offTheTree && entered.empty())
                        Require(succeeded && got == version);
                    break;
                }
                default:
                    d.PeekNextElement();
                    break;
            }
        }
        // Whatever ran in between, the elements entered leave in turn.
        while (!offTheTree && !entered.empty())
        {
            Require(Succeeds([&] { d.LeaveElement(Field(entered.back())); }));
            entered.pop_back();
        }
    }

    std::uint64_t VersionOf(std::uint8_t selector)
    {
        if (selector == 0xFF)
            return ~std::uint64_t(0);
        return selector;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1U << 20 || size < 2)
        return 0;
    const std::size_t scriptLength = std::min<std::size_t>(data[0], size - 2);
    const std::uint64_t version = VersionOf(data[1]);
    Script script(data + 2, scriptLength);
    const std::string packet(reinterpret_cast<const char*>(data) + 2 + scriptLength, size - 2 - scriptLength);

    std::vector<std::string> names = {
        "", "first", "second", "multimap", "item", "optional_type", "is_null", "value", "vector"};
    bool parsed = false;
    {
        Fuzz::AllocationBudget budget(Fuzz::ParseBudget(packet.size(), Fuzz::kTreeBytesPerInputByte));
        parsed = CollectNames(packet, names);
    }

    Fuzz::AllocationBudget budget(Fuzz::ParseBudget(packet.size(), Fuzz::kTreeBytesPerInputByte));
    auto d =
        Serialization::XMLPacketDeserializer::Create(packet.data(), static_cast<std::uint32_t>(packet.size()), version);
    if (scriptLength == 0)
        Walk(*d);
    else
        Run(*d, script, names, parsed, version);
    return 0;
}
