#include "uri/Uri.h"

#include "common/MessageCatalogue.h"
#include "common/Mutex.h"
#include "common/Text.h"
#include "uri/URIParser.hpp"
#include "uri/UriErrors.h"
#include "uri/UriInputBuffer.h"

namespace
{
    // The generated lexer and its runtime are not known to be reentrant, so
    // every parse in the process runs under this one lock.
    Common::LightweightMutex UriParserLock;

    bool IsAsciiLetter(Common::WChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

    bool StartsWithOneSlash(const Common::WString& text)
    {
        return !text.empty() && text[0] == u'/' && (text.size() == 1 || text[1] != u'/');
    }

    bool StartsWithTwoSlashes(const Common::WString& text)
    {
        return text.size() >= 2 && Uri::IsSlash(text[0]) && Uri::IsSlash(text[1]);
    }

    // Texts that cannot be read as "scheme:..." with a scheme of two or more
    // characters are local paths: drive letters, UNC paths, plain names.
    bool IsLocalPath(const Common::WString& text)
    {
        if (text.size() >= 2 && text[1] == u':' && IsAsciiLetter(text[0]))
            return true;
        if (text.size() <= 2 || StartsWithTwoSlashes(text))
            return true;
        const std::size_t colon = text.find(u':');
        if (colon == Common::WString::npos || colon == 0)
            return true;
        return text.find(u'/') < colon;
    }
}

Uri::Uri(const Common::WString& text) { Parse(text, scheme, userInfo, host, port, path, query, fragment); }

void Uri::Parse(const Common::WString& text, Common::WString& scheme, Common::WString& userInfo, Common::WString& host,
    std::int32_t& port, Common::WString& path, Common::WString& query, Common::WString& fragment)
{
    const std::unique_ptr<URIParser> parser = RunParser(text);
    scheme = parser->scheme;
    userInfo = parser->userInfo;
    host = parser->host;
    port = parser->port;
    path = parser->path;
    query = parser->query;
    fragment = parser->fragment;
}

std::unique_ptr<URIParser> Uri::RunParser(const Common::WString& text)
{
    if (text.empty())
        throw Common::Error(0x5E2A61C03B260001ull, UriErrors::kEmpty, Common::GetMessageText(Common::Msg::UriEmpty));

    Common::WString prepared;
    if (StartsWithOneSlash(text))
        prepared = PrefixFileScheme(Encode(text, kPathFlags));
    else if (IsLocalPath(text))
        prepared = PrefixFileScheme(Encode(text, kLocalPathFlags));
    else
        prepared = text;
    const std::string bytes = NarrowText(prepared);

    Common::LightweightMutexLock guard(UriParserLock);
    UriInputBuffer input(bytes.data(), bytes.size());
    std::unique_ptr<URIParser> parser(new URIParser(input));
    parser->ResetResult();
    int next = antlr::CharScanner::EOF_CHAR;
    try
    {
        parser->mURI(false);
        next = parser->LA(1);
    }
    catch (const antlr::ANTLRException& failure)
    {
        const Common::WString message = Common::WidenString(failure.getMessage());
        throw UriErrors::MakeStringError(0x5E2A61C03B260102ull, UriErrors::kRejected,
            Common::GetMessageText(Common::Msg::UriRejected), message.c_str());
    }
    if (next != antlr::CharScanner::EOF_CHAR)
    {
        const Common::WChar character[] = {static_cast<Common::WChar>(next & 0xFF), 0};
        throw UriErrors::MakeStringError(0x5E2A61C03B260202ull, UriErrors::kRejected,
            Common::GetMessageText(Common::Msg::UriInvalidCharacter), character);
    }
    return parser;
}

Common::WString Uri::ToString()
{
    Common::WString text = scheme;
    text += u':';
    const bool hasAuthority = !host.empty();
    if (hasAuthority)
    {
        text += u"//";
        if (!userInfo.empty())
        {
            text += Encode(userInfo, kAuthorityFlags);
            text += u'@';
        }
        text += Encode(host, kAuthorityFlags);
        if (port != kNoPort)
        {
            Common::WChar digits[11];
            Common::FormatDecimal(digits, static_cast<std::uint32_t>(port), Common::kDecimalTerminate);
            text += u':';
            text += digits;
        }
    }
    if (!path.empty())
    {
        if (hasAuthority)
        {
            if (!IsSlash(path[0]))
                text += u'/';
        }
        else if (StartsWithTwoSlashes(path))
        {
            throw UriErrors::MakeStringError(0x5E2A61C03B260004ull, UriErrors::kInvalidComponent,
                Common::GetMessageText(Common::Msg::UriInvalidComponent), path.c_str());
        }
        text += Encode(path, StartsWithOneSlash(path) ? kPathFlags : kLocalPathFlags);
    }
    if (!query.empty())
    {
        text += u'?';
        text += Encode(query, kQueryFlags);
    }
    if (!fragment.empty())
    {
        text += u'#';
        text += Encode(fragment, kQueryFlags);
    }
    if (modified)
    {
        RunParser(text);
        modified = false;
    }
    return text;
}

void Uri::SetScheme(const Common::WString& value)
{
    scheme = value;
    modified = true;
}

void Uri::SetHost(const Common::WString& value)
{
    host = value;
    modified = true;
}

void Uri::SetQuery(const Common::WString& value)
{
    query = value;
    modified = true;
}

Common::WString Uri::PrefixFileScheme(const Common::WString& text) { return u"file:" + text; }
