// Reads arbitrary bytes as an error chain and compares what the reader kept
// with a decoding of the same bytes made here from the format alone: the same
// records, each with its code, line tag, message, name list and every value
// under its tag, so a read that drops or changes anything is a find. What was
// read must also write and read back unchanged.
#include "common/ErrorChain.h"
#include "common/Text.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // The trap ends the program at once, so the fuzzer reports the current input as a crash.
    void Require(bool condition)
    {
        if (!condition)
            __builtin_trap();
    }

    // The tag tells which one of ansi, wide and number was read; the other two stay empty or zero.
    struct Value
    {
        std::string name;
        std::uint8_t tag;
        std::string ansi;
        Common::WString wide;
        std::uint64_t number;
    };

    // The values keep the order of the bytes, which the comparison of the name list relies on.
    struct Record
    {
        std::uint32_t code;
        std::uint64_t lineTag;
        Common::WString message;
        std::vector<Value> values;
    };

    // A cursor that fails once the bytes run out.
    class Cursor
    {
    public:
        // m_at never passes m_size, so Left cannot wrap around.
        Cursor(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size), m_at(0) {}

        std::size_t Left() const { return m_size - m_at; }

        // Reads the lowest byte first: 34 12 with a width of 2 gives 0x1234. When too few bytes
        // are left, neither out nor the position changes. The width may be at most 8, the size of
        // the result.
        bool Number(std::uint64_t& out, std::size_t width)
        {
            if (Left() < width)
                return false;
            out = 0;
            for (std::size_t i = 0; i < width; ++i)
                out |= static_cast<std::uint64_t>(m_bytes[m_at + i]) << (8 * i);
            m_at += width;
            return true;
        }

        // Takes the bytes up to the next NUL and steps over it, so "ab" moves the cursor by three.
        // Without a NUL in the rest it fails and stays where it was.
        bool Text(std::string& out)
        {
            for (std::size_t end = m_at; end < m_size; ++end)
            {
                if (m_bytes[end] == 0)
                {
                    out.assign(reinterpret_cast<const char*>(m_bytes + m_at), end - m_at);
                    m_at = end + 1;
                    return true;
                }
            }
            return false;
        }

        // Malformed UTF-8 fails as a missing NUL does, though the cursor has then already moved
        // past the text.
        bool Utf8(Common::WString& out)
        {
            std::string bytes;
            return Text(bytes) && Common::Utf8ToUtf16(out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }

    private:
        const std::uint8_t* m_bytes;
        std::size_t m_size;
        std::size_t m_at;
    };

    // An empty name closes the list and is the only way to succeed. Values read before a failure
    // stay in the vector, but the caller then drops the whole record.
    bool DecodeValues(Cursor& cursor, std::vector<Value>& values)
    {
        for (;;)
        {
            Value value{};
            if (!cursor.Text(value.name))
                return false;
            if (value.name.empty())
                return true;
            // The comma separates names in the joined list, where a single name "a,b" would look
            // like two.
            if (value.name.find(',') != std::string::npos)
                return false;
            // Parameters are fetched by name, so a second value under the same name could not be
            // told from the first.
            for (const Value& earlier : values)
            {
                if (earlier.name == value.name)
                    return false;
            }
            std::uint64_t tag = 0;
            if (!cursor.Number(tag, 1))
                return false;
            value.tag = static_cast<std::uint8_t>(tag);
            // After the tag, 'A' and 'W' are followed by text up to a NUL, the latter in UTF-8,
            // and 'N' by eight bytes. Another tag has no known length, so reading cannot go on.
            const bool read = value.tag == 'A' ? cursor.Text(value.ansi)
                : value.tag == 'W'             ? cursor.Utf8(value.wide)
                : value.tag == 'N'             ? cursor.Number(value.number, 8)
                                               : false;
            if (!read)
                return false;
            values.push_back(value);
        }
    }

    // The format: 0x01, then records while twelve bytes are left and the
    // next code is not 0; a record that is cut or malformed ends the chain.
    std::vector<Record> Decode(const std::uint8_t* bytes, std::size_t size)
    {
        std::vector<Record> records;
        if (size < 1 || bytes[0] != Common::kErrorChainFormat)
            return records;
        Cursor cursor(bytes + 1, size - 1);
        // Twelve bytes cover the code (4) and the line tag (8), so neither Number call in this
        // loop can fail and their results are not checked.
        while (cursor.Left() >= 12)
        {
            Record record{};
            std::uint64_t code = 0;
            cursor.Number(code, 4);
            if (code == 0)
                break;
            record.code = static_cast<std::uint32_t>(code);
            cursor.Number(record.lineTag, 8);
            // The record is added only once it is complete; those before it are kept.
            if (!cursor.Utf8(record.message) || !DecodeValues(cursor, record.values))
                break;
            records.push_back(record);
        }
        return records;
    }

    // A string cannot be built from a null pointer, so null reads as empty text.
    Common::WString Wide(const Common::WChar* text) { return text ? Common::WString(text) : Common::WString(); }

    // Steps through the expected records and the chain side by side, from the outermost error
    // inwards. A missing record shows at the top of the loop, a surplus one in the last check.
    void Compare(const std::vector<Record>& expected, const Common::Error& chain)
    {
        Common::Error record = chain;
        for (const Record& want : expected)
        {
            Require(!record.IsEmpty());
            Require(record.GetCode() == want.code && record.GetLineTag() == want.lineTag);
            Require(record.GetMessage() == want.message);
            // Names are joined in reading order, so "x" and "y" must come back as "x,y"; a record
            // without values may report null or an empty list.
            std::string names;
            for (const Value& value : want.values)
                names += (names.empty() ? "" : ",") + value.name;
            const char* got = record.GetParameterNames();
            Require(names == (got ? got : ""));
            // Each value is asked for as all three kinds: only the getter of its own kind may find
            // it, the others must give null or 0.
            for (const Value& value : want.values)
            {
                const char* name = value.name.c_str();
                const char* ansi = record.GetAnsiParameter(name);
                const Common::WChar* wide = record.GetWideParameter(name);
                const std::uint64_t number = record.GetNumberParameter(name);
                switch (value.tag)
                {
                    case 'A':
                        Require(ansi && value.ansi == ansi && !wide && number == 0);
                        break;
                    case 'W':
                        Require(!ansi && wide && Wide(wide) == value.wide && number == 0);
                        break;
                    // Only 'N' gets here, as DecodeValues refuses other tags.
                    default:
                        Require(!ansi && !wide && number == value.number);
                        break;
                }
            }
            record = record.GetSubError();
        }
        Require(record.IsEmpty());
    }

    // The array returned is owned here and freed on return. The explicit length keeps the NULs
    // inside the bytes.
    std::string Write(const Common::Error& chain)
    {
        std::uint32_t length = 0;
        std::unique_ptr<std::uint8_t[]> bytes(Common::WriteErrorChain(chain, length));
        return std::string(reinterpret_cast<const char*>(bytes.get()), length);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader takes a 32-bit length, which a larger size would not fit.
    if (size > 0xFFFFFFFFU)
        return 0;
    Common::Error chain;
    Common::ReadErrorChain(chain, data, static_cast<std::uint32_t>(size));
    Compare(Decode(data, size), chain);

    // The second writing is compared with the first, not with the input, which may hold a cut
    // record or bytes after the end that the reader does not keep.
    const std::string written = Write(chain);
    Common::Error again;
    Common::ReadErrorChain(
        again, reinterpret_cast<const std::uint8_t*>(written.data()), static_cast<std::uint32_t>(written.size()));
    Require(Write(again) == written);
    return 0;
}
