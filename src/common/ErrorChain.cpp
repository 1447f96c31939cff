#include "common/ErrorChain.h"

#include "common/Buffer.h"
#include "common/Text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace Common
{
    namespace
    {
        class ChainWriter
        {
        public:
            void Bytes(const void* data, std::size_t length)
            {
                if (length > 0xFFFFFFFFU || !m_buffer.Append(data, static_cast<std::uint32_t>(length)))
                    throw std::bad_alloc();
            }
            void Byte(std::uint8_t value) { Bytes(&value, 1); }
            void Number(std::uint64_t value, int width)
            {
                std::uint8_t bytes[8];
                for (int i = 0; i < width; ++i)
                    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
                Bytes(bytes, static_cast<std::size_t>(width));
            }
            void Text(const char* text) { Bytes(text, std::strlen(text) + 1); }
            void Wide(const WChar* text, std::size_t length)
            {
                std::string utf8;
                Utf16ToUtf8(utf8, text, static_cast<std::uint32_t>(length));
                Bytes(utf8.c_str(), utf8.size() + 1);
            }

            void Record(const Error& error)
            {
                Number(error.GetCode(), 4);
                Number(error.GetLineTag(), 8);
                const WString message = error.GetMessage();
                Wide(message.c_str(), message.size());
                const char* names = error.GetParameterNames();
                while (names && *names)
                {
                    const char* end = std::strchr(names, ',');
                    const std::string name(names, end ? static_cast<std::size_t>(end - names) : std::strlen(names));
                    names = end ? end + 1 : nullptr;
                    if (name.empty())
                        continue;
                    Text(name.c_str());
                    if (const char* ansi = error.GetAnsiParameter(name.c_str()))
                    {
                        Byte('A');
                        Text(ansi);
                    }
                    else if (const WChar* wide = error.GetWideParameter(name.c_str()))
                    {
                        Byte('W');
                        Wide(wide, Detail::WideLength(wide));
                    }
                    else
                    {
                        Byte('N');
                        Number(error.GetNumberParameter(name.c_str()), 8);
                    }
                }
                Byte(0);
            }

            DynamicBuffer m_buffer;
        };

        struct Parameter
        {
            std::string name;
            std::uint8_t tag;
            std::string ansi;
            WString wide;
            std::uint64_t number;
        };

        // A cursor over outside bytes: every read checks what is left.
        class ChainReader
        {
        public:
            ChainReader(const std::uint8_t* bytes, std::uint32_t length) : m_bytes(bytes), m_left(length) {}

            std::uint32_t Left() const { return m_left; }

            bool Number(std::uint64_t& value, std::uint32_t width)
            {
                if (m_left < width)
                    return false;
                value = 0;
                for (std::uint32_t i = 0; i < width; ++i)
                    value |= static_cast<std::uint64_t>(m_bytes[i]) << (8 * i);
                Skip(width);
                return true;
            }

            std::uint32_t PeekCode() const
            {
                std::uint32_t code = 0;
                for (std::uint32_t i = 0; i < 4 && i < m_left; ++i)
                    code |= static_cast<std::uint32_t>(m_bytes[i]) << (8 * i);
                return code;
            }

            bool Byte(std::uint8_t& value)
            {
                if (m_left == 0)
                    return false;
                value = *m_bytes;
                Skip(1);
                return true;
            }

            // A NUL-terminated text lying whole inside the input.
            bool Text(std::string& text)
            {
                const void* end = m_left ? std::memchr(m_bytes, 0, m_left) : nullptr;
                if (!end)
                    return false;
                const std::uint32_t length =
                    static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(end) - m_bytes);
                text.assign(reinterpret_cast<const char*>(m_bytes), length);
                Skip(length + 1);
                return true;
            }

            bool Wide(WString& text)
            {
                std::string utf8;
                return Text(utf8) &&
                    Utf8ToUtf16(text, reinterpret_cast<const std::uint8_t*>(utf8.data()),
                        static_cast<std::uint32_t>(utf8.size()));
            }

        private:
            void Skip(std::uint32_t count)
            {
                m_bytes += count;
                m_left -= count;
            }

            const std::uint8_t* m_bytes;
            std::uint32_t m_left;
        };

        bool IsNameTaken(const std::vector<Parameter>& parameters, const std::string& name)
        {
            return std::any_of(parameters.begin(), parameters.end(),
                [&name](const Parameter& parameter) { return parameter.name == name; });
        }

        bool ReadParameters(ChainReader& reader, std::vector<Parameter>& parameters)
        {
            for (;;)
            {
                Parameter parameter;
                if (!reader.Text(parameter.name))
                    return false;
                if (parameter.name.empty())
                    return true;
                // A comma would split the name in the record's name list, and a
                // repeated name would answer with its first value alone.
                if (parameter.name.find(',') != std::string::npos || IsNameTaken(parameters, parameter.name) ||
                    !reader.Byte(parameter.tag))
                    return false;
                bool read = false;
                switch (parameter.tag)
                {
                    case 'A':
                        read = reader.Text(parameter.ansi);
                        break;
                    case 'W':
                        read = reader.Wide(parameter.wide);
                        break;
                    case 'N':
                        read = reader.Number(parameter.number, 8);
                        break;
                    default:
                        break;
                }
                if (!read)
                    return false;
                parameters.push_back(std::move(parameter));
            }
        }

        void Put32(std::uint8_t* block, std::size_t at, std::uint32_t value)
        {
            std::memcpy(block + at, &value, sizeof value);
        }

        // One record of the generic layout: header, directory (names offset,
        // then one value offset per name), the message, the name list and the
        // tagged values. 16-bit texts are placed 2-byte aligned.
        Error BuildGenericRecord(
            std::uint32_t code, std::uint64_t lineTag, const WString& message, const std::vector<Parameter>& parameters)
        {
            const std::size_t directory = Detail::kGenericDirectoryOffset;
            std::uint64_t size = directory + 4 * (1 + static_cast<std::uint64_t>(parameters.size()));
            size += size % 2;
            const std::uint64_t messageAt = size;
            size += 2 * (static_cast<std::uint64_t>(message.size()) + 1);
            const std::uint64_t namesAt = size;
            for (const Parameter& parameter : parameters)
                size += parameter.name.size() + 1;
            size += parameters.empty() ? 1 : 0;
            std::vector<std::uint64_t> valueAt;
            for (const Parameter& parameter : parameters)
            {
                if (parameter.tag == 'W' && size % 2 == 0)
                    ++size;
                valueAt.push_back(size);
                size += 1 +
                    (parameter.tag == 'A'          ? parameter.ansi.size() + 1
                            : parameter.tag == 'W' ? 2 * (static_cast<std::uint64_t>(parameter.wide.size()) + 1)
                                                   : 8);
            }
            if (size > 0xFFFFFFFFU)
                return Detail::PublishRecord(nullptr);
            std::uint8_t* block = Detail::AllocateRecordBlock(static_cast<std::size_t>(size));
            if (!block)
                return Detail::PublishRecord(nullptr);
            std::memset(block, 0, static_cast<std::size_t>(size));
            ErrorRecord* record = reinterpret_cast<ErrorRecord*>(block);
            Detail::InitRecordHeader(record, code, &Detail::kGenericKind, lineTag, static_cast<std::size_t>(size));
            record->message = static_cast<std::uintptr_t>(messageAt);
            std::memcpy(block + messageAt, message.c_str(), 2 * (message.size() + 1));

            Put32(block, directory, static_cast<std::uint32_t>(namesAt));
            std::size_t at = static_cast<std::size_t>(namesAt);
            for (std::size_t i = 0; i < parameters.size(); ++i)
            {
                if (i)
                    block[at++] = ',';
                std::memcpy(block + at, parameters[i].name.data(), parameters[i].name.size());
                at += parameters[i].name.size();
            }
            for (std::size_t i = 0; i < parameters.size(); ++i)
            {
                const Parameter& parameter = parameters[i];
                std::uint8_t* value = block + valueAt[i];
                Put32(block, directory + 4 * (1 + i), static_cast<std::uint32_t>(valueAt[i]));
                value[0] = parameter.tag;
                if (parameter.tag == 'A')
                    std::memcpy(value + 1, parameter.ansi.c_str(), parameter.ansi.size() + 1);
                else if (parameter.tag == 'W')
                    std::memcpy(value + 1, parameter.wide.c_str(), 2 * (parameter.wide.size() + 1));
                else
                    std::memcpy(value + 1, &parameter.number, sizeof parameter.number);
            }
            return Detail::PublishRecord(record);
        }

        bool ReadRecord(ChainReader& reader, Error& record)
        {
            std::uint64_t code = 0, lineTag = 0;
            WString message;
            std::vector<Parameter> parameters;
            if (!reader.Number(code, 4) || !reader.Number(lineTag, 8) || !reader.Wide(message) ||
                !ReadParameters(reader, parameters))
                return false;
            record = BuildGenericRecord(static_cast<std::uint32_t>(code), lineTag, message, parameters);
            return record.GetCode() == code;
        }
    }

    std::uint8_t* WriteErrorChain(const Error& error, std::uint32_t& length)
    {
        length = 0;
        ChainWriter writer;
        writer.Byte(kErrorChainFormat);
        for (Error record = error; !record.IsEmpty(); record = record.GetSubError())
            writer.Record(record);
        length = writer.m_buffer.GetLength();
        return writer.m_buffer.Release();
    }

    void ReadErrorChain(Error& out, const std::uint8_t* bytes, std::uint32_t length)
    {
        out = Error();
        if (!bytes || length < 1 || bytes[0] != kErrorChainFormat)
            return;
        ChainReader reader(bytes + 1, length - 1);
        std::vector<Error> records;
        try
        {
            while (reader.Left() >= 12 && reader.PeekCode() != 0)
            {
                Error record;
                if (!ReadRecord(reader, record))
                    break;
                records.push_back(record);
            }
        }
        catch (const std::bad_alloc&)
        {
        }
        // Each record holds its cause alone, so linking from the tail never clones.
        for (std::size_t i = records.size(); i-- > 1;)
            records[i - 1].SetSubError(records[i]);
        if (!records.empty())
            out = records.front();
    }
}
