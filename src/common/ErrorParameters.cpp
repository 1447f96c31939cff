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

        const std::uintptr_t* Slots(const ErrorRecord* record)
        {
            return reinterpret_cast<const std::uintptr_t*>(reinterpret_cast<const unsigned char*>(record) + kMessageRecordSize);
        }

        // Index of the name among the layout's own parameters, or -1.
        int FindSlot(const ParameterLayout& layout, const char* name, ParameterType type)
        {
            if (!name)
                return -1;
            const std::size_t wanted = std::strlen(name);
            const char* list = layout.names;
            for (std::uint32_t index = 0; index < layout.count && *list; ++index)
            {
                const char* end = std::strchr(list, ',');
                const std::size_t length = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
                if (length == wanted && std::memcmp(list, name, length) == 0)
                    return layout.types[index] == type ? static_cast<int>(index) : -2;
                if (!end)
                    break;
                list = end + 1;
            }
            return -1;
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
        void GetParameterRecordMessage(WString& message, const ErrorRecord* record)
        {
            const WChar* text = static_cast<const WChar*>(record->ResolveText(record->message));
            if (text)
                message.assign(text, WideLength(text));
            else
                message.clear();
        }

        std::uint64_t GetParameterRecordNumber(const ErrorRecord* record, const char* name)
        {
            const int slot = FindSlot(LayoutOf(record), name, ParameterType::Number);
            if (slot < 0)
                return 0;
            const void* value = record->ResolveText(Slots(record)[slot]);
            std::uint64_t number = 0;
            if (value)
                std::memcpy(&number, value, sizeof number);
            return number;
        }

        const char* GetParameterRecordAnsi(const ErrorRecord* record, const char* name)
        {
            const int slot = FindSlot(LayoutOf(record), name, ParameterType::Ansi);
            if (slot == -1)
                return GetModuleParameter(name);
            return slot < 0 ? nullptr : static_cast<const char*>(record->ResolveText(Slots(record)[slot]));
        }

        const WChar* GetParameterRecordWide(const ErrorRecord* record, const char* name)
        {
            const int slot = FindSlot(LayoutOf(record), name, ParameterType::Wide);
            return slot < 0 ? nullptr : static_cast<const WChar*>(record->ResolveText(Slots(record)[slot]));
        }

        const char* GetParameterRecordNames(const ErrorRecord* record)
        {
            return LayoutOf(record).names;
        }
    }

    Error MakeParameterError(const ParameterLayout& layout, std::uint64_t lineTag, std::uint32_t code,
        const WChar* message, std::initializer_list<ParameterValue> values)
    {
        if (code == 0)
            return Error();
        const std::size_t slotBytes = layout.count * sizeof(std::uintptr_t);
        const bool inlineMessage = message && !Detail::IsCatalogueText(message);
        const std::size_t messageBytes = inlineMessage ? (Detail::WideLength(message) + 1) * sizeof(WChar) : 0;
        std::size_t size = kMessageRecordSize + slotBytes + messageBytes;
        for (const ParameterValue& value : values)
            size += value.type == ParameterType::Number ? sizeof(std::uint64_t) : TextBytes(value);

        unsigned char* block = Detail::AllocateRecordBlock(size);
        if (!block)
            return Detail::PublishRecord(nullptr);
        ErrorRecord* record = reinterpret_cast<ErrorRecord*>(block);
        Detail::InitRecordHeader(record, code, &layout.kind, lineTag, size);

        std::size_t position = kMessageRecordSize + slotBytes;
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

        std::uintptr_t* slots = reinterpret_cast<std::uintptr_t*>(block + kMessageRecordSize);
        std::uint32_t index = 0;
        for (const ParameterValue& value : values)
        {
            if (index == layout.count)
                break;
            if (value.type == ParameterType::Number)
            {
                std::memcpy(block + position, &value.number, sizeof value.number);
                slots[index] = position;
                position += sizeof value.number;
            }
            else if (const std::size_t bytes = TextBytes(value))
            {
                std::memcpy(block + position, value.text, bytes);
                slots[index] = position;
                position += bytes;
            }
            else
            {
                slots[index] = reinterpret_cast<std::uintptr_t>(value.text);
            }
            ++index;
        }
        for (; index < layout.count; ++index)
            slots[index] = 0;
        return Detail::PublishRecord(record);
    }

    Error MakeTraceLevelError(std::uint64_t lineTag, std::uint32_t code, const WChar* message, std::uint64_t traceLevel)
    {
        return MakeParameterError(kTraceLevelLayout, lineTag, code, message, {NumberParameter(traceLevel)});
    }
}
