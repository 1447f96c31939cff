#include "human/PathElementsMatcher.h"

#include "common/Text.h"
#include "human/ExpressionWriter.h"

#include <iterator>

namespace Qarn
{
    namespace Human
    {
        namespace
        {
            typedef std::back_insert_iterator<std::vector<Common::WString>> Inserter;

            const Core::TokenSet PathSeparators = {{u"/", u"\\"}, Common::WString()};
            const Common::WString RootElement(u"/");
            const Common::WString RootElementToken(u"///");
            const std::set<Common::WString> RootElementTokens = {RootElementToken};
        }

        void SplitPathText(const Common::WString& text, std::vector<Common::WString>& elements)
        {
            NonEmptyExpressionWriter<Inserter> writer(std::back_inserter(elements));
            Core::AnalyzeTokens(text, PathSeparators, writer);
        }

        void SplitByTokens(
            const Common::WString& text, const std::set<Common::WString>& tokens, std::vector<Common::WString>& parts)
        {
            // The scanner hands an empty text on as one empty piece; the
            // split of an empty text has none.
            if (text.empty())
                return;
            Core::ExpressionWriter<Inserter> writer(std::back_inserter(parts));
            Core::TokenSet set;
            set.tokens = tokens;
            Core::AnalyzeTokens(text, set, writer);
        }

        BasicPathElementsMatcher::BasicPathElementsMatcher(const Common::WString& path) : m_path(path), m_cursor(0)
        {
            if (!path.empty() && path[0] == u'/')
                m_elements.push_back(RootElement);
            std::vector<Common::WString> parts;
            SplitByTokens(path, RootElementTokens, parts);
            if (parts.size() < 2)
            {
                SplitPathText(path, m_elements);
                m_lowerElements.resize(m_elements.size());
                return;
            }
            for (std::size_t index = 0; index < parts.size(); ++index)
            {
                if (index > 0)
                    m_elements.push_back(RootElement);
                SplitPathText(parts[index], m_elements);
            }
            m_lowerElements.resize(m_elements.size());
        }

        bool BasicPathElementsMatcher::Same(
            const Common::WString& text, LowerCopy& copy, const Common::WString& name, bool caseSensitive)
        {
            if (caseSensitive)
                return text == name;
            if (!copy.made)
            {
                copy.text = text;
                copy.valid = Common::ToLower(copy.text);
                copy.made = true;
            }
            return copy.valid && copy.text == m_lowerName;
        }

        bool BasicPathElementsMatcher::Match(const Common::WString& name, bool caseSensitive)
        {
            if (IsComplete())
                return false;
            if (!caseSensitive)
            {
                m_lowerName.assign(name);
                if (!Common::ToLower(m_lowerName))
                    return false;
            }
            if (m_cursor == 0 && Same(m_path, m_lowerPath, name, caseSensitive))
            {
                m_cursor = m_elements.size();
                return true;
            }
            if (!Same(m_elements[m_cursor], m_lowerElements[m_cursor], name, caseSensitive))
                return false;
            ++m_cursor;
            return true;
        }

        bool BasicPathElementsMatcher::IsComplete() const { return m_cursor == m_elements.size(); }

        std::auto_ptr<PathElementsMatcher> CreatePathElementsMatcher(const Common::WString& path)
        {
            return std::auto_ptr<PathElementsMatcher>(new BasicPathElementsMatcher(path));
        }
    }
}
