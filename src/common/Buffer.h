#pragma once

#include <cstdint>

namespace Common
{
    // A byte sink.
    class Buffer
    {
    public:
        // False when the bytes could not be stored; a null data pointer
        // appends nothing.
        virtual bool Append(const void* data, std::uint32_t length) = 0;
        // Overwrites bytes already appended; a range past the end is ignored.
        virtual void WriteAt(std::uint32_t offset, const void* data, std::uint32_t length) = 0;
        virtual ~Buffer();
    };

    // A growing block made with array new. When the block cannot grow, the
    // buffer drops what it held and stays empty.
    class DynamicBuffer : public Buffer
    {
    public:
        DynamicBuffer();
        ~DynamicBuffer() override;
        DynamicBuffer(const DynamicBuffer&) = delete;
        DynamicBuffer& operator=(const DynamicBuffer&) = delete;

        bool Append(const void* data, std::uint32_t length) override;
        void WriteAt(std::uint32_t offset, const void* data, std::uint32_t length) override;

        const std::uint8_t* GetData() const { return m_data; }
        std::uint32_t GetLength() const { return m_length; }
        std::uint32_t GetCapacity() const { return m_capacity; }
        // Hands the block (array new; may be null when empty) to the caller
        // and leaves the buffer empty.
        std::uint8_t* Release();

    private:
        void Clear();

        std::uint8_t* m_data;
        std::uint32_t m_length;
        std::uint32_t m_capacity;
    };

    namespace Detail
    {
        // The capacity after growing to hold `needed` bytes: half as much
        // again, or what is needed when that is more; never past 32 bits.
        std::uint32_t GrownCapacity(std::uint32_t capacity, std::uint32_t needed);
    }
}
