#include "serialization/RandomAccessFile.h"

#include "common/MessageCatalogue.h"
#include "serialization/Base64.h"

#include <utility>
#include <vector>

namespace Serialization
{
    namespace
    {
        const std::uint64_t kUnsupportedAccessTag = 0x5D20B7E14A6C5111ULL;
        const std::uint64_t kUnsupportedReadTag = 0x5D20B7E14A6C5112ULL;

        void RecordUnsupported(Common::file_object& file, std::uint64_t lineTag)
        {
            if (file.GetError().Succeeded())
                file.SetError(Common::Error(
                    lineTag, Common::kNotSupportedCode, Common::GetMessageText(Common::Msg::OperationNotSupported)));
        }

        // A file over bytes of its own, for the decoded content of one element.
        class MemoryFile : public ri_file
        {
        public:
            explicit MemoryFile(std::vector<std::uint8_t>&& bytes)
                : m_bytes(std::move(bytes)), m_size(m_bytes.size()), m_position(0)
            {
            }

            bool Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override
            {
                bytesRead = 0;
                if (!GetError().Succeeded())
                    return false;
                bytesRead = Detail::Readable(m_position, m_size, count);
                if (bytesRead)
                {
                    std::memcpy(buffer, m_bytes.data() + m_position, bytesRead);
                    m_position += bytesRead;
                }
                return true;
            }

            // Known without moving.
            std::uint64_t Size() override { return m_size; }

            void Seek(std::uint64_t position) override { m_position = static_cast<std::int64_t>(position); }

            std::uint64_t SeekFromCurrent(std::int64_t offset) override
            {
                m_position = Detail::MovePosition(m_position, offset);
                return static_cast<std::uint64_t>(m_position);
            }

            std::uint64_t SeekFromEnd(std::int64_t offset) override
            {
                m_position = Detail::MovePosition(static_cast<std::int64_t>(m_size), offset);
                return static_cast<std::uint64_t>(m_position);
            }

        private:
            std::vector<std::uint8_t> m_bytes;
            std::uint64_t m_size;
            std::int64_t m_position;
        };
    }

    bool raccess_file::Rewind()
    {
        Seek(0);
        return true;
    }

    std::uint64_t raccess_file::Size()
    {
        const std::uint64_t position = SeekFromCurrent(0);
        const std::uint64_t size = SeekFromEnd(0);
        Seek(position);
        return size;
    }

    void raccess_file::MarkAccessUnsupported() { RecordUnsupported(*this, kUnsupportedAccessTag); }

    void ri_file::MarkReadUnsupported() { RecordUnsupported(*this, kUnsupportedReadTag); }

    std::unique_ptr<ri_file> OpenBase64Content(const Common::WString& text)
    {
        std::vector<std::uint8_t> bytes;
        if (!DecodeBase64(text.data(), text.size(), bytes))
            return nullptr;
        return std::unique_ptr<ri_file>(new MemoryFile(std::move(bytes)));
    }
}
