#pragma once

#include "common/Types.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace Common
{
    // Byte order of the numeric fields of a GUID in memory.
    struct LittleEndian
    {
    };

    template <class ByteOrder>
    struct GuidTemplate;

    // 16 bytes: Data1 to Data3 little-endian, Data4 in text order. An
    // aggregate, so constants are built by static initialisation.
    template <>
    struct GuidTemplate<LittleEndian>
    {
        std::uint32_t Data1;
        std::uint16_t Data2;
        std::uint16_t Data3;
        std::uint8_t Data4[8];
    };

    typedef GuidTemplate<LittleEndian> Guid;

    static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "GUID fields are stored in host order");

    // The number whose big-endian bytes are the memory bytes of `first`, then `second`.
    inline std::uint64_t ByteOrderKey64(std::uint32_t first, std::uint32_t second)
    {
        return (static_cast<std::uint64_t>(__builtin_bswap32(first)) << 32) | __builtin_bswap32(second);
    }

    inline bool operator==(const Guid& left, const Guid& right)
    {
        return std::memcmp(&left, &right, sizeof(Guid)) == 0;
    }

    inline bool operator!=(const Guid& left, const Guid& right) { return !(left == right); }

    // Numeric order of the fields, which is the order of the text forms.
    inline bool operator<(const Guid& left, const Guid& right)
    {
        if (left.Data1 != right.Data1)
            return left.Data1 < right.Data1;
        if (left.Data2 != right.Data2)
            return left.Data2 < right.Data2;
        if (left.Data3 != right.Data3)
            return left.Data3 < right.Data3;
        std::uint32_t l[2];
        std::uint32_t r[2];
        std::memcpy(l, left.Data4, sizeof l);
        std::memcpy(r, right.Data4, sizeof r);
        return ByteOrderKey64(l[0], l[1]) < ByteOrderKey64(r[0], r[1]);
    }

    // Room for the text form and its 0.
    const std::size_t kGuidTextSize = 37;

    // Writes the 36 upper-case digits in groups 8-4-4-4-12, no braces, and a
    // 0; a null buffer is returned as it is.
    char* FormatGuid(char* buffer, const Guid& guid);
    std::string GuidToString(const Guid& guid);
    WString GuidToWideString(const Guid& guid);

    // Reads the text form (no braces; digits of either case; whatever follows
    // is ignored). On false `out` is unchanged.
    bool GuidFromString(Guid& out, const char* text);

    // Shape only: 8-4-4-4-12 letters or digits separated by "-" or blanks,
    // optionally in braces.
    bool IsGuidText(const char* text);

    // Kind 0, the only kind, makes a random version-4 GUID; others give false.
    bool GenerateGuid(Guid& out, std::int32_t kind);

    // Random bytes from "/dev/urandom", or from the C library's generator
    // where the device fails. Not for secrets. Always true.
    bool GetRandomBytes(void* buffer, std::uint32_t count);

    namespace Detail
    {
        // Reads until `count` bytes arrived, end of file or an error other
        // than an interruption; returns the bytes read.
        std::uint32_t ReadFully(int fd, void* buffer, std::uint32_t count);

        // The C library's generator, seeded once in each process.
        void FillFromFallbackGenerator(void* buffer, std::uint32_t count);
    }
}
