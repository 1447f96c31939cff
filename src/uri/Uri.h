#pragma once

#include "common/Types.h"

#include <cstdint>
#include <memory>
#include <string>

class URIParser;

// A URI as six decoded text parts and a port. Parsing turns local paths into
// "file:" URIs first; composing percent-encodes each part again.
class Uri
{
public:
    // Bits of the encode flag word: each keeps one group of reserved
    // characters literal.
    static const std::uint32_t kKeepSlashes = 1; // "/" and "\"
    static const std::uint32_t kKeepQuestion = 2; // "?"
    static const std::uint32_t kKeepColon = 4; // ":"
    static const std::uint32_t kKeepAmpersand = 8; // "&"
    static const std::uint32_t kKeepEquals = 16; // "="
    static const std::uint32_t kKeepPlus = 32; // "+"

    static const std::uint32_t kPathFlags = kKeepSlashes;
    static const std::uint32_t kLocalPathFlags = kKeepSlashes | kKeepColon;
    static const std::uint32_t kQueryFlags = kKeepSlashes | kKeepQuestion | kKeepColon;
    static const std::uint32_t kAuthorityFlags = kKeepAmpersand | kKeepEquals | kKeepPlus;

    static const std::int32_t kNoPort = -1;

    // Throws Common::Error (0x260001 to 0x260005) when the text is no URI.
    explicit Uri(const Common::WString& text);

    static void Parse(const Common::WString& text, Common::WString& scheme, Common::WString& userInfo,
        Common::WString& host, std::int32_t& port, Common::WString& path, Common::WString& query,
        Common::WString& fragment);

    // The parser that holds the recognised parts; throws on failure. Its
    // input is gone by then: read only its result fields.
    static std::unique_ptr<URIParser> RunParser(const Common::WString& text);

    // Checks a changed value by parsing the composed text again; a failure
    // leaves the value marked as changed.
    Common::WString ToString();

    void SetScheme(const Common::WString& scheme);
    void SetHost(const Common::WString& host);
    void SetQuery(const Common::WString& query);

    const Common::WString& GetScheme() const { return scheme; }
    const Common::WString& GetUserInfo() const { return userInfo; }
    const Common::WString& GetHost() const { return host; }
    std::int32_t GetPort() const { return port; }
    const Common::WString& GetPath() const { return path; }
    const Common::WString& GetQuery() const { return query; }
    const Common::WString& GetFragment() const { return fragment; }
    bool IsModified() const { return modified; }

    static Common::WString PrefixFileScheme(const Common::WString& text);

    static Common::WString Encode(const Common::WString& text, std::uint32_t flags);
    // Each escape gives one code unit; throws 0x260005 on a non-hexadecimal
    // digit after "%".
    static Common::WString Decode(const Common::WString& text);
    static bool StaysLiteral(Common::WChar c, std::uint32_t flags);
    static bool IsSlash(Common::WChar c);
    static Common::WString HexDigitText(std::uint32_t value);
    static std::uint32_t HexValue(Common::WChar c);

    // UTF-8 of the text up to its first NUL.
    static std::string NarrowText(const Common::WString& text);
    // The UTF-8 bytes up to the first NUL; throws 0x260003 when ill-formed.
    static Common::WString WidenText(const std::string& bytes);

private:
    Common::WString scheme;
    Common::WString userInfo;
    Common::WString host;
    std::int32_t port = kNoPort;
    Common::WString path;
    Common::WString query;
    Common::WString fragment;
    bool modified = false;
};
