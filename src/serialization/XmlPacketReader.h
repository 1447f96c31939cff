#pragma once

#include "common/Types.h"
#include "serialization/RandomAccessFile.h"
#include "serialization/XmlNode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Serialization
{
    // Token kinds of the text reader.
    enum xml_token
    {
        kXmlEnd = 0,
        kXmlError = 1,
        kXmlStartTag = 2, // "<" and a name
        kXmlTagClose = 3, // ">"
        kXmlEmptyTagClose = 4, // "/>"
        kXmlEndTag = 5, // "</" and a name
        kXmlAttributeName = 6,
        kXmlAttributeValue = 7, // "=" and the opening quote
        kXmlText = 8,
        kXmlBinaryMarker = 9 // "BXML" at the very start
    };

    // The streaming lexer of text XML packets. It knows elements, attributes,
    // character data, the five predefined entities, character references,
    // CDATA sections, comments and processing instructions; document type
    // declarations are refused. Whitespace is normalised: dropped after a
    // start tag and before an end tag, and a run of it between pieces of
    // character data becomes one space.
    class xml_tokenizer
    {
    public:
        // Reads the first token.
        explicit xml_tokenizer(ri_file& file);
        xml_tokenizer(const xml_tokenizer&) = delete;
        xml_tokenizer& operator=(const xml_tokenizer&) = delete;

        // End of input and errors repeat once reached.
        void next();

        xml_token token() const { return m_token; }
        const std::string& name() const { return m_name; }
        const Common::WString& text() const { return m_text; }
        // Where the current token starts: line from 1, column from 0 (a tab
        // moves to the next multiple of 8).
        std::uint32_t line() const { return m_line; }
        std::uint32_t column() const { return m_column; }

    private:
        enum State
        {
            kSniff,
            kContent,
            kCData,
            kInTag,
            kDoubleQuoted,
            kSingleQuoted,
            kComment,
            kProcessingInstruction
        };

        enum WhitespaceMode
        {
            kNoSpace,
            kPendingSpace,
            kDropSpace
        };

        // The byte `offset` bytes after the scan position, reading more input
        // as needed; 0 past the end of the input.
        std::uint8_t peek(std::size_t offset)
        {
            if (m_scan + offset < m_buffer.size())
                return static_cast<std::uint8_t>(m_buffer[m_scan + offset]);
            return peek_beyond(offset);
        }
        std::uint8_t peek_beyond(std::size_t offset);
        void refill();
        // The current token starts at the scan position.
        void begin_token();
        // A lexical error here: end of input when nothing but the sentinel is left.
        void fail();
        void stop(xml_token token);
        void emit_text();
        // Whitespace in content and values: one pending space, unless dropped.
        void skip_whitespace();
        bool starts_with(const char* literal);
        void read_name();
        // Appends a run of `length` bytes from the scan position to the text;
        // false (and an error token) when the run is not well-formed.
        bool decode_run(std::size_t length);
        void read_reference();

        bool sniff();
        bool content();
        bool cdata();
        bool in_tag();
        bool attribute_value(std::uint8_t quote);
        bool skip_until(std::uint8_t first, std::uint8_t second, std::uint8_t third);

        State m_state;
        WhitespaceMode m_whitespace;
        ri_file& m_file;
        bool m_ended;
        bool m_stopped;
        std::uint32_t m_line;
        std::uint32_t m_column;
        std::string m_buffer;
        std::size_t m_start;
        std::size_t m_scan;
        xml_token m_token;
        std::string m_name;
        Common::WString m_text;
    };

    // Strict UTF-8 (no overlong forms, no surrogates, nothing above
    // U+10FFFF) without U+FFFE, U+FFFF and bytes below 32, appended to `out`
    // as UTF-16. Returns the index of the first rejected byte, or `length`
    // when the whole run decoded.
    std::size_t decode_utf8_run(const std::uint8_t* bytes, std::size_t length, Common::WString& out);

    // Reads from the token after the element's start-tag name to its end
    // tag; false on any violation, nesting past kMaxXmlNestingDepth included.
    bool build_element(xml_node& element, xml_tokenizer& tokenizer, unsigned depth = 1);

    // Reads a text or binary XML packet completely into `document`. On false
    // the document may hold a partial tree. `line` and `column` (both from 1)
    // tell where reading stopped. Running out of memory empties the document
    // and throws the out-of-memory Common::Error.
    bool parse_xml_packet(xml_document& document, ri_file& file, std::uint32_t& line, std::uint32_t& column);
}
