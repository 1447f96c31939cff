#pragma once

#include "common/Error.h"
#include "common/Types.h"

#include <cstdint>

namespace Common
{
    // A library opened at run time; deleting it closes the library.
    class SharedLibrary
    {
    public:
        // The symbol's address, or null when the library has none.
        virtual void* FindSymbol(const char* name) = 0;
        // The symbol's address; throws a Common::Error (code 23) when absent.
        virtual void* GetSymbol(const char* name) = 0;
        // The name given to LoadSharedLibrary.
        virtual WString GetFileName() = 0;
        virtual ~SharedLibrary();
    };

    // Flag bits of LoadSharedLibrary.
    const std::int32_t kSharedLibraryGlobal = 1; // symbols visible to later loads
    const std::int32_t kSharedLibraryDeepBind = 2; // prefer the library's own symbols

    // Opens the library with lazy binding; the caller owns the result. Throws a
    // Common::Error (code 1) carrying the name and the loader's text on failure.
    SharedLibrary* LoadSharedLibrary(const WString& fileName, std::int32_t flags);
}
