#pragma once

#include "common/Error.h"
#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Common
{
    class SharedLibrary;

    // A file keeps the first failure it met; every later operation sees it.
    class file_object
    {
    public:
        virtual ~file_object();
        // Not supported by this module's files: records 0x4000E and returns
        // the recorded error's code.
        virtual std::uint32_t Unsupported();

        const Error& GetError() const { return m_error; }
        void SetError(const Error& error) { m_error = error; }

    protected:
        file_object() {}
        file_object(const file_object&) = delete;
        file_object& operator=(const file_object&) = delete;

        Error m_error;
    };

    class i_file : public virtual file_object
    {
    public:
        // True when nothing failed; bytesRead may be short at the end.
        virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) = 0;
    };

    class sized_file : public virtual file_object
    {
    public:
        virtual bool Rewind() = 0;
        virtual std::uint64_t Size() = 0;
    };

    class si_file : public i_file, public virtual sized_file
    {
    };

    // A resource read through the platform's resource library.
    class SIFileWrapper : public si_file
    {
    public:
        SIFileWrapper(bool extended, const WString& modulePath, const char* name, void* resourceData);
        ~SIFileWrapper() override;

        bool IsOpen() const { return m_handle != nullptr; }

        bool Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override;
        bool Rewind() override;
        std::uint64_t Size() override;

    private:
        typedef bool (*OpenFunction)(void** handle, const WChar* modulePath, const char* name, void* resourceData);
        typedef void (*CloseFunction)(void* handle);
        typedef bool (*RewindFunction)(void* handle);
        typedef bool (*SizeFunction)(void* handle, std::uint64_t* size);
        typedef bool (*ReadFunction)(void* handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead);
        typedef bool (*GetErrorFunction)(void* handle, void* buffer, std::uint32_t flags);

        // The library's own account of the failure, when it gives one, wins
        // over the error built here.
        void RecordFailure(const Error& error);

        void* m_handle;
        std::unique_ptr<SharedLibrary> m_library;
        // Part of the wrapper's layout; the open entry point is chosen from it
        // once, in the constructor.
        [[maybe_unused]] bool m_extended;
        OpenFunction m_open;
        CloseFunction m_close;
        RewindFunction m_rewind;
        SizeFunction m_size;
        ReadFunction m_read;
        GetErrorFunction m_getError;
    };

    // The resource `name` of the module's own file; null when it cannot be
    // opened. Owned by the caller.
    si_file* OpenResourceFile(const char* name);

    // Full path of the file that holds the module's code, computed once.
    const char* GetModulePath();

    namespace Detail
    {
        const std::size_t kModulePathCapacity = 4096;

        // Joins a relative name to the directory (an absolute name ignores
        // it) and drops ".", ".." and empty components; false when the
        // result would not fit, terminator included.
        bool NormalizeModulePath(const char* directory, const char* name, char* out, std::size_t capacity);

        // The resource library, opened by bare name from the library search
        // path; null when it cannot be loaded.
        SharedLibrary* LoadResourceLibrary();
    }
}
