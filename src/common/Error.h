#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>

namespace Common
{
    struct ErrorRecord;

    // The operations of one record layout. Records carry no virtual table:
    // they are raw, relocatable blocks that point at one of these.
    struct ErrorRecordKind
    {
        void (*Destroy)(ErrorRecord* record);
        ErrorRecord* (*Clone)(const ErrorRecord* record);
        void (*GetMessage)(WString& message, const ErrorRecord* record);
        std::uint64_t (*GetNumberParameter)(const ErrorRecord* record, const char* name);
        const char* (*GetAnsiParameter)(const ErrorRecord* record, const char* name);
        const WChar* (*GetWideParameter)(const ErrorRecord* record, const char* name);
        const char* (*GetParameterNames)(const ErrorRecord* record);
    };

    // Header of every error record. Pointers sit in pointer-sized words, so the
    // 32-bit build has the 28-byte code-only and 32-byte message headers.
    struct ErrorRecord
    {
        std::uint32_t referenceCount;
        std::uint32_t code;
        ErrorRecord* subError;
        const ErrorRecordKind* kind;
        std::uint32_t lineTagLow;
        std::uint32_t lineTagHigh;
        std::uint32_t size;
        // Only in layouts with a message: 0, an offset into the block, or the
        // address of a text outside it (a catalogue text).
        std::uintptr_t message;

        std::uint64_t GetLineTag() const { return (static_cast<std::uint64_t>(lineTagHigh) << 32) | lineTagLow; }

        // Decodes a word of the offset-or-address encoding used by the message
        // and by parameter slots; null for 0.
        const void* ResolveText(std::uintptr_t word) const
        {
            if (word == 0)
                return nullptr;
            if (word < size)
                return reinterpret_cast<const unsigned char*>(this) + word;
            return reinterpret_cast<const void*>(word);
        }

        static void AddReference(ErrorRecord* record);
        static void Release(ErrorRecord* record);
        // A new reference to the static out-of-memory record (code 0xFFF2).
        static ErrorRecord* GetOutOfMemoryRecord();
    };

    const std::size_t kCodeOnlyRecordSize = offsetof(ErrorRecord, message);
    const std::size_t kMessageRecordSize = sizeof(ErrorRecord);

    // The codes of the general family, 0x0000.
    const std::uint32_t kSharedLibraryLoadFailedCode = 1;
    const std::uint32_t kSymbolNotFoundCode = 23;
    const std::uint32_t kOutOfMemoryCode = 0xFFF2;

    // The codes of the common family, 0x0004: files and resources, and a
    // standard out-of-memory exception met on the way.
    const std::uint32_t kReadErrorCode = 0x40001;
    const std::uint32_t kEndOfFileCode = 0x40002;
    const std::uint32_t kSeekErrorCode = 0x40005;
    const std::uint32_t kNotEnoughMemoryCode = 0x40006;
    const std::uint32_t kNotSupportedCode = 0x4000E;
    const std::uint32_t kFileNotFoundCode = 0x40011;

    // Value of the "$module" parameter of every error the module raises.
    extern const char kModuleName[];
    extern const char kModuleParameterName[];

    // The error value of the whole module: a handle to the head of a chain of
    // reference-counted records. A result has succeeded when its code is 0,
    // which the empty handle always has: test results with Succeeded(), and
    // keep IsEmpty() for walking a chain's records.
    //
    // Threads: the records are immutable once published and their counts
    // change atomically, so any number of handles on any threads may share
    // them. One handle, however, is used by one thread at a time; copy it to
    // hand it over. SetSubError changes a head only while this handle holds
    // it alone, and clones a shared one.
    class Error
    {
    public:
        Error() : m_record(nullptr) {}
        Error(std::uint64_t lineTag, std::uint32_t code, const WChar* message);
        Error(std::uint64_t lineTag, std::uint32_t code, const char* message);
        Error(std::uint64_t lineTag, std::uint32_t code);
        // Inline, so that copying an empty error (success) costs no call.
        Error(const Error& other) : m_record(other.m_record)
        {
            if (m_record)
                ErrorRecord::AddReference(m_record);
        }
        Error& operator=(const Error& other)
        {
            if (m_record != other.m_record)
                Assign(other.m_record);
            return *this;
        }
        ~Error()
        {
            if (m_record)
                ErrorRecord::Release(m_record);
        }

        // Takes over one reference to the record (null gives the empty error).
        static Error Adopt(ErrorRecord* record);

        bool IsEmpty() const { return m_record == nullptr; }
        bool Succeeded() const { return GetCode() == 0; }
        // 0 for the empty handle.
        std::uint32_t GetCode() const;
        std::uint64_t GetLineTag() const;
        WString GetMessage() const;
        std::uint64_t GetNumberParameter(const char* name) const;
        const char* GetAnsiParameter(const char* name) const;
        const WChar* GetWideParameter(const char* name) const;
        const char* GetParameterNames() const;
        Error GetSubError() const;

        // Replaces the cause of the head record; a head that other handles
        // share is cloned first, so their chains stay as they were.
        void SetSubError(const Error& cause);

        ErrorRecord* GetRecord() const { return m_record; }

    private:
        void Assign(ErrorRecord* record);

        ErrorRecord* m_record;
    };

    // The module-wide empty error, for code that must return a reference.
    const Error& GetEmptyError();

    // Throws a result that failed; success returns.
    void ThrowIfError(const Error& result);

    inline std::uint32_t GetErrorFamily(std::uint32_t code) { return code >> 16; }
    inline std::uint32_t GetErrorIndex(std::uint32_t code) { return code & 0xFFFF; }

    namespace Detail
    {
        // Every record block comes from here: array new, null when it fails.
        unsigned char* AllocateRecordBlock(std::size_t size);
        void FreeRecordBlock(ErrorRecord* record);

        // Fills the common header (reference count 0) of a freshly allocated block.
        void InitRecordHeader(ErrorRecord* record, std::uint32_t code, const ErrorRecordKind* kind,
            std::uint64_t lineTag, std::size_t size);

        // Publishes a filled record: its reference count becomes 1.
        Error PublishRecord(ErrorRecord* record);

        // The shared Destroy and Clone of all block layouts.
        void DestroyRecord(ErrorRecord* record);
        ErrorRecord* CloneRecord(const ErrorRecord* record);

        // The built-in answer for "$module", null for any other name.
        const char* GetModuleParameter(const char* name);

        // The message catalogue's text area; texts inside it are referenced,
        // never copied. Both null until the catalogue is loaded.
        void SetCatalogueBounds(const void* begin, const void* end);
        void GetCatalogueBounds(const void*& begin, const void*& end);
        bool IsCatalogueText(const void* text);

        std::size_t WideLength(const WChar* text);

        // Position of `name` in a comma-separated name list, compared by length
        // and bytes; -1 when absent or null.
        int FindParameterName(const char* list, const char* name);

        // GetMessage of the 16-bit message layouts.
        void GetWideRecordMessage(WString& message, const ErrorRecord* record);

        // The generic layout, built by the binary-form reader: after the message
        // word, a 32-bit offset of the comma-separated name list, then one 32-bit
        // offset per name to a value tagged 'N' (u64), 'A' (8-bit) or 'W' (16-bit).
        extern const ErrorRecordKind kGenericKind;
        const std::size_t kGenericDirectoryOffset = kMessageRecordSize;
    }
}
