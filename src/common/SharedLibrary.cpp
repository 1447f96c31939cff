#include "common/SharedLibrary.h"

#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"

#include <dlfcn.h>

#include <new>
#include <string>

namespace Common
{
    namespace
    {
        const ParameterLayout kLoadFailedLayout =
            MakeParameterLayout("token,dltoken,$module", ParameterType::Wide, ParameterType::Ansi);
        const ParameterLayout kSymbolNotFoundLayout = MakeParameterLayout(
            "token,subtoken,dltoken,$module", ParameterType::Wide, ParameterType::Ansi, ParameterType::Ansi);

        const std::uint64_t kLoadFailedTag = 0x71B8BFE1E576DC3FULL;
        const std::uint64_t kSymbolNotFoundTag = 0x71B8BFE1E576DC62ULL;

        const char* LoaderText()
        {
            const char* text = dlerror();
            return text ? text : "";
        }

        class SharedLibraryUnix : public SharedLibrary
        {
        public:
            SharedLibraryUnix(void* handle, const WString& fileName) : m_handle(handle), m_fileName(fileName) {}
            ~SharedLibraryUnix() override { dlclose(m_handle); }

            void* FindSymbol(const char* name) override { return name ? dlsym(m_handle, name) : nullptr; }

            void* GetSymbol(const char* name) override
            {
                dlerror();
                void* symbol = FindSymbol(name);
                if (!symbol)
                {
                    throw MakeParameterError(kSymbolNotFoundLayout, kSymbolNotFoundTag, kSymbolNotFoundCode,
                        GetMessageText(Msg::SymbolNotFoundInLibrary),
                        {WideParameter(m_fileName.c_str()), AnsiParameter(name ? name : ""),
                            AnsiParameter(LoaderText())});
                }
                return symbol;
            }

            WString GetFileName() override { return m_fileName; }

        private:
            void* m_handle;
            WString m_fileName;
        };
    }

    SharedLibrary::~SharedLibrary() {}

    SharedLibrary* LoadSharedLibrary(const WString& fileName, std::int32_t flags)
    {
        void* handle = nullptr;
        try
        {
            std::string name;
            Utf16ToUtf8(name, fileName.data(), static_cast<std::uint32_t>(fileName.size()));
            int mode = RTLD_LAZY;
            if (flags & kSharedLibraryGlobal)
                mode |= RTLD_GLOBAL;
            if (flags & kSharedLibraryDeepBind)
                mode |= RTLD_DEEPBIND;
            handle = dlopen(name.c_str(), mode);
            if (!handle)
            {
                throw MakeParameterError(kLoadFailedLayout, kLoadFailedTag, kSharedLibraryLoadFailedCode,
                    GetMessageText(Msg::SharedLibraryNotLoaded),
                    {WideParameter(fileName.c_str()), AnsiParameter(LoaderText())});
            }
            return new SharedLibraryUnix(handle, fileName);
        }
        catch (const std::bad_alloc&)
        {
            if (handle)
                dlclose(handle);
            throw Error::Adopt(ErrorRecord::GetOutOfMemoryRecord());
        }
    }
}
