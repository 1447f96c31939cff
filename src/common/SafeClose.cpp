#include "common/SafeClose.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace Common
{
    namespace
    {
        std::atomic<std::int32_t> g_mode(kSafeCloseAbort);

        // Read at load, like every other static setting of the module.
        [[maybe_unused]] const bool g_modeRead = (InitSafeCloseMode(), true);

        // The C library's own function, found once by name so that no
        // interposed wrapper hides a double close. Two first callers may both
        // look it up; they find the same function.
        template <class Function>
        Function FindLibcFunction(std::atomic<Function>& cache, const char* name)
        {
            Function function = cache.load(std::memory_order_acquire);
            if (function)
                return function;
            void* library = dlopen("libc.so.6", RTLD_NOW);
            if (!library)
                return nullptr;
            function = reinterpret_cast<Function>(dlsym(library, name));
            if (!function)
            {
                dlclose(library);
                return nullptr;
            }
            cache.store(function, std::memory_order_release);
            return function;
        }

        typedef int (*CloseFunction)(int);
        typedef int (*FcloseFunction)(std::FILE*);
        std::atomic<CloseFunction> g_close(nullptr);
        std::atomic<FcloseFunction> g_fclose(nullptr);

        // Only misuse (EBADF) is reacted to; the caller sees errno as the
        // close left it.
        template <class Function, class Argument>
        int GuardedClose(std::atomic<Function>& cache, const char* name, Argument argument, int failure)
        {
            const Function function = FindLibcFunction(cache, name);
            if (!function)
            {
                ReactToFailedClose();
                errno = ENOSYS;
                return failure;
            }
            const int result = function(argument);
            if (result != 0 && errno == EBADF)
            {
                ReactToFailedClose();
                errno = EBADF;
            }
            return result;
        }
    }

    void InitSafeCloseMode()
    {
        const char* value = std::getenv("QUORVEL_SAFE_CLOSE");
        SafeCloseMode mode = kSafeCloseIgnore;
        if (!value || std::strstr(value, "abort"))
            mode = kSafeCloseAbort;
        if (value && std::strstr(value, "break"))
            mode = kSafeCloseBreak;
        g_mode.store(mode, std::memory_order_relaxed);
    }

    SafeCloseMode GetSafeCloseMode() { return static_cast<SafeCloseMode>(g_mode.load(std::memory_order_relaxed)); }

    void ReactToFailedClose()
    {
        switch (GetSafeCloseMode())
        {
            case kSafeCloseBreak:
                // Stops under a debugger and goes on when it resumes.
                std::raise(SIGTRAP);
                break;
            case kSafeCloseAbort:
                std::abort();
            case kSafeCloseIgnore:
                break;
        }
    }

    int SafeClose(int fd) { return GuardedClose(g_close, "close", fd, -1); }

    int SafeFclose(std::FILE* stream) { return GuardedClose(g_fclose, "fclose", stream, EOF); }
}
