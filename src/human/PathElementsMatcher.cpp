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
            Core::ExpressionWriter<Inserter> writer(std::back_inserter(parts));
            Core::TokenSet set;
            set.tokens = tokens;
            Core::AnalyzeTokens(text, set, writer);
        }

        bool NamesEqual(const Common::WString& left, const Common::WString& right, bool caseSensitive)
        {
            if (caseSensitive)
                return left == right;
            Common::WString lowerLeft(left);
            Common::WString lowerRight(right);
            return Common::ToLower(lowerLeft) && Common::ToLower(lowerRight) && lowerLeft == lowerRight;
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
                return;
            }
            for (std::size_t index = 0; index < parts.size(); ++index)
            {
                if (index > 0)
                    m_elements.push_back(RootElement);
                SplitPathText(parts[index], m_elements);
            }
        }

        bool BasicPathElementsMatcher::Match(const Common::WString& name, bool caseSensitive)
        {
            if (IsComplete())
                return false;
            if (m_cursor == 0 && NamesEqual(m_path, name, caseSensitive))
            {
                m_cursor = m_elements.size();
                return true;
            }
            if (!NamesEqual(m_elements[m_cursor], name, caseSensitive))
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
