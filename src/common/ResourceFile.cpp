#include "common/ResourceFile.h"

#include "common/ErrorChain.h"
#include "common/MessageCatalogue.h"
#include "common/Mutex.h"
#include "common/SharedLibrary.h"
#include "common/Text.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Common
{
    namespace
    {
        const std::uint64_t kOpenFailedTag = 0x3A61C2F07D4E5102ULL;
        const std::uint64_t kReadFailedTag = 0x3A61C2F07D4E5103ULL;
        const std::uint64_t kSizeFailedTag = 0x3A61C2F07D4E5104ULL;
        const std::uint64_t kRewindFailedTag = 0x3A61C2F07D4E5105ULL;

        const std::uint32_t kLibraryErrorBufferSize = 4096;

        template <class Function>
        Function FindEntryPoint(SharedLibrary* library, const char* name)
        {
            return library ? reinterpret_cast<Function>(library->FindSymbol(name)) : nullptr;
        }

        // The resource data handle, made once per process by the library's
        // initialisation; a failed initialisation is tried again next time.
        void* GetResourceData()
        {
            typedef void* (*InitFunction)();
            // Guards the library and the data handle below.
            static Mutex s_lock;
            // Released at unload, so the module leaves nothing behind.
            static std::unique_ptr<SharedLibrary> s_library;
            static void* s_data = nullptr;
            MutexLock guard(s_lock);
            if (s_data)
                return s_data;
            if (!s_library)
                s_library.reset(Detail::LoadResourceLibrary());
            // Looked up with the initialisation, never called: the data lives
            // as long as the process.
            FindEntryPoint<void (*)(void*)>(s_library.get(), "CloseResourceDataFileApi");
            if (InitFunction init = FindEntryPoint<InitFunction>(s_library.get(), "InitResourceDataFileApi"))
                s_data = init();
            return s_data;
        }

        std::string ComputeModulePath()
        {
            std::vector<char> buffer(Detail::kModulePathCapacity, '\0');
            Dl_info info;
            const char* name = nullptr;
            if (dladdr(reinterpret_cast<void*>(&GetModulePath), &info) && info.dli_fname)
                name = info.dli_fname;
            if (name && std::strchr(name, '/'))
            {
                const std::size_t length = std::strlen(name);
                if (name[0] == '/')
                {
                    if (Detail::NormalizeModulePath("/", name, buffer.data(), buffer.size()))
                        return buffer.data();
                }
                else if (length + 2 < Detail::kModulePathCapacity)
                {
                    std::vector<char> directory(Detail::kModulePathCapacity - 2 - length, '\0');
                    if (getcwd(directory.data(), directory.size()) &&
                        Detail::NormalizeModulePath(directory.data(), name, buffer.data(), buffer.size()))
                        return buffer.data();
                }
            }
            const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
            return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
        }
    }

    namespace Detail
    {
        SharedLibrary* LoadResourceLibrary()
        {
            try
            {
                return LoadSharedLibrary(u"libresource.so", 0);
            }
            catch (const Error&)
            {
            }
            catch (const std::bad_alloc&)
            {
            }
            return nullptr;
        }

        bool NormalizeModulePath(const char* directory, const char* name, char* out, std::size_t capacity)
        {
            std::vector<std::string> components;
            auto add = [&components](const char* path) {
                if (path[0] == '/')
                    components.clear();
                while (*path)
                {
                    const char* end = std::strchr(path, '/');
                    const std::size_t length = end ? static_cast<std::size_t>(end - path) : std::strlen(path);
                    const std::string component(path, length);
                    if (component == "..")
                    {
                        if (!components.empty())
                            components.pop_back();
                    }
                    else if (!component.empty() && component != ".")
                    {
                        components.push_back(component);
                    }
                    path += end ? length + 1 : length;
                }
            };
            add(directory);
            add(name);
            std::string result;
            for (const std::string& component : components)
                result += "/" + component;
            if (result.empty())
                result = "/";
            if (result.size() >= capacity)
                return false;
            std::memcpy(out, result.c_str(), result.size() + 1);
            return true;
        }
    }

    SIFileWrapper::SIFileWrapper(bool extended, const WString& modulePath, const char* name, void* resourceData)
        : m_handle(nullptr),
          m_library(Detail::LoadResourceLibrary()),
          m_extended(extended),
          m_open(FindEntryPoint<OpenFunction>(
              m_library.get(), extended ? "OpenResourceFileExtApi" : "OpenResourceFileZipApi")),
          m_close(FindEntryPoint<CloseFunction>(m_library.get(), "CloseResourceFileApi")),
          m_rewind(FindEntryPoint<RewindFunction>(m_library.get(), "RewindResourceFileApi")),
          m_size(FindEntryPoint<SizeFunction>(m_library.get(), "SizeResourceFileApi")),
          m_read(FindEntryPoint<ReadFunction>(m_library.get(), "ReadResourceFileApi")),
          m_getError(FindEntryPoint<GetErrorFunction>(m_library.get(), "GetResourceFileErrorApi"))
    {
        if (m_open)
            m_open(&m_handle, modulePath.c_str(), name, resourceData);
        if (!m_handle)
            RecordFailure(Error(kOpenFailedTag, kFileNotFoundCode, GetMessageText(Msg::FileDoesNotExist)));
    }

    SIFileWrapper::~SIFileWrapper()
    {
        if (m_handle && m_close)
            m_close(m_handle);
    }

    bool SIFileWrapper::Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead)
    {
        bytesRead = 0;
        if (!m_error.Succeeded() || !m_read)
            return false;
        if (count == 0)
            return true;
        if (m_read(m_handle, buffer, count, &bytesRead))
            return true;
        RecordFailure(Error(kReadFailedTag, kReadErrorCode, GetMessageText(Msg::ReadError)));
        return false;
    }

    bool SIFileWrapper::Rewind()
    {
        if (!m_error.Succeeded() || !m_rewind)
            return false;
        if (m_rewind(m_handle))
            return true;
        RecordFailure(Error(kRewindFailedTag, kSeekErrorCode, GetMessageText(Msg::SeekError)));
        return false;
    }

    std::uint64_t SIFileWrapper::Size()
    {
        if (!m_error.Succeeded() || !m_size)
            return 0;
        std::uint64_t size = 0;
        if (m_size(m_handle, &size))
            return size;
        RecordFailure(Error(kSizeFailedTag, kReadErrorCode, GetMessageText(Msg::ReadError)));
        return 0;
    }

    void SIFileWrapper::RecordFailure(const Error& error)
    {
        m_error = error;
        if (!m_getError)
            return;
        std::vector<std::uint8_t> buffer;
        try
        {
            buffer.assign(kLibraryErrorBufferSize, 0);
        }
        catch (const std::bad_alloc&)
        {
            return;
        }
        if (!m_getError(m_handle, buffer.data(), 0))
            return;
        Error chain;
        ReadErrorChain(chain, buffer.data(), kLibraryErrorBufferSize);
        // Bytes that read as no error must not turn the failure into success.
        if (!chain.Succeeded())
            m_error = chain;
    }

    si_file* OpenResourceFile(const char* name)
    {
        const WString modulePath = WidenString(GetModulePath());
        void* resourceData = GetResourceData();
        SIFileWrapper* file = new (std::nothrow) SIFileWrapper(true, modulePath, name, resourceData);
        if (!file || file->IsOpen())
            return file;
        delete file;
        return nullptr;
    }

    const char* GetModulePath()
    {
        static const std::string s_path = ComputeModulePath();
        return s_path.c_str();
    }
}
