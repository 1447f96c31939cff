#pragma once

#include "common/Error.h"
#include "uri/Uri.h"

#include <string>

namespace UriTestSupport
{
    inline Common::WString LowerAscii(Common::WString text)
    {
        for (Common::WChar& c : text)
        {
            if (c >= u'A' && c <= u'Z')
                c = static_cast<Common::WChar>(c - u'A' + u'a');
        }
        return text;
    }

    // Composes a parsed value and parses the text again. The result must
    // fail cleanly or give the same parts, except what composing is known to
    // change: an escaped upper-case letter in the host comes back lowered,
    // and without a host neither user information nor port is written.
    // Returns what differs, empty when the value passes.
    inline std::string CheckRoundTrip(const Uri& parsed)
    {
        Uri copy(parsed);
        Common::WString composed;
        try
        {
            composed = copy.ToString();
        }
        catch (const Common::Error& error)
        {
            return error.GetCode() == 0x260004 ? std::string() : "composing failed with an unexpected error";
        }
        // The lexer reads the text up to its first NUL only; a text of two
        // code units is a local path (a scheme of one non-ASCII unit counts
        // as two characters in the lexer, which reads bytes).
        if (composed.find(u'\0') != Common::WString::npos || composed.size() <= 2)
            return std::string();
        try
        {
            const Uri again(composed);
            const bool hasHost = !parsed.GetHost().empty();
            if (again.GetScheme() != parsed.GetScheme())
                return "scheme differs";
            if (again.GetUserInfo() != (hasHost ? parsed.GetUserInfo() : Common::WString()))
                return "user information differs";
            if (again.GetHost() != LowerAscii(parsed.GetHost()))
                return "host differs";
            if (again.GetPort() != (hasHost ? parsed.GetPort() : Uri::kNoPort))
                return "port differs";
            if (again.GetPath() != parsed.GetPath())
                return "path differs";
            if (again.GetQuery() != parsed.GetQuery())
                return "query differs";
            if (again.GetFragment() != parsed.GetFragment())
                return "fragment differs";
        }
        catch (const Common::Error& error)
        {
            // Characters that Encode leaves literal but the grammar refuses
            // (control characters), or a host that reads as an address
            // followed by more text.
            if (error.GetCode() != 0x260002 && error.GetCode() != 0x260003)
                return "parsing the composed text failed with an unexpected error";
        }
        return std::string();
    }
}
