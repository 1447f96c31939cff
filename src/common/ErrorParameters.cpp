#include "common/ErrorParameters.h"

#include <cstring>

namespace Common
{
    const ParameterLayout kTraceLevelLayout = MakeParameterLayout("TraceLevel,$module", ParameterType::Number);

    namespace
    {
        const ParameterLayout& LayoutOf(const ErrorRecord* record)
        {
            return *reinterpret_cast<const ParameterLayout*>(record->kind);
        }

        // Numbers sit in their slot itself (two 32-bit words, lower first);
        // texts take one offset-or-address word.
        std::size_t SlotBytes(ParameterType type)
        {
            return type == ParameterType::Number ? sizeof(std::uint64_t) : sizeof(std::uintptr_t);
        }

        std::size_t SlotOffset(const ParameterLayout& layout, std::uint32_t index)
        {
            std::size_t offset = kMessageRecordSize;
            for (std::uint32_t i = 0; i < index; ++i)
                offset += SlotBytes(layout.types[i]);
            return offset;
        }

        std::uintptr_t ReadTextSlot(const ErrorRecord* record, std::uint32_t index)
        {
            std::uintptr_t word;
            std::memcpy(&word, reinterpret_cast<const unsigned char*>(record) + SlotOffset(LayoutOf(record), index),
                sizeof word);
            return word;
        }

        // Index of the name among the layout's own parameters, or -1.
        int FindSlot(const ParameterLayout& layout, const char* name, ParameterType type)
        {
            const int index = Detail::FindParameterName(layout.names, name);
            if (index < 0 || static_cast<std::uint32_t>(index) >= layout.count)
                return -1;
            return layout.types[index] == type ? index : -2;
        }

        // 16-bit texts start on an even offset, whatever 8-bit text precedes
        // them; the block itself is allocated suitably aligned.
        std::size_t AlignFor(ParameterType type, std::size_t position)
        {
            return type == ParameterType::Wide ? position + position % alignof(WChar) : position;
        }

        std::size_t TextBytes(const ParameterValue& value)
        {
            if (!value.text || Detail::IsCatalogueText(value.text))
                return 0;
            if (value.type == ParameterType::Ansi)
                return std::strlen(static_cast<const char*>(value.text)) + 1;
            return (Detail::WideLength(static_cast<const WChar*>(value.text)) + 1) * sizeof(WChar);
        }
    }

    namespace Detail
    {
        std::uint64_t GetParameterRecordNumber(const ErrorRecord* record, const char* name)
        {
            const ParameterLayout& layout = LayoutOf(record);
            const int slot = FindSlot(layout, name, ParameterType::Number);
            if (slot < 0)
                return 0;
            std::uint64_t number;
            std::memcpy(&number,
                reinterpret_cast<const unsigned char*>(record) + SlotOffset(layout, static_cast<std::uint32_t>(slot)),
                sizeof number);
            return number;
        }

        const char* GetParameterRecordAnsi(const ErrorRecord* record, const char* name)
        {
            const int slot = FindSlot(LayoutOf(record), name, ParameterType::Ansi);
            if (slot == -1)
                return GetModuleParameter(name);
            return slot < 0
                ? nullptr
                : static_cast<const char*>(record->ResolveText(ReadTextSlot(record, static_cast<std::uint32_t>(slot))));
        }

        const WChar* GetParameterRecordWide(const ErrorRecord* record, const char* name)
        {
            const int slot = FindSlot(LayoutOf(record), name, ParameterType::Wide);
            return slot < 0 ? nullptr
                            : static_cast<const WChar*>(
                                  record->ResolveText(ReadTextSlot(record, static_cast<std::uint32_t>(slot))));
        }

        const char* GetParameterRecordNames(const ErrorRecord* record) { return LayoutOf(record).names; }
    }

    Error MakeParameterError(const ParameterLayout& layout, std::uint64_t lineTag, std::uint32_t code,
        const WChar* message, std::initializer_list<ParameterValue> values)
    {
        if (code == 0)
            return Error();
        // A value whose type differs from its slot's is stored as empty.
        auto valueFor = [&layout, &values](std::uint32_t index) -> const ParameterValue* {
            if (index >= values.size())
                return nullptr;
            const ParameterValue& value = values.begin()[index];
            return value.type == layout.types[index] ? &value : nullptr;
        };

        const std::size_t slotsEnd = SlotOffset(layout, layout.count);
        const bool inlineMessage = message && !Detail::IsCatalogueText(message);
        const std::size_t messageBytes = inlineMessage ? (Detail::WideLength(message) + 1) * sizeof(WChar) : 0;
        std::size_t size = slotsEnd + messageBytes;
        for (std::uint32_t index = 0; index < layout.count; ++index)
        {
            const ParameterValue* value = valueFor(index);
            const std::size_t bytes = value && value->type != ParameterType::Number ? TextBytes(*value) : 0;
            if (bytes)
                size = AlignFor(value->type, size) + bytes;
        }

        unsigned char* block = Detail::AllocateRecordBlock(size);
        if (!block)
            return Detail::PublishRecord(nullptr);
        ErrorRecord* record = reinterpret_cast<ErrorRecord*>(block);
        Detail::InitRecordHeader(record, code, &layout.kind, lineTag, size);

        std::size_t position = slotsEnd;
        if (inlineMessage)
        {
            std::memcpy(block + position, message, messageBytes);
            record->message = position;
            position += messageBytes;
        }
        else
        {
            record->message = reinterpret_cast<std::uintptr_t>(message);
        }

        for (std::uint32_t index = 0; index < layout.count; ++index)
        {
            unsigned char* const slot = block + SlotOffset(layout, index);
            const ParameterValue* value = valueFor(index);
            if (layout.types[index] == ParameterType::Number)
            {
                const std::uint64_t number = value ? value->number : 0;
                std::memcpy(slot, &number, sizeof number);
                continue;
            }
            std::uintptr_t word = 0;
            if (value)
            {
                if (const std::size_t bytes = TextBytes(*value))
                {
                    const std::size_t aligned = AlignFor(value->type, position);
                    std::memset(block + position, 0, aligned - position);
                    position = aligned;
                    std::memcpy(block + position, value->text, bytes);
                    word = position;
                    position += bytes;
                }
                else
                {
                    word = reinterpret_cast<std::uintptr_t>(value->text);
                }
            }
            std::memcpy(slot, &word, sizeof word);
        }
        return Detail::PublishRecord(record);
    }

    Error MakeTraceLevelError(std::uint64_t lineTag, std::uint32_t code, const WChar* message, std::uint64_t traceLevel)
    {
        return MakeParameterError(kTraceLevelLayout, lineTag, code, message, {NumberParameter(traceLevel)});
    }
}
