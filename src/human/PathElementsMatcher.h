#pragma once

#include "common/NonCopyable.h"
#include "common/TokenAnalyzer.h"
#include "common/Types.h"

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

// Human paths: elements separated by "/" or a backslash, empty elements
// dropped, a leading "/" an element of its own and "///" standing for a
// separator, the element "/" and a separator.
namespace Qarn
{
    namespace Human
    {
        class PathElementsMatcher : private Common::NonCopyable
        {
        public:
            // True when the name matches what comes next; the cursor has then
            // moved on. Without case sensitivity both sides are compared as
            // lower-cased copies; a failed lowering counts as different.
            virtual bool Match(const Common::WString& name, bool caseSensitive) = 0;
            virtual bool IsComplete() const = 0;
        };

        // Holds the split path and the next element to match. While no
        // element is matched yet the whole path text may match a name, which
        // completes the matcher at once. The cursor never moves back.
        class BasicPathElementsMatcher : public PathElementsMatcher
        {
        public:
            explicit BasicPathElementsMatcher(const Common::WString& path);

            bool Match(const Common::WString& name, bool caseSensitive) override;
            bool IsComplete() const override;

            const std::vector<Common::WString>& Elements() const { return m_elements; }

        private:
            // A lower-cased copy made on first use: the path is matched by
            // one walk, under one default locale.
            struct LowerCopy
            {
                LowerCopy() : made(false), valid(false) {}

                bool made;
                bool valid;
                Common::WString text;
            };

            bool Same(const Common::WString& text, LowerCopy& copy, const Common::WString& name, bool caseSensitive);

            Common::WString m_path;
            std::vector<Common::WString> m_elements;
            std::size_t m_cursor;
            LowerCopy m_lowerPath;
            std::vector<LowerCopy> m_lowerElements;
            Common::WString m_lowerName;
        };

        std::auto_ptr<PathElementsMatcher> CreatePathElementsMatcher(const Common::WString& path);

        // Appends the non-empty pieces between "/" and backslash separators.
        void SplitPathText(const Common::WString& text, std::vector<Common::WString>& elements);
        // Appends every piece between tokens of the set, empty ones included;
        // nothing for an empty text.
        void SplitByTokens(
            const Common::WString& text, const std::set<Common::WString>& tokens, std::vector<Common::WString>& parts);
    }
}
