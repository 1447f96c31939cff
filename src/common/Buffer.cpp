#include "common/Buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Common
{
    Buffer::~Buffer() {}

    namespace Detail
    {
        std::uint32_t GrownCapacity(std::uint32_t capacity, std::uint32_t needed)
        {
            const std::uint64_t grown =
                std::min<std::uint64_t>(static_cast<std::uint64_t>(capacity) * 3 / 2, 0xFFFFFFFFU);
            return grown > needed ? static_cast<std::uint32_t>(grown) : needed;
        }
    }

    DynamicBuffer::DynamicBuffer() : m_data(nullptr), m_length(0), m_capacity(0) {}

    DynamicBuffer::~DynamicBuffer() { Clear(); }

    void DynamicBuffer::Clear()
    {
        delete[] m_data;
        m_data = nullptr;
        m_length = 0;
        m_capacity = 0;
    }

    bool DynamicBuffer::Append(const void* data, std::uint32_t length)
    {
        if (!data || length == 0)
            return true;
        if (length > 0xFFFFFFFFU - m_length)
        {
            Clear();
            return false;
        }
        const std::uint32_t needed = m_length + length;
        if (needed > m_capacity)
        {
            const std::uint32_t capacity = Detail::GrownCapacity(m_capacity, needed);
            std::uint8_t* block = new (std::nothrow) std::uint8_t[capacity];
            if (!block)
            {
                Clear();
                return false;
            }
            if (m_length)
                std::memcpy(block, m_data, m_length);
            delete[] m_data;
            m_data = block;
            m_capacity = capacity;
        }
        std::memcpy(m_data + m_length, data, length);
        m_length = needed;
        return true;
    }

    void DynamicBuffer::WriteAt(std::uint32_t offset, const void* data, std::uint32_t length)
    {
        if (data && length && offset <= m_length && length <= m_length - offset)
            std::memcpy(m_data + offset, data, length);
    }

    std::uint8_t* DynamicBuffer::Release()
    {
        std::uint8_t* block = m_data;
        m_data = nullptr;
        m_length = 0;
        m_capacity = 0;
        return block;
    }
}
