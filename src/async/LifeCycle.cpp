#include "async/LifeCycle.h"

#include <atomic>
#include <cstdint>

namespace Async
{
    namespace Detail
    {
        namespace
        {
            const std::size_t kReserveBlocks = 32;
            const std::size_t kReserveBlockSize = 128;

            struct alignas(alignof(std::max_align_t)) ReserveBlock
            {
                unsigned char bytes[kReserveBlockSize];
            };

            ReserveBlock g_reserve[kReserveBlocks];
            std::atomic<bool> g_reserveUsed[kReserveBlocks];
        }

        void* AllocateReserveBlock(std::size_t size)
        {
            if (size > kReserveBlockSize)
                return nullptr;
            for (std::size_t i = 0; i < kReserveBlocks; ++i)
            {
                if (!g_reserveUsed[i].exchange(true, std::memory_order_acquire))
                    return g_reserve[i].bytes;
            }
            return nullptr;
        }

        void FreeReserveBlock(void* block)
        {
            const std::size_t index = static_cast<std::size_t>(static_cast<ReserveBlock*>(block) - g_reserve);
            g_reserveUsed[index].store(false, std::memory_order_release);
        }
    }
}
