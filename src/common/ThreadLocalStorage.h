#pragma once

#include <cstdint>

namespace Common
{
    // The new key, or 0xFFFFFFFF when none can be made. The destructor (may
    // be null) runs at a thread's exit for its non-null value.
    std::uint32_t CreateTlsKey(void (*destructor)(void*));
    bool DeleteTlsKey(std::uint32_t key);
    void* GetTlsValue(std::uint32_t key);
    bool SetTlsValue(std::uint32_t key, void* value);

    // The calling thread's native id, in 32 bits.
    std::uint32_t GetCurrentThreadId();
}
