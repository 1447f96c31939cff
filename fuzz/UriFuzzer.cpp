// Builds URI values from arbitrary text, composes them and parses the result
// again; sets outside text through the setters and composes that too. Every
// failure must be a Common::Error.
#include "common/Text.h"
#include "uri/Uri.h"

#include "support/UriRoundTrip.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    // The first byte picks how the rest becomes text: as UTF-8, or as raw
    // 16-bit units (lone surrogates and NULs included).
    Common::WString TextOf(const std::uint8_t* data, std::size_t size)
    {
        Common::WString text;
        if (size == 0)
            return text;
        if (data[0] & 1)
        {
            for (std::size_t i = 1; i + 1 < size; i += 2)
                text.push_back(static_cast<Common::WChar>(data[i] | (data[i + 1] << 8)));
        }
        else
        {
            const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
            Common::Utf8ToUtf16(text, bytes.c_str(), static_cast<std::uint32_t>(bytes.size()));
        }
        return text;
    }

    void Fail(const char* what)
    {
        std::fprintf(stderr, "uri fuzzer: %s\n", what);
        std::abort();
    }

    template <class Call>
    void AllowError(Call call)
    {
        try
        {
            call();
        }
        catch (const Common::Error&)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const Common::WString text = TextOf(data, size);

    AllowError([&text] {
        const Uri uri(text);
        const std::string difference = UriTestSupport::CheckRoundTrip(uri);
        if (!difference.empty())
            Fail(difference.c_str());
    });

    for (std::uint32_t flags : {0U, 1U, 5U, 7U, 56U, 63U})
    {
        if (Uri::Decode(Uri::Encode(text, flags)) != text)
            Fail("decoding an encoded text changed it");
    }
    AllowError([&text] { Uri::Decode(text); });

    AllowError([&text] {
        Uri uri(u"vm://h/p");
        uri.SetHost(text);
        uri.ToString();
    });
    AllowError([&text] {
        Uri uri(u"vm:p");
        uri.SetQuery(text);
        uri.ToString();
    });
    AllowError([&text] {
        Uri uri(u"vm:p");
        uri.SetScheme(text);
        uri.ToString();
    });
    return 0;
}
