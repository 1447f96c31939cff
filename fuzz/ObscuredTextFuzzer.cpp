// Reads arbitrary bytes as Base64 text (8-bit and 16-bit) and as obscured
// text: nothing may fail but by an empty or false result, and whatever does
// read back must survive another round trip unchanged.
#include "serialization/Base64.h"
#include "serialization/Obscurer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    void Check(bool condition)
    {
        if (!condition)
            std::abort();
    }

    void CheckBase64RoundTrip(const std::vector<std::uint8_t>& decoded)
    {
        const std::string text = Serialization::EncodeBase64(decoded.data(), decoded.size());
        std::vector<std::uint8_t> again;
        Check(Serialization::DecodeBase64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), again));
        Check(again == decoded);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> decoded;
    if (Serialization::DecodeBase64(data, size, decoded))
    {
        Check(decoded.size() <= size / 4 * 3);
        CheckBase64RoundTrip(decoded);
    }

    std::vector<Common::WChar> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    std::vector<std::uint8_t> wideDecoded;
    if (Serialization::DecodeBase64(units.data(), units.size(), wideDecoded))
        CheckBase64RoundTrip(wideDecoded);

    static const Serialization::BlowfishObscurer obscurer;
    const Common::WString obscured(units.begin(), units.end());
    const Common::WString plain = obscurer.Unobscure(obscured);
    if (!plain.empty())
        Check(obscurer.Unobscure(obscurer.Obscure(plain)) == plain);

    const std::vector<std::uint8_t> bytes(data, data + size);
    Check(obscurer.Unobscure(obscurer.Obscure(bytes)) == bytes);
    return 0;
}
