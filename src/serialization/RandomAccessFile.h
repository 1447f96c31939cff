#pragma once

#include "common/ResourceFile.h"
#include "common/Types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Serialization
{
    // Positions are neither tested nor clamped: a file may be placed before
    // its start or past its end, where reads deliver nothing.
    class raccess_file : public virtual Common::sized_file
    {
    public:
        bool Rewind() override;
        // Found by seeking; the position is restored.
        std::uint64_t Size() override;

        virtual void Seek(std::uint64_t position) = 0;
        virtual std::uint64_t SeekFromCurrent(std::int64_t offset) = 0;
        virtual std::uint64_t SeekFromEnd(std::int64_t offset) = 0;
        // Not supported by this module's files: records 0x4000E unless an
        // error is already held.
        virtual void MarkAccessUnsupported();
    };

    class ri_file : public Common::si_file, public virtual raccess_file
    {
    public:
        // Not supported by this module's files, as MarkAccessUnsupported.
        virtual void MarkReadUnsupported();
    };

    namespace Detail
    {
        // Wrapping arithmetic: the result may be anything, but never UB.
        inline std::int64_t MovePosition(std::int64_t base, std::int64_t offset)
        {
            return static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(offset));
        }

        // Bytes a file over `size` bytes delivers at `position` for a read of `count`.
        inline std::uint32_t Readable(std::int64_t position, std::uint64_t size, std::uint32_t count)
        {
            if (position < 0 || static_cast<std::uint64_t>(position) >= size)
                return 0;
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>(count, size - static_cast<std::uint64_t>(position)));
        }
    }

    // A file over bytes the caller keeps alive for the file's life.
    template <class Char>
    class buf_ifile : public ri_file
    {
    public:
        buf_ifile(const Char* data, std::uint32_t size) : m_data(data), m_position(0), m_size(size) {}

        // Reads never fail and ignore the file's error value.
        bool Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override
        {
            bytesRead = Detail::Readable(m_position, m_size * sizeof(Char), count);
            if (bytesRead)
            {
                std::memcpy(buffer, reinterpret_cast<const std::uint8_t*>(m_data) + m_position, bytesRead);
                m_position += bytesRead;
            }
            return true;
        }

        void Seek(std::uint64_t position) override { m_position = static_cast<std::int64_t>(position); }

        std::uint64_t SeekFromCurrent(std::int64_t offset) override
        {
            m_position = Detail::MovePosition(m_position, offset);
            return static_cast<std::uint64_t>(m_position);
        }

        std::uint64_t SeekFromEnd(std::int64_t offset) override
        {
            m_position = Detail::MovePosition(static_cast<std::int64_t>(m_size * sizeof(Char)), offset);
            return static_cast<std::uint64_t>(m_position);
        }

    private:
        const Char* m_data;
        std::int64_t m_position;
        std::uint32_t m_size;
    };

    // Decodes Base64 text (padding required; tab, line feed, carriage return
    // and space skipped anywhere) into a new file that owns the bytes; null
    // when the text is not valid Base64. Owned by the caller.
    std::unique_ptr<ri_file> OpenBase64Content(const Common::WString& text);
}
