// Reads arbitrary bytes as a packet through the deserializer and walks every
// element it finds, entering each one, reading its content as every type and
// leaving again; reads may fail only with Common::Error, and entering a child
// just peeked or leaving the element just entered never fails.
#include "serialization/XMLPacketDeserializer.h"

#include <string>
#include <vector>

namespace
{
    using Serialization::FieldDescriptor;

    template <class T>
    void Attempt(Serialization::Deserializer& d, Serialization::Deserializer& (Serialization::Deserializer::*read)(const FieldDescriptor&, T&))
    {
        T value{};
        try
        {
            (d.*read)(FieldDescriptor(""), value);
        }
        catch (const Common::Error&)
        {
        }
    }

    void ReadEverything(Serialization::Deserializer& d)
    {
        Attempt<bool>(d, &Serialization::Deserializer::ReadBool);
        Attempt<std::uint8_t>(d, &Serialization::Deserializer::ReadUInt8);
        Attempt<Common::Guid>(d, &Serialization::Deserializer::ReadGuid);
        Attempt<Common::Error>(d, &Serialization::Deserializer::ReadError);
        Attempt<Common::WString>(d, &Serialization::Deserializer::ReadWideString);
        Attempt<std::uint32_t>(d, &Serialization::Deserializer::ReadUInt32);
        Attempt<double>(d, &Serialization::Deserializer::ReadDouble);
        Attempt<std::uint64_t>(d, &Serialization::Deserializer::ReadUInt64);
        Attempt<std::int32_t>(d, &Serialization::Deserializer::ReadInt32);
        Attempt<std::int64_t>(d, &Serialization::Deserializer::ReadInt64);
        Attempt<std::string>(d, &Serialization::Deserializer::ReadString);
        Attempt<std::int16_t>(d, &Serialization::Deserializer::ReadInt16);
        Attempt<std::uint16_t>(d, &Serialization::Deserializer::ReadUInt16);
        Attempt<std::vector<std::uint8_t>>(d, &Serialization::Deserializer::ReadBytes);
    }

    // Depth-first with an explicit stack of entered names, so that the walk
    // itself needs no recursion.
    void Walk(Serialization::Deserializer& d)
    {
        std::vector<FieldDescriptor> entered;
        ReadEverything(d);
        for (;;)
        {
            const FieldDescriptor next = d.PeekNextElement();
            if (!next.name.empty())
            {
                // The next unread child bears the name: entering cannot fail.
                try
                {
                    d.EnterElement(next);
                }
                catch (const Common::Error&)
                {
                    __builtin_trap();
                }
                entered.push_back(next);
                d.GetVersion();
                ReadEverything(d);
                continue;
            }
            if (entered.empty())
                return;
            try
            {
                d.LeaveElement(entered.back());
            }
            catch (const Common::Error&)
            {
                __builtin_trap();
            }
            entered.pop_back();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1u << 20)
        return 0;
    auto d = Serialization::XMLPacketDeserializer::Create(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), 1);
    Walk(*d);
    return 0;
}
