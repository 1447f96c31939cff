#include "common/Error.h"

#include <cstring>
#include <new>

namespace Common
{
    const char kModuleName[] = "virt_qarn_addon_glx_pic_39029";
    const char kModuleParameterName[] = "$module";

    namespace
    {
        const void* g_catalogueBegin = nullptr;
        const void* g_catalogueEnd = nullptr;

        std::size_t GenericNamesOffsetField() { return kMessageRecordSize; }

        void GetNoMessage(WString& message, const ErrorRecord*) { message.clear(); }

        void GetAnsiMessage(WString& message, const ErrorRecord* record)
        {
            message.clear();
            const unsigned char* text = static_cast<const unsigned char*>(record->ResolveText(record->message));
            if (!text)
                return;
            for (; *text; ++text)
                message.push_back(static_cast<WChar>(*text));
        }

        std::uint64_t NoNumber(const ErrorRecord*, const char*) { return 0; }
        const WChar* NoWide(const ErrorRecord*, const char*) { return nullptr; }
        const char* ModuleOnly(const ErrorRecord*, const char* name) { return Detail::GetModuleParameter(name); }
        const char* ModuleNames(const ErrorRecord*) { return kModuleParameterName; }

        // Generic layout: after the message word, the offset of the comma list of
        // names, then one offset per name to a tagged value.
        const unsigned char* FindGenericValue(const ErrorRecord* record, const char* name)
        {
            const unsigned char* base = reinterpret_cast<const unsigned char*>(record);
            std::uint32_t namesOffset;
            std::memcpy(&namesOffset, base + GenericNamesOffsetField(), sizeof namesOffset);
            if (namesOffset == 0 || namesOffset >= record->size)
                return nullptr;
            const int index = Detail::FindParameterName(reinterpret_cast<const char*>(base + namesOffset), name);
            if (index < 0)
                return nullptr;
            std::uint32_t valueOffset;
            std::memcpy(&valueOffset, base + GenericNamesOffsetField() + sizeof(std::uint32_t) * (1 + index),
                sizeof valueOffset);
            return valueOffset != 0 && valueOffset < record->size ? base + valueOffset : nullptr;
        }

        std::uint64_t GenericNumber(const ErrorRecord* record, const char* name)
        {
            const unsigned char* value = FindGenericValue(record, name);
            if (!value || *value != 'N')
                return 0;
            std::uint64_t number;
            std::memcpy(&number, value + 1, sizeof number);
            return number;
        }

        const char* GenericAnsi(const ErrorRecord* record, const char* name)
        {
            const unsigned char* value = FindGenericValue(record, name);
            return value && *value == 'A' ? reinterpret_cast<const char*>(value + 1) : nullptr;
        }

        const WChar* GenericWide(const ErrorRecord* record, const char* name)
        {
            const unsigned char* value = FindGenericValue(record, name);
            return value && *value == 'W' ? reinterpret_cast<const WChar*>(value + 1) : nullptr;
        }

        const char* GenericNames(const ErrorRecord* record)
        {
            const unsigned char* base = reinterpret_cast<const unsigned char*>(record);
            std::uint32_t namesOffset;
            std::memcpy(&namesOffset, base + GenericNamesOffsetField(), sizeof namesOffset);
            return namesOffset != 0 && namesOffset < record->size ? reinterpret_cast<const char*>(base + namesOffset)
                                                                  : "";
        }

        const ErrorRecordKind kWideMessageKind = {Detail::DestroyRecord, Detail::CloneRecord,
            Detail::GetWideRecordMessage, NoNumber, ModuleOnly, NoWide, ModuleNames};
        const ErrorRecordKind kAnsiMessageKind = {
            Detail::DestroyRecord, Detail::CloneRecord, GetAnsiMessage, NoNumber, ModuleOnly, NoWide, ModuleNames};
        const ErrorRecordKind kCodeOnlyKind = {
            Detail::DestroyRecord, Detail::CloneRecord, GetNoMessage, NoNumber, ModuleOnly, NoWide, ModuleNames};

        // Never destroyed: its one reference is permanent.
        ErrorRecord g_outOfMemoryRecord = {
            1, kOutOfMemoryCode, nullptr, &kCodeOnlyKind, 0, 0, static_cast<std::uint32_t>(kCodeOnlyRecordSize), 0};

        template <class Char>
        ErrorRecord* BuildMessageRecord(std::uint64_t lineTag, std::uint32_t code, const Char* message,
            const ErrorRecordKind* kind, std::size_t length)
        {
            const bool inlineText = message && !Detail::IsCatalogueText(message);
            const std::size_t size = kMessageRecordSize + (inlineText ? (length + 1) * sizeof(Char) : 0);
            unsigned char* block = Detail::AllocateRecordBlock(size);
            if (!block)
                return nullptr;
            ErrorRecord* record = reinterpret_cast<ErrorRecord*>(block);
            Detail::InitRecordHeader(record, code, kind, lineTag, size);
            if (inlineText)
            {
                std::memcpy(block + kMessageRecordSize, message, (length + 1) * sizeof(Char));
                record->message = kMessageRecordSize;
            }
            else
            {
                record->message = reinterpret_cast<std::uintptr_t>(message);
            }
            return record;
        }

        ErrorRecord* OrOutOfMemory(ErrorRecord* record)
        {
            if (record)
            {
                ErrorRecord::AddReference(record);
                return record;
            }
            return ErrorRecord::GetOutOfMemoryRecord();
        }

        const Error g_emptyError;
    }

    namespace Detail
    {
        const ErrorRecordKind kGenericKind = {
            DestroyRecord, CloneRecord, GetWideRecordMessage, GenericNumber, GenericAnsi, GenericWide, GenericNames};

        unsigned char* AllocateRecordBlock(std::size_t size)
        {
            if (size > 0xFFFFFFFFU)
                return nullptr;
            try
            {
                return new unsigned char[size];
            }
            catch (const std::bad_alloc&)
            {
                return nullptr;
            }
        }

        void FreeRecordBlock(ErrorRecord* record) { delete[] reinterpret_cast<unsigned char*>(record); }

        void InitRecordHeader(ErrorRecord* record, std::uint32_t code, const ErrorRecordKind* kind,
            std::uint64_t lineTag, std::size_t size)
        {
            record->referenceCount = 0;
            record->code = code;
            record->subError = nullptr;
            record->kind = kind;
            record->lineTagLow = static_cast<std::uint32_t>(lineTag);
            record->lineTagHigh = static_cast<std::uint32_t>(lineTag >> 32);
            record->size = static_cast<std::uint32_t>(size);
            if (size >= kMessageRecordSize)
                record->message = 0;
        }

        Error PublishRecord(ErrorRecord* record) { return Error::Adopt(OrOutOfMemory(record)); }

        void DestroyRecord(ErrorRecord* record)
        {
            if (record != &g_outOfMemoryRecord)
                FreeRecordBlock(record);
        }

        ErrorRecord* CloneRecord(const ErrorRecord* record)
        {
            unsigned char* block = AllocateRecordBlock(record->size);
            if (!block)
                return nullptr;
            std::memcpy(block, record, record->size);
            ErrorRecord* clone = reinterpret_cast<ErrorRecord*>(block);
            clone->referenceCount = 1;
            clone->subError = nullptr;
            return clone;
        }

        const char* GetModuleParameter(const char* name)
        {
            return name && std::strcmp(name, kModuleParameterName) == 0 ? kModuleName : nullptr;
        }

        void SetCatalogueBounds(const void* begin, const void* end)
        {
            g_catalogueBegin = begin;
            g_catalogueEnd = end;
        }

        void GetCatalogueBounds(const void*& begin, const void*& end)
        {
            begin = g_catalogueBegin;
            end = g_catalogueEnd;
        }

        bool IsCatalogueText(const void* text)
        {
            const unsigned char* p = static_cast<const unsigned char*>(text);
            return g_catalogueBegin && p >= static_cast<const unsigned char*>(g_catalogueBegin) &&
                p < static_cast<const unsigned char*>(g_catalogueEnd);
        }

        int FindParameterName(const char* list, const char* name)
        {
            if (!list || !name)
                return -1;
            const std::size_t wanted = std::strlen(name);
            for (int index = 0; *list; ++index)
            {
                const char* end = std::strchr(list, ',');
                const std::size_t length = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
                if (length == wanted && std::memcmp(list, name, length) == 0)
                    return index;
                if (!end)
                    break;
                list = end + 1;
            }
            return -1;
        }

        void GetWideRecordMessage(WString& message, const ErrorRecord* record)
        {
            const WChar* text = static_cast<const WChar*>(record->ResolveText(record->message));
            if (text)
                message.assign(text, WideLength(text));
            else
                message.clear();
        }

        std::size_t WideLength(const WChar* text)
        {
            std::size_t length = 0;
            while (text[length])
                ++length;
            return length;
        }
    }

    void ErrorRecord::AddReference(ErrorRecord* record)
    {
        if (record)
            __atomic_fetch_add(&record->referenceCount, 1, __ATOMIC_RELAXED);
    }

    void ErrorRecord::Release(ErrorRecord* record)
    {
        // Iterative, so that long cause chains cannot exhaust the stack.
        while (record)
        {
            if (__atomic_sub_fetch(&record->referenceCount, 1, __ATOMIC_ACQ_REL) != 0)
                return;
            ErrorRecord* cause = record->subError;
            record->kind->Destroy(record);
            record = cause;
        }
    }

    ErrorRecord* ErrorRecord::GetOutOfMemoryRecord()
    {
        AddReference(&g_outOfMemoryRecord);
        return &g_outOfMemoryRecord;
    }

    Error::Error(std::uint64_t lineTag, std::uint32_t code, const WChar* message) : m_record(nullptr)
    {
        if (code == 0)
            return;
        m_record = OrOutOfMemory(
            BuildMessageRecord(lineTag, code, message, &kWideMessageKind, message ? Detail::WideLength(message) : 0));
    }

    Error::Error(std::uint64_t lineTag, std::uint32_t code, const char* message) : m_record(nullptr)
    {
        if (code == 0)
            return;
        m_record = OrOutOfMemory(
            BuildMessageRecord(lineTag, code, message, &kAnsiMessageKind, message ? std::strlen(message) : 0));
    }

    Error::Error(std::uint64_t lineTag, std::uint32_t code) : m_record(nullptr)
    {
        if (code == 0)
            return;
        ErrorRecord* record = nullptr;
        if (unsigned char* block = Detail::AllocateRecordBlock(kCodeOnlyRecordSize))
        {
            record = reinterpret_cast<ErrorRecord*>(block);
            Detail::InitRecordHeader(record, code, &kCodeOnlyKind, lineTag, kCodeOnlyRecordSize);
        }
        m_record = OrOutOfMemory(record);
    }

    void Error::Assign(ErrorRecord* record)
    {
        ErrorRecord::AddReference(record);
        ErrorRecord::Release(m_record);
        m_record = record;
    }

    Error Error::Adopt(ErrorRecord* record)
    {
        Error error;
        error.m_record = record;
        return error;
    }

    std::uint32_t Error::GetCode() const { return m_record ? m_record->code : 0; }

    std::uint64_t Error::GetLineTag() const { return m_record ? m_record->GetLineTag() : 0; }

    WString Error::GetMessage() const
    {
        WString message;
        if (m_record)
            m_record->kind->GetMessage(message, m_record);
        return message;
    }

    std::uint64_t Error::GetNumberParameter(const char* name) const
    {
        return m_record ? m_record->kind->GetNumberParameter(m_record, name) : 0;
    }

    const char* Error::GetAnsiParameter(const char* name) const
    {
        return m_record ? m_record->kind->GetAnsiParameter(m_record, name) : nullptr;
    }

    const WChar* Error::GetWideParameter(const char* name) const
    {
        return m_record ? m_record->kind->GetWideParameter(m_record, name) : nullptr;
    }

    const char* Error::GetParameterNames() const { return m_record ? m_record->kind->GetParameterNames(m_record) : ""; }

    Error Error::GetSubError() const
    {
        if (!m_record)
            return Error();
        ErrorRecord::AddReference(m_record->subError);
        return Adopt(m_record->subError);
    }

    void Error::SetSubError(const Error& cause)
    {
        ErrorRecord* causeRecord = cause.m_record;
        ErrorRecord::AddReference(causeRecord);
        if (!m_record)
        {
            m_record = causeRecord;
            return;
        }
        if (__atomic_load_n(&m_record->referenceCount, __ATOMIC_ACQUIRE) == 1)
        {
            ErrorRecord* old = m_record->subError;
            m_record->subError = causeRecord;
            ErrorRecord::Release(old);
            return;
        }
        ErrorRecord* clone = m_record->kind->Clone(m_record);
        if (!clone)
        {
            ErrorRecord::Release(causeRecord);
            return;
        }
        clone->subError = causeRecord;
        ErrorRecord::Release(m_record);
        m_record = clone;
    }

    const Error& GetEmptyError() { return g_emptyError; }

    void ThrowIfError(const Error& result)
    {
        if (!result.Succeeded())
            throw result;
    }
}
