/*
 * Decides which names of an item or type count when a human path is resolved, and which one is
 * written when a path is formatted. The factory turns the display name flag into one of two
 * pattern and format pairs. Within a pair, the name the format writes for an item is among those
 * the pattern tries. Patterns keep their position in the path in a matcher, so a successful match
 * changes them; formats hold no state.
 */
#include "human/NamePatterns.h"

#include "common/Guid.h"
#include "common/Text.h"
#include "items/ItemUnits.h"
#include "items/human/ResolutionTraits.h"

#include <algorithm>

namespace Qarn
{
    namespace Human
    {
        namespace
        {
            // An item without the flag is matched case-sensitively.
            bool IsCaseSensitive(const Zel::Item& item) { return ReadCaseSensitiveResolveFlag(item).value_or(true); }

            bool MatchAny(PathElementsMatcher& matcher, const WideStringList& names, bool caseSensitive)
            {
                // Stops at the first match, because a match moves the matcher on; trying the
                // remaining names could consume a further part of the path for the same item.
                for (const Common::WString& name : names)
                    if (matcher.Match(name, caseSensitive))
                        return true;
                return false;
            }

            bool IsGuidShaped(const Common::WString& name)
            {
                std::string narrowed;
                narrowed.reserve(name.size());
                for (const Common::WChar unit : name)
                    narrowed += static_cast<char>(unit & 0xFF);
                // The check for a null matters because c_str hands over text that ends at the
                // first one: a GUID followed by a null and more text would otherwise pass. A unit
                // such as U+0100, whose low byte is zero, is turned down here as well.
                return narrowed.find('\0') == std::string::npos && Common::IsGuidText(narrowed.c_str());
            }
        }

        std::auto_ptr<TypeResolvePattern> BasicFactory::CreateTypeResolver(const Common::WString& name)
        {
            return std::auto_ptr<TypeResolvePattern>(new BasicTypeResolver(name));
        }

        std::auto_ptr<ItemResolvePattern> BasicFactory::CreateItemPattern(
            const Common::WString& path, const MatchByDisplayNameFlag& flag)
        {
            // Passing the auto_ptr on by value moves the matcher into the pattern, so the local is
            // null afterwards.
            std::auto_ptr<PathElementsMatcher> matcher = CreatePathElementsMatcher(path);
            if (flag.Get())
                return std::auto_ptr<ItemResolvePattern>(new DisplayNamesBasedPattern(matcher));
            return std::auto_ptr<ItemResolvePattern>(new AlternativeNamesBasedPattern(matcher));
        }

        std::auto_ptr<TypeFormat> BasicFactory::CreateTypeFormat()
        {
            return std::auto_ptr<TypeFormat>(new BasicTypeFormat());
        }

        std::auto_ptr<ItemFormat> BasicFactory::CreateItemFormat(const MatchByDisplayNameFlag& flag)
        {
            if (flag.Get())
                return std::auto_ptr<ItemFormat>(new DisplayNamesBasedFormat());
            return std::auto_ptr<ItemFormat>(new AlternativeNamesBasedFormat());
        }

        PatternBase::PatternBase(std::auto_ptr<PathElementsMatcher> matcher) : m_matcher(matcher) {}

        bool PatternBase::IsComplete() const { return m_matcher->IsComplete(); }

        bool DisplayNamesBasedPattern::Match(const Zel::Item& item)
        {
            const bool caseSensitive = IsCaseSensitive(item);
            // The short circuit is needed: once the displayed name has matched and moved the
            // matcher, the alternative names must not be tried.
            return m_matcher->Match(item.DisplayedName(), caseSensitive) ||
                MatchAny(*m_matcher, ReadItemAlternativeNames(item), caseSensitive);
        }

        bool AlternativeNamesBasedPattern::Match(const Zel::Item& item)
        {
            const bool caseSensitive = IsCaseSensitive(item);
            const WideStringList names = ReadItemAlternativeNames(item);
            // Alternative names replace the path element: an item with the path element "b" and
            // the single alternative name "a" is not found as "b".
            if (names.empty())
                return m_matcher->Match(item.PathElement(), caseSensitive);
            return MatchAny(*m_matcher, names, caseSensitive);
        }

        BasicTypeResolver::BasicTypeResolver(const Common::WString& name) : m_name(name) {}

        bool BasicTypeResolver::Match(const Zel::ItemType& type)
        {
            const WideStringList names = ReadTypeAlternativeNames(type);
            // The case flag of items plays no part here, and a type without alternative names
            // matches nothing.
            return std::find(names.begin(), names.end(), m_name) != names.end();
        }

        Common::WString DisplayNamesBasedFormat::Format(const Zel::Item& item)
        {
            const WideStringList names = ReadItemAlternativeNames(item);
            // Only the first name is looked at: if it is GUID-shaped, the displayed name is used
            // even when a second, readable name follows.
            if (!names.empty() && !IsGuidShaped(names.front()))
                return names.front();
            return item.DisplayedName();
        }

        Common::WString AlternativeNamesBasedFormat::Format(const Zel::Item& item)
        {
            const WideStringList names = ReadItemAlternativeNames(item);
            // Unlike the display name format, this one writes a GUID-shaped first name as it is.
            return names.empty() ? item.PathElement() : names.front();
        }

        Common::WString BasicTypeFormat::Format(const Zel::ItemType& type)
        {
            const WideStringList names = ReadTypeAlternativeNames(type);
            return names.empty() ? Common::WidenString(type.ID()) : names.front();
        }
    }
}
