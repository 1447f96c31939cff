/*
 * Turns a packet read from a file into a node tree, choosing text or binary form by its first
 * bytes. parse_xml_packet builds a tokenizer, whose constructor already reads the first token.
 * build_element then recurses over the tokens, while the binary marker hands the same file to the
 * binary reader instead. Inside next(), a function chosen by the lexer state looks ahead with
 * peek, moves m_scan and tells whether a token came out. Bytes from m_start on stay buffered, and
 * m_whitespace carries the spacing rule from token to token.
 */
#include "serialization/XmlPacketReader.h"

#include "serialization/BinaryXml.h"

#include <cstring>
#include <new>

namespace Serialization
{
    namespace
    {
        // Must equal the length of "BXML": refill asks for this many bytes before the format is
        // known, and sniff steps over as many.
        const std::size_t kSniffLength = 4;
        const std::size_t kChunkSize = 1024;
        // Above every code point, so a long run of digits cannot wrap into range.
        const std::uint32_t kReferenceCeiling = 0x110000;

        bool IsWhitespace(std::uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

        // ASCII only, so a tag whose name starts with a byte of 0x80 or above ends in a lexical
        // error.
        bool IsNameStart(std::uint8_t c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        }

        bool IsNameChar(std::uint8_t c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

        // The failure value is -1 because 0 is a valid digit; 'b' gives 98 - 97 + 10 = 11.
        int HexDigit(std::uint8_t c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        }

        void AppendCodePoint(Common::WString& out, std::uint32_t c)
        {
            // A surrogate pair. U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D;
            // the low ten bits, 0x200, give 0xDE00. Subtracting 0x10000 leaves those ten bits
            // unchanged, so the second line can use c directly.
            if (c >= 0x10000)
            {
                out.push_back(static_cast<Common::WChar>(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(static_cast<Common::WChar>(0xDC00 + (c & 0x3FF)));
            }
            else
            {
                out.push_back(static_cast<Common::WChar>(c));
            }
        }

        struct NamedEntity
        {
            const char* name; // with its ";"
            Common::WChar value;
        };

        // No entry is a prefix of another, so the order of the entries does not matter.
        const NamedEntity kNamedEntities[] = {
            {"amp;", u'&'}, {"apos;", u'\''}, {"gt;", u'>'}, {"lt;", u'<'}, {"quot;", u'"'}};
    }

    std::size_t decode_utf8_run(const std::uint8_t* bytes, std::size_t length, Common::WString& out)
    {
        std::size_t i = 0;
        while (i < length)
        {
            const std::uint8_t lead = bytes[i];
            if (lead < 0x80)
            {
                if (lead < 32)
                    return i;
                out.push_back(lead);
                ++i;
                continue;
            }
            std::size_t continuation;
            // Bounds of the next continuation byte. Some leads narrow them for the first one: 0xE0
            // and 0xF0 to bar overlong forms, 0xED to bar surrogates, 0xF4 to bar values above
            // U+10FFFF. After that byte the full range applies again.
            std::uint8_t low = 0x80;
            std::uint8_t high = 0xBF;
            std::uint32_t c;
            if (lead >= 0xC2 && lead <= 0xDF)
            {
                continuation = 1;
                c = lead & 0x1F;
            }
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                continuation = 2;
                c = lead & 0x0F;
                if (lead == 0xE0)
                    low = 0xA0;
                else if (lead == 0xED)
                    high = 0x9F;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                continuation = 3;
                c = lead & 0x07;
                if (lead == 0xF0)
                    low = 0x90;
                else if (lead == 0xF4)
                    high = 0x8F;
            }
            else
            {
                // Stray continuation bytes, 0xC0 and 0xC1 (overlong by nature) and everything from
                // 0xF5 up.
                return i;
            }
            for (std::size_t k = 1; k <= continuation; ++k)
            {
                // A sequence cut off by the end of the run is blamed on its lead byte, a wrong
                // continuation byte on itself.
                if (i + k >= length)
                    return i;
                const std::uint8_t next = bytes[i + k];
                if (next < low || next > high)
                    return i + k;
                // E2 82 AC starts with c = 2, becomes 0x82 and then 0x20AC.
                c = (c << 6) | (next & 0x3F);
                low = 0x80;
                high = 0xBF;
            }
            if (c == 0xFFFE || c == 0xFFFF)
                return i;
            AppendCodePoint(out, c);
            i += continuation + 1;
        }
        return length;
    }

    xml_tokenizer::xml_tokenizer(ri_file& file)
        // Whitespace before the root is no content.
        : m_state(kSniff),
          m_whitespace(kDropSpace),
          m_file(file),
          m_ended(false),
          m_stopped(false),
          m_line(1),
          m_column(0),
          m_start(0),
          m_scan(0),
          m_token(kXmlEnd)
    {
        next();
    }

    void xml_tokenizer::refill()
    {
        // Only the current token has to stay buffered.
        if (m_start > 0)
        {
            m_buffer.erase(0, m_start);
            m_scan -= m_start;
            m_start = 0;
        }
        // While sniffing no byte past the marker may be taken from the file:
        // the binary reader continues right after it.
        std::size_t chunk = kChunkSize;
        if (m_state == kSniff)
            chunk = m_buffer.size() < kSniffLength ? kSniffLength - m_buffer.size() : 1;
        // The buffer may move here and m_scan may have shifted above, so callers keep offsets, not
        // pointers, across a peek.
        const std::size_t old = m_buffer.size();
        m_buffer.resize(old + chunk);
        std::uint32_t got = 0;
        m_file.Read(&m_buffer[old], static_cast<std::uint32_t>(chunk), got);
        if (got > chunk)
            got = 0;
        m_buffer.resize(old + got);
        // A failed read that delivers nothing looks like the end of input here; parse_xml_packet
        // tells them apart by asking the file for its error.
        if (got == 0)
        {
            m_ended = true;
            // The sentinel gives the scan position a real zero byte to stop on, and lets fail tell
            // the end of input from a zero byte inside the data.
            m_buffer.push_back('\0');
        }
    }

    std::uint8_t xml_tokenizer::peek_beyond(std::size_t offset)
    {
        while (m_scan + offset >= m_buffer.size())
        {
            if (m_ended)
                return 0;
            refill();
        }
        return static_cast<std::uint8_t>(m_buffer[m_scan + offset]);
    }

    void xml_tokenizer::begin_token()
    {
        // Line and column are brought up to date only here, over the bytes since the last start,
        // which refill may drop afterwards. Bytes are counted, not characters. A tab at column 3
        // gives (3 | 7) + 1 = 8, one at column 8 gives 16.
        for (std::size_t i = m_start; i < m_scan; ++i)
        {
            const char c = m_buffer[i];
            if (c == '\t')
                m_column = (m_column | 7) + 1;
            else if (c == '\n')
            {
                ++m_line;
                m_column = 0;
            }
            else
                ++m_column;
        }
        m_start = m_scan;
    }

    // Also the normal way to reach kXmlEnd: after the root, content stops on the sentinel and
    // calls this. The test uses m_scan, so callers that looked ahead move it first if the end
    // should be recognised. The reported position remains the start of the token.
    void xml_tokenizer::fail() { stop((m_ended && m_scan + 1 >= m_buffer.size()) ? kXmlEnd : kXmlError); }

    void xml_tokenizer::stop(xml_token token)
    {
        m_token = token;
        m_stopped = true;
        m_text.clear();
        m_name.clear();
    }

    // "a  b" comes out as "a" and " b": the run of spaces is held back until more text proves it
    // is not trailing. Afterwards the mode is kNoSpace, so the next whitespace counts again.
    void xml_tokenizer::emit_text()
    {
        if (m_whitespace == kPendingSpace)
            m_text.insert(m_text.begin(), u' ');
        m_whitespace = kNoSpace;
        m_token = kXmlText;
    }

    void xml_tokenizer::skip_whitespace()
    {
        ++m_scan;
        // kDropSpace stays as it is, which swallows a whole leading run; kPendingSpace stays too,
        // which folds a run into one space.
        if (m_whitespace == kNoSpace)
            m_whitespace = kPendingSpace;
    }

    bool xml_tokenizer::starts_with(const char* literal)
    {
        for (std::size_t k = 0; literal[k]; ++k)
        {
            if (peek(k) != static_cast<std::uint8_t>(literal[k]))
                return false;
        }
        return true;
    }

    // Callers have checked the first byte with IsNameStart, so the name is not empty. It is copied
    // only after the last peek, when m_scan is final.
    void xml_tokenizer::read_name()
    {
        std::size_t length = 0;
        while (IsNameChar(peek(length)))
            ++length;
        m_name.assign(m_buffer, m_scan, length);
        m_scan += length;
    }

    bool xml_tokenizer::decode_run(std::size_t length)
    {
        // The pointer is taken after the caller has peeked past the whole run, so no refill can
        // invalidate it. Since runs end at an ASCII byte or the end of input, a chunk boundary
        // does not split a character.
        const std::size_t rejected =
            decode_utf8_run(reinterpret_cast<const std::uint8_t*>(m_buffer.data()) + m_scan, length, m_text);
        if (rejected < length)
        {
            // Reported at the rejected byte itself.
            m_scan += rejected;
            begin_token();
            stop(kXmlError);
            return false;
        }
        m_scan += length;
        return true;
    }

    // The character goes straight into the text, so a referenced space or line feed such as
    // "&#10;" is not normalised as a literal one would be.
    void xml_tokenizer::read_reference()
    {
        ++m_scan; // "&"
        if (peek(0) == '#')
        {
            const bool hex = peek(1) == 'x';
            m_scan += hex ? 2 : 1;
            std::uint32_t value = 0;
            std::size_t digits = 0;
            for (;; ++digits)
            {
                const std::uint8_t c = peek(digits);
                const int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
                if (digit < 0)
                    break;
                value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
                // Clamping at each digit keeps the product within 32 bits, as 0x110000 * 16 + 15
                // still fits. Once reached, the ceiling sticks, because a further digit exceeds it
                // again, and the check below refuses it.
                if (value > kReferenceCeiling)
                    value = kReferenceCeiling;
            }
            m_scan += digits;
            // Neither a 0 unit nor a lone surrogate is a character.
            if (digits == 0 || peek(0) != ';' || value == 0 || value >= kReferenceCeiling ||
                (value >= 0xD800 && value <= 0xDFFF))
            {
                fail();
                return;
            }
            ++m_scan;
            AppendCodePoint(m_text, value);
            emit_text();
            return;
        }
        for (const NamedEntity& entity : kNamedEntities)
        {
            // The names include ";", so "&ampx" does not match and the length skipped covers the
            // whole reference.
            if (starts_with(entity.name))
            {
                m_scan += std::strlen(entity.name);
                m_text.push_back(entity.value);
                emit_text();
                return;
            }
        }
        fail();
    }

    bool xml_tokenizer::sniff()
    {
        // The state stays kSniff after the marker, so next() must not be called again: it would
        // take bytes that belong to the binary reader. For text the bytes already read remain in
        // the buffer and content goes on with them.
        if (starts_with("BXML"))
        {
            m_scan += kSniffLength;
            m_token = kXmlBinaryMarker;
            return true;
        }
        if (starts_with("\xEF\xBB\xBF"))
            m_scan += 3;
        m_state = kContent;
        return false;
    }

    bool xml_tokenizer::content()
    {
        const std::uint8_t c = peek(0);
        if (IsWhitespace(c))
        {
            skip_whitespace();
            return false;
        }
        // Covers control bytes as well as the zero that peek returns at the end of input.
        if (c < 32)
        {
            fail();
            return true;
        }
        if (c == '<')
        {
            const std::uint8_t next = peek(1);
            if (IsNameStart(next))
            {
                // The pending space ends the text before the child; the tag
                // is read again on the next call.
                if (m_whitespace == kPendingSpace)
                {
                    emit_text();
                    return true;
                }
                ++m_scan;
                read_name();
                m_token = kXmlStartTag;
                m_state = kInTag;
                m_whitespace = kDropSpace;
                return true;
            }
            if (next == '/')
            {
                if (!IsNameStart(peek(2)))
                {
                    fail();
                    return true;
                }
                m_scan += 2;
                read_name();
                m_token = kXmlEndTag;
                m_state = kInTag;
                // Forgets a pending space, so "a </x>" yields just "a", and lets whitespace after
                // the end tag count in the parent.
                m_whitespace = kNoSpace;
                return true;
            }
            if (next == '?')
            {
                m_scan += 2;
                m_state = kProcessingInstruction;
                return false;
            }
            if (starts_with("<!--"))
            {
                // Past the whole opener, so that its own dashes cannot serve as part of the
                // closing "-->".
                m_scan += 4;
                m_state = kComment;
                return false;
            }
            static const char kCDataOpen[] = "<![CDATA[";
            if (starts_with(kCDataOpen))
            {
                // cdata does not go through emit_text, so a pending space has to leave as its own
                // token first. m_scan stays put and the next call meets the opener again.
                if (m_whitespace == kPendingSpace)
                {
                    emit_text();
                    return true;
                }
                m_scan += sizeof kCDataOpen - 1;
                m_state = kCData;
                m_whitespace = kNoSpace;
                return false;
            }
            fail();
            return true;
        }
        if (c == '&')
        {
            read_reference();
            return true;
        }
        std::size_t length = 0;
        // Spaces end the run too, which leaves them to skip_whitespace.
        for (std::uint8_t b = c; b >= 33 && b != '&' && b != '<'; b = peek(length))
            ++length;
        if (decode_run(length))
            emit_text();
        return true;
    }

    // Whitespace is kept here. A section arrives in pieces, as tabs, line feeds and "]" come
    // singly; "]]]>" gives the text "]" and then closes. The closing token carries empty text,
    // which adds nothing when the reader appends it.
    bool xml_tokenizer::cdata()
    {
        const std::uint8_t c = peek(0);
        if (c == ']')
        {
            if (peek(1) == ']' && peek(2) == '>')
            {
                m_scan += 3;
                m_state = kContent;
            }
            else
            {
                ++m_scan;
                m_text.push_back(u']');
            }
            m_token = kXmlText;
            return true;
        }
        if (c == '\t' || c == '\n')
        {
            ++m_scan;
            m_text.push_back(c);
            m_token = kXmlText;
            return true;
        }
        // Dropped, so a "\r\n" pair becomes "\n".
        if (c == '\r')
        {
            ++m_scan;
            return false;
        }
        if (c < 32)
        {
            fail();
            return true;
        }
        std::size_t length = 0;
        for (std::uint8_t b = c; b >= 32 && b != ']'; b = peek(length))
            ++length;
        if (decode_run(length))
            m_token = kXmlText;
        return true;
    }

    bool xml_tokenizer::in_tag()
    {
        const std::uint8_t c = peek(0);
        if (IsWhitespace(c))
        {
            ++m_scan;
            return false;
        }
        if (c == '>')
        {
            ++m_scan;
            m_token = kXmlTagClose;
            m_state = kContent;
            return true;
        }
        if (c == '/')
        {
            if (peek(1) != '>')
            {
                fail();
                return true;
            }
            m_scan += 2;
            m_token = kXmlEmptyTagClose;
            m_state = kContent;
            // The start tag had set kDropSpace for its content; an empty element has none, so
            // whitespace after it belongs to the parent and must count.
            m_whitespace = kNoSpace;
            return true;
        }
        if (IsNameStart(c))
        {
            read_name();
            m_token = kXmlAttributeName;
            return true;
        }
        if (c == '=')
        {
            std::size_t k = 1;
            while (IsWhitespace(peek(k)))
                ++k;
            const std::uint8_t quote = peek(k);
            if (quote != '"' && quote != '\'')
            {
                // Moved up to the offending byte so that input ending after "=" is reported as
                // kXmlEnd.
                m_scan += k;
                fail();
                return true;
            }
            m_scan += k + 1;
            m_token = kXmlAttributeValue;
            m_state = quote == '"' ? kDoubleQuoted : kSingleQuoted;
            m_whitespace = kDropSpace;
            return true;
        }
        fail();
        return true;
    }

    // Spacing is normalised as in content: " a  b " yields "a b". The closing quote makes no
    // token; a space still pending there is lost, and the loop in next() goes on inside the tag.
    bool xml_tokenizer::attribute_value(std::uint8_t quote)
    {
        const std::uint8_t c = peek(0);
        if (c == quote)
        {
            ++m_scan;
            m_state = kInTag;
            m_whitespace = kDropSpace;
            return false;
        }
        if (IsWhitespace(c))
        {
            skip_whitespace();
            return false;
        }
        if (c < 32 || c == '<')
        {
            fail();
            return true;
        }
        if (c == '&')
        {
            read_reference();
            return true;
        }
        std::size_t length = 0;
        for (std::uint8_t b = c; b > 32 && b != '&' && b != '<' && b != quote; b = peek(length))
            ++length;
        if (decode_run(length))
            emit_text();
        return true;
    }

    // A third byte of 0 means a two-byte terminator. One byte is passed per call, and next() moves
    // the token start along, so a long comment does not pile up in the buffer.
    bool xml_tokenizer::skip_until(std::uint8_t first, std::uint8_t second, std::uint8_t third)
    {
        const std::uint8_t c = peek(0);
        if (c == first && peek(1) == second && (third == 0 || peek(2) == third))
        {
            m_scan += third == 0 ? 2 : 3;
            m_state = kContent;
            return false;
        }
        if (c < 32 && !IsWhitespace(c))
        {
            fail();
            return true;
        }
        ++m_scan;
        return false;
    }

    void xml_tokenizer::next()
    {
        if (m_stopped)
            return;
        m_name.clear();
        m_text.clear();
        for (;;)
        {
            // Runs before each step, so skipped whitespace and markup are not part of the token's
            // position.
            begin_token();
            bool produced = false;
            switch (m_state)
            {
                case kSniff:
                    produced = sniff();
                    break;
                case kContent:
                    produced = content();
                    break;
                case kCData:
                    produced = cdata();
                    break;
                case kInTag:
                    produced = in_tag();
                    break;
                case kDoubleQuoted:
                    produced = attribute_value('"');
                    break;
                case kSingleQuoted:
                    produced = attribute_value('\'');
                    break;
                case kComment:
                    produced = skip_until('-', '-', '>');
                    break;
                case kProcessingInstruction:
                    produced = skip_until('?', '>', 0);
                    break;
            }
            if (produced)
                return;
        }
    }

    namespace
    {
        // Expects the token after the start-tag name and, on true, leaves the tokenizer on the
        // token after the element. The recursion relies on this, as does the check for kXmlEnd
        // after the root. On false the nodes built so far stay in the tree.
        bool build_element(xml_node& element, xml_tokenizer& tokenizer, xml_name_table& names, unsigned depth)
        {
            while (tokenizer.token() == kXmlAttributeName)
            {
                // A copy, because next() clears the tokenizer's name.
                const std::string name = tokenizer.name();
                if (element.attributes.count(name))
                    return false;
                tokenizer.next();
                if (tokenizer.token() != kXmlAttributeValue)
                    return false;
                Common::WString value;
                // A value can span several tokens or none; "" gives an empty string.
                for (tokenizer.next(); tokenizer.token() == kXmlText; tokenizer.next())
                    value += tokenizer.text();
                element.attributes.emplace(name, std::move(value));
            }
            if (tokenizer.token() == kXmlEmptyTagClose)
            {
                tokenizer.next();
                return true;
            }
            if (tokenizer.token() != kXmlTagClose)
                return false;
            tokenizer.next();
            for (;;)
            {
                switch (tokenizer.token())
                {
                    case kXmlText:
                        // Pieces are joined: "a&amp;b" arrives as three tokens and ends up as one
                        // string.
                        element.texts.back() += tokenizer.text();
                        tokenizer.next();
                        break;
                    case kXmlStartTag:
                    {
                        // Checked before the child is added. It bounds the recursion, and so the
                        // stack that hostile or broken nesting could use; the root has depth 1.
                        if (depth >= kMaxXmlNestingDepth)
                            return false;
                        xml_node& child = element.AddChild(names.get(tokenizer.name()));
                        tokenizer.next();
                        if (!build_element(child, tokenizer, names, depth + 1))
                            return false;
                        break;
                    }
                    case kXmlEndTag:
                        if (tokenizer.name() != element.name)
                            return false;
                        tokenizer.next();
                        if (tokenizer.token() != kXmlTagClose)
                            return false;
                        tokenizer.next();
                        element.Complete();
                        return true;
                    default:
                        return false;
                }
            }
        }
    }

    bool build_element(xml_node& element, xml_tokenizer& tokenizer, unsigned depth)
    {
        xml_name_table names;
        return build_element(element, tokenizer, names, depth);
    }

    bool parse_xml_packet(xml_document& document, ri_file& file, std::uint32_t& line, std::uint32_t& column)
    {
        document.reset();
        try
        {
            // Inside the try block because the constructor already reads and allocates.
            xml_tokenizer tokenizer(file);
            bool parsed = false;
            if (tokenizer.token() == kXmlBinaryMarker)
            {
                binary_reader sink(document);
                parsed = read_binary_xml(sink, file);
            }
            else if (tokenizer.token() == kXmlStartTag)
            {
                xml_name_table names;
                document.reset(new xml_node(names.get(tokenizer.name()), nullptr));
                tokenizer.next();
                // The root must be followed by the end of input, so a second root or trailing text
                // fails. The file's error is asked last because a failed read also shows up as
                // kXmlEnd.
                parsed = build_element(*document, tokenizer, names, 1) && tokenizer.token() == kXmlEnd &&
                    file.GetError().Succeeded();
            }
            line = tokenizer.line();
            column = tokenizer.column() + 1;
            return parsed;
        }
        catch (const std::bad_alloc&)
        {
            // A packet's tree is many times its size, so a large one can
            // exhaust memory; the partial tree goes first to give it back.
            document.reset();
            throw Common::Error::Adopt(Common::ErrorRecord::GetOutOfMemoryRecord());
        }
    }
}
