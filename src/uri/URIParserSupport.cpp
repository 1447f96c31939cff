#include "uri/URIParser.hpp"

#include "uri/Uri.h"

#include <limits>

void URIParser::ResetResult()
{
    scheme.clear();
    userInfo.clear();
    host.clear();
    port = -1;
    path.clear();
    query.clear();
    fragment.clear();
}

void URIParser::consume()
{
    if (inputState->guessing > 0)
        append(static_cast<char>(LA(1)));
    CharScanner::consume();
}

unsigned int URIParser::mark()
{
    markedTextLengths.push_back(text.length());
    return CharScanner::mark();
}

void URIParser::rewind(unsigned int position)
{
    if (!markedTextLengths.empty())
    {
        if (markedTextLengths.back() < text.length())
            text.erase(markedTextLengths.back());
        markedTextLengths.pop_back();
    }
    CharScanner::rewind(position);
}

bool URIParser::IsIPV4Octet(const std::string& text)
{
    std::uint32_t value = 0;
    for (const char c : text)
    {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 255)
            return false;
    }
    return true;
}

std::string URIParser::ToLowerAscii(const std::string& text)
{
    std::string lowered(text);
    for (char& c : lowered)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::int32_t URIParser::PortValue(const std::string& digits)
{
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (const char c : digits)
    {
        value = value * 10 + (c - '0');
        if (value > limit)
            return static_cast<std::int32_t>(limit);
    }
    return static_cast<std::int32_t>(value);
}

Common::WString URIParser::Dec(const std::string& text) { return Uri::Decode(Uri::WidenText(text)); }
