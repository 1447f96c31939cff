/*
 * Reads and writes the tags kept as text in a key's Context, where a tag is "#", a GUID text, "{",
 * the escaped value and "}". Reading and inserting both walk the text with SplitTag, going on
 * right behind the closing brace of the last tag, so they agree on where tags end. A new tag is
 * built completely before it is placed, and the Context then changes through a single insert.
 */
#include "items/ItemKeyTags.h"

#include <cstring>

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            // From the first of these on, every character of a value is doubled.
            const char kEscapeSet[] = "#{}";
            // The text size counts the terminating null, which a Context does not hold.
            const std::size_t kGuidTextLength = Common::kGuidTextSize - 1;

            bool IsEscapeCharacter(char character) { return character == '#' || character == '{' || character == '}'; }

            bool IsHexDigit(char character)
            {
                return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
                    (character >= 'a' && character <= 'f');
            }

            // Positions of one tag within its Context.
            struct TagSpan
            {
                std::size_t guid; // the GUID text, kGuidTextLength characters
                std::size_t value; // the escaped value
                std::size_t pairs; // where its doubled characters begin
                std::size_t close; // the closing "}"
            };

            // The one scanner of Context text, for readers and the writer alike:
            // it never looks past the end, and whatever is not a whole tag at
            // `start` ends the tags.
            bool SplitTag(const std::string& context, std::size_t start, TagSpan& span)
            {
                const std::size_t size = context.size();
                if (start >= size || context[start] != '#')
                    return false;
                // For start 0 the GUID text fills positions 1 to 36 and the brace is at 37.
                // Testing brace against size first proves that the 36 characters HasGuidTextShape
                // reads are there.
                const std::size_t brace = start + 1 + kGuidTextLength;
                if (brace >= size || context[brace] != '{' || !HasGuidTextShape(context.data() + start + 1))
                    return false;
                std::size_t at = brace + 1;
                while (at < size && !IsEscapeCharacter(context[at]))
                    ++at;
                span.pairs = at;
                // From here on characters come in pairs, and a "}" without a twin closes the tag.
                // For "a}}bb}" pairs is at the first "}"; the loop skips "}}" and "bb" and stops
                // at the last brace. The closing brace cannot be taken for half of a pair, since
                // the next tag begins with "#".
                for (; at < size; at += 2)
                {
                    if (at + 1 < size && context[at + 1] == context[at])
                        continue;
                    if (context[at] != '}')
                        return false;
                    // These three are set only on success, while pairs may already have been
                    // written when the result is false, so a span is valid only after true.
                    span.guid = start + 1;
                    span.value = brace + 1;
                    span.close = at;
                    return true;
                }
                return false;
            }

            std::string UnescapedValue(const std::string& context, const TagSpan& span)
            {
                std::string value(context, span.value, span.pairs - span.value);
                // The distance is even because SplitTag steps by two: "}}bb" adds two characters
                // to the plain part.
                value.reserve(value.size() + (span.close - span.pairs) / 2);
                for (std::size_t at = span.pairs; at < span.close; at += 2)
                    value += context[at];
                return value;
            }

            void AppendEscaped(std::string& out, const std::string& value)
            {
                const std::size_t first = value.find_first_of(kEscapeSet);
                if (first == std::string::npos)
                {
                    out += value;
                    return;
                }
                // The text before the first escape character is copied once, the rest twice: "a}b"
                // becomes "a}}bb".
                out.append(value, 0, first);
                for (std::size_t at = first; at < value.size(); ++at)
                    out.append(2, value[at]);
            }
        }

        bool HasGuidTextShape(const char* text)
        {
            for (std::size_t index = 0; index < kGuidTextLength; ++index)
            {
                // The dashes follow groups of 8, 4, 4 and 4 digits: 8, then 8 + 1 + 4 = 13, 18 and
                // 23.
                const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
                if (dash ? text[index] != '-' : !IsHexDigit(text[index]))
                    return false;
            }
            return true;
        }

        ItemKeyTag::ItemKeyTag(const Common::Guid& id, const std::string& value) : m_id(id), m_value(value) {}

        void ParseKeyTags(const ItemKey& key, ItemKeyTagConsumer& consumer)
        {
            // The text is read in place, so a consumer must not change this key while it is
            // receiving tags.
            const std::string& context = key.Context;
            TagSpan span;
            for (std::size_t start = 0; SplitTag(context, start, span); start = span.close + 1)
            {
                char text[Common::kGuidTextSize];
                // The copy gets its own terminating null, because in the Context a "{" follows the
                // GUID text.
                std::memcpy(text, context.data() + span.guid, kGuidTextLength);
                text[kGuidTextLength] = '\0';
                // A consumer must never see a partly written GUID.
                Common::Guid id = {};
                if (!Common::GuidFromString(id, text))
                    return;
                if (consumer.Consume(ItemKeyTag(id, UnescapedValue(context, span))))
                    return;
            }
        }

        bool AppendKeyTag(ItemKey& key, const ItemKeyTag& tag)
        {
            std::string text;
            // 36 GUID characters and the three marks make 39, which is kGuidTextSize + 2; doubled
            // characters can make the text grow further.
            text.reserve(Common::kGuidTextSize + 2 + tag.Value().size());
            text += '#';
            char guid[Common::kGuidTextSize];
            text.append(Common::FormatGuid(guid, tag.ID()), kGuidTextLength);
            std::string& context = key.Context;
            // So far the text is only "#" and the GUID, so a tag of that GUID is found whatever
            // its value. An escaped value cannot match by chance: behind a "#" its characters are
            // doubled, and a GUID text has single dashes.
            if (context.find(text) != std::string::npos)
                return false;
            text += '{';
            AppendEscaped(text, tag.Value());
            text += '}';

            // The end is the right place for an empty Context and for a GUID text greater than
            // those present.
            std::size_t insertAt = context.size();
            TagSpan span;
            for (std::size_t start = 0; SplitTag(context, start, span); start = span.close + 1)
            {
                // The first tag with a greater GUID text marks the place: between tags starting
                // with 1 and 5, a tag starting with 3 goes in at the "#" of the 5. Equality needs
                // no case, as the search above has returned.
                if (context.compare(span.guid, kGuidTextLength, guid, kGuidTextLength) > 0)
                {
                    insertAt = start;
                    break;
                }
            }
            context.insert(insertAt, text);
            return true;
        }
    }
}
