#include "serialization/Base64.h"

namespace Serialization
{
    namespace
    {
        constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        const std::int8_t kInvalid = -1;
        const std::int8_t kSkipped = -2;
        const std::int8_t kPadding = -3;

        struct DecodeTable
        {
            std::int8_t classes[128];

            constexpr DecodeTable() : classes()
            {
                for (std::int8_t& entry : classes)
                    entry = kInvalid;
                for (std::int8_t value = 0; value < 64; ++value)
                    classes[static_cast<unsigned char>(kAlphabet[value])] = value;
                classes[static_cast<unsigned char>('\t')] = kSkipped;
                classes[static_cast<unsigned char>('\n')] = kSkipped;
                classes[static_cast<unsigned char>('\r')] = kSkipped;
                classes[static_cast<unsigned char>(' ')] = kSkipped;
                classes[static_cast<unsigned char>('=')] = kPadding;
            }
        };

        // Constant-initialised, so decoding works during static initialisation.
        constexpr DecodeTable kTable;

        template <class Char>
        std::int8_t Classify(Char c)
        {
            const std::uint32_t code = static_cast<std::uint32_t>(c);
            return code < 128 ? kTable.classes[code] : kInvalid;
        }

        const std::uint32_t kNotData = 0x80000000U;

        // For each place in a quantum, a character's six bits already shifted
        // to that place, or kNotData for anything but an alphabet character.
        struct QuantumTable
        {
            std::uint32_t places[4][256];

            constexpr QuantumTable() : places()
            {
                for (std::uint32_t place = 0; place < 4; ++place)
                    for (std::uint32_t code = 0; code < 256; ++code)
                    {
                        const std::int8_t kind = code < 128 ? kTable.classes[code] : kInvalid;
                        places[place][code] =
                            kind < 0 ? kNotData : static_cast<std::uint32_t>(kind) << (18 - 6 * place);
                    }
            }
        };

        constexpr QuantumTable kQuanta;

        // Only 8-bit codes index the tables; wider ones are never data.
        inline bool FitTables(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) { return true; }
        inline bool FitTables(Common::WChar a, Common::WChar b, Common::WChar c, Common::WChar d)
        {
            return ((a | b | c | d) & 0xFF00) == 0;
        }

        template <class Char>
        bool Decode(const Char* text, std::size_t length, std::vector<std::uint8_t>& out)
        {
            // The decoded bytes never exceed three for every four characters.
            out.resize(length / 4 * 3);
            std::uint8_t* const begin = out.data();
            std::uint8_t* next = begin;
            std::size_t i = 0;
            // Quanta of four alphabet characters, the bulk of any text, in one
            // step each; the character rules below take over at the first
            // quantum holding anything else (padding, white space, the
            // invalid) with nothing pending.
            for (; i + 4 <= length; i += 4, next += 3)
            {
                const Char a = text[i];
                const Char b = text[i + 1];
                const Char c = text[i + 2];
                const Char d = text[i + 3];
                if (!FitTables(a, b, c, d))
                    break;
                const std::uint32_t group =
                    kQuanta.places[0][a] | kQuanta.places[1][b] | kQuanta.places[2][c] | kQuanta.places[3][d];
                if (group & kNotData)
                    break;
                next[0] = static_cast<std::uint8_t>(group >> 16);
                next[1] = static_cast<std::uint8_t>(group >> 8);
                next[2] = static_cast<std::uint8_t>(group);
            }
            std::uint32_t accumulator = 0;
            std::uint32_t pending = 0;
            for (; i < length; ++i)
            {
                const std::int8_t kind = Classify(text[i]);
                if (kind < 0)
                {
                    if (kind == kSkipped)
                        continue;
                    if (kind == kInvalid)
                        return false;
                    break; // padding
                }
                accumulator = (accumulator << 6) | static_cast<std::uint32_t>(kind);
                if (++pending == 4)
                {
                    next[0] = static_cast<std::uint8_t>(accumulator >> 16);
                    next[1] = static_cast<std::uint8_t>(accumulator >> 8);
                    next[2] = static_cast<std::uint8_t>(accumulator);
                    next += 3;
                    accumulator = 0;
                    pending = 0;
                }
            }
            if (i < length)
            {
                // At the first "=".
                if (pending == 2)
                {
                    for (++i; i < length && Classify(text[i]) == kSkipped; ++i)
                    {
                    }
                    if (i == length || Classify(text[i]) != kPadding)
                        return false;
                    *next++ = static_cast<std::uint8_t>(accumulator >> 4);
                }
                else if (pending == 3)
                {
                    *next++ = static_cast<std::uint8_t>(accumulator >> 10);
                    *next++ = static_cast<std::uint8_t>(accumulator >> 2);
                }
                else
                {
                    return false;
                }
                for (++i; i < length; ++i)
                {
                    if (Classify(text[i]) != kSkipped)
                        return false;
                }
            }
            else if (pending != 0)
            {
                return false;
            }
            out.resize(static_cast<std::size_t>(next - begin));
            return true;
        }
    }

    std::string EncodeBase64(const std::uint8_t* bytes, std::size_t count)
    {
        std::string text((count + 2) / 3 * 4, '=');
        char* next = &text[0];
        std::size_t i = 0;
        for (; i + 3 <= count; i += 3, next += 4)
        {
            const std::uint32_t group =
                (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
            next[0] = kAlphabet[group >> 18];
            next[1] = kAlphabet[(group >> 12) & 0x3F];
            next[2] = kAlphabet[(group >> 6) & 0x3F];
            next[3] = kAlphabet[group & 0x3F];
        }
        // The last one or two bytes; the padding is already in place.
        const std::size_t rest = count - i;
        if (rest > 0)
        {
            const std::uint32_t group =
                (std::uint32_t(bytes[i]) << 16) | (rest == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0);
            next[0] = kAlphabet[group >> 18];
            next[1] = kAlphabet[(group >> 12) & 0x3F];
            if (rest == 2)
                next[2] = kAlphabet[(group >> 6) & 0x3F];
        }
        return text;
    }

    bool DecodeBase64(const std::uint8_t* text, std::size_t length, std::vector<std::uint8_t>& out)
    {
        return Decode(text, length, out);
    }

    bool DecodeBase64(const Common::WChar* text, std::size_t length, std::vector<std::uint8_t>& out)
    {
        return Decode(text, length, out);
    }
}
