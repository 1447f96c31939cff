/*
 * Carries POSIX thread-specific data over 32-bit keys, turning pthread's error numbers into a
 * sentinel key or a bool.
 */
#include "common/ThreadLocalStorage.h"

#include <pthread.h>

namespace Common
{
    std::uint32_t CreateTlsKey(void (*destructor)(void*))
    {
        pthread_key_t key;
        if (pthread_key_create(&key, destructor) != 0)
            return 0xFFFFFFFF;
        return static_cast<std::uint32_t>(key);
    }

    // Runs no destructor, so values that threads still hold must be freed by the program itself.
    bool DeleteTlsKey(std::uint32_t key) { return pthread_key_delete(static_cast<pthread_key_t>(key)) == 0; }

    void* GetTlsValue(std::uint32_t key) { return pthread_getspecific(static_cast<pthread_key_t>(key)); }

    bool SetTlsValue(std::uint32_t key, void* value)
    {
        return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0;
    }

    std::uint32_t GetCurrentThreadId() { return static_cast<std::uint32_t>(pthread_self()); }
}
