#include "por/TraitPaths.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "por/ArrayAccess.h"
#include "por/ModuleError.h"
#include "por/UnitNesting.h"
#include "por/UnitUtilities.h"
#include "por/UnitVisitors.h"

#include <cstdint>
#include <limits>

namespace Por
{
    namespace Util
    {
        namespace
        {
            const std::uint64_t kBranchNotFoundTag = 0xBDB15D965E4D5DD6ULL;
            const std::uint64_t kIndexTooLargeTag = 0xBDB15D965E4D5DE1ULL;

            const Common::WChar kPropertySeparator = u'.';
            const Common::WChar kTraitSeparator = u'^';

            bool IsSeparator(Common::WChar c) { return c == kPropertySeparator || c == kTraitSeparator; }

            // Doubled separators become one.
            Common::WString Collapse(const Common::WString& text, std::size_t begin, std::size_t end)
            {
                Common::WString result;
                result.reserve(end - begin);
                for (std::size_t i = begin; i < end; ++i)
                {
                    result += text[i];
                    if (IsSeparator(text[i]) && i + 1 < end && text[i + 1] == text[i])
                        ++i;
                }
                return result;
            }

            // A number too large for an index must not wrap onto a small one.
            bool ReadElementIndex(const Common::WString& step, std::uint32_t& index)
            {
                std::uint64_t number = 0;
                if (!Common::ParseUnsigned(number, step.c_str(), 10))
                    return false;
                if (number > std::numeric_limits<std::uint32_t>::max())
                    ThrowModuleError(kIndexTooLargeTag, kOutOfRangeCode, Common::Msg::PorOutOfRange);
                index = static_cast<std::uint32_t>(number);
                return true;
            }

            // The reader's current step, or a step read before.
            template <class Step>
            const View::Unit* ResolveStep(const Step& reader, const View::Unit& unit)
            {
                if (reader.IsTraitStep())
                    return &GetUniqueTrait(unit, reader.GetStepName());
                if (IsArray(unit))
                {
                    std::uint32_t index = 0;
                    return ReadElementIndex(reader.GetStepText(), index) ? GetArrayElement(unit, index) : nullptr;
                }
                const View::Property* property = FindProperty(unit, reader.GetStepName());
                return property ? &property->GetUnit() : nullptr;
            }

            // A trait's value cannot be reached writable.
            Construction::Unit* ResolveStep(const Detail::TraitPathReader& reader, Construction::Unit& unit)
            {
                if (reader.IsTraitStep())
                    return nullptr;
                if (IsArray(unit))
                {
                    std::uint32_t index = 0;
                    return ReadElementIndex(reader.GetStepText(), index) ? GetArrayElement(unit, index) : nullptr;
                }
                Construction::Property* property = FindProperty(unit, reader.GetStepName());
                return property ? &property->GetUnit() : nullptr;
            }

            template <class U>
            U* FindByPath(const Common::WString& path, U& unit)
            {
                U* current = &unit;
                Detail::TraitPathReader reader(path);
                while (current && reader.Next())
                    current = ResolveStep(reader, *current);
                return current;
            }

            template <class U>
            U& GetByPath(const Common::WString& path, U& unit)
            {
                U* found = FindByPath(path, unit);
                if (!found)
                    ThrowModuleError(kBranchNotFoundTag, kBranchNotFoundCode, Common::Msg::PorBranchNotFound, path);
                return *found;
            }

            class PathCollector : public PathConsumer
            {
            public:
                explicit PathCollector(std::vector<Common::WString>& paths) : m_paths(paths) {}

                bool Consume(const Common::WString& path) override
                {
                    m_paths.push_back(path);
                    return false;
                }

            private:
                std::vector<Common::WString>& m_paths;
            };

            // Appends one step to a path, its separators doubled.
            void AppendEscaped(Common::WString& path, const char* text)
            {
                if (!text)
                    return;
                for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
                {
                    const Common::WChar wide = static_cast<Common::WChar>(*c);
                    path += wide;
                    if (IsSeparator(wide))
                        path += wide;
                }
            }

            // Reports the children of one unit, whose path is what `path`
            // holds when it starts, and their children through enumerators
            // of their own. Every enumerator of one walk appends its steps
            // to the same path and takes them off again.
            class TraitPathEnumerator : public ItemProcessor<const View::Property>,
                                        public ItemProcessor<const View::Unit>,
                                        public ItemProcessor<const View::Trait>,
                                        public View::NullVisitor
            {
            public:
                using View::NullVisitor::Visit;

                TraitPathEnumerator(const PropertyName& traitName, Common::WString& path, PathConsumer& consumer,
                    bool includeTraits, std::uint32_t depth)
                    : m_traitName(traitName),
                      m_path(path),
                      m_consumer(consumer),
                      m_includeTraits(includeTraits),
                      m_elementCounter(0),
                      m_stop(false),
                      m_depth(depth)
                {
                }

                // Returns the stop flag.
                bool EnumerateChildren(const View::Unit& unit)
                {
                    unit.Accept(static_cast<View::NullVisitor&>(*this));
                    if (m_includeTraits && !m_stop)
                        unit.GetTraits().Enumerate(static_cast<ItemProcessor<const View::Trait>&>(*this));
                    return m_stop;
                }

                void Visit(const View::ArrayValue& value) override
                {
                    value.Enumerate(static_cast<ItemProcessor<const View::Unit>&>(*this));
                }

                void Visit(const View::CompositeValue& value) override
                {
                    value.Enumerate(static_cast<ItemProcessor<const View::Property>&>(*this));
                }

                bool Process(const View::Property& property) override
                {
                    CheckUnitNesting(m_depth + 1);
                    const std::size_t length = m_path.size();
                    m_path += kPropertySeparator;
                    AppendEscaped(m_path, property.GetName().GetText());
                    return VisitStep(length, property.GetUnit());
                }

                bool Process(const View::Trait& trait) override
                {
                    CheckUnitNesting(m_depth + 1);
                    const std::size_t length = m_path.size();
                    m_path += kTraitSeparator;
                    AppendEscaped(m_path, trait.GetName().GetText());
                    return VisitStep(length, trait.GetValue());
                }

                bool Process(const View::Unit& element) override
                {
                    CheckUnitNesting(m_depth + 1);
                    const std::size_t length = m_path.size();
                    m_path += kPropertySeparator;
                    m_path += Common::FormatUnsigned(m_elementCounter++);
                    return VisitStep(length, element);
                }

            private:
                // The step is on the path; it comes off again however the
                // visit ends.
                bool VisitStep(std::size_t length, const View::Unit& unit)
                {
                    struct Restore
                    {
                        Common::WString& path;
                        std::size_t length;
                        ~Restore() { path.resize(length); }
                    } restore{m_path, length};
                    if (HasTrait(unit, m_traitName))
                        m_stop = m_consumer.Consume(m_path);
                    if (!m_stop)
                    {
                        TraitPathEnumerator children(m_traitName, m_path, m_consumer, m_includeTraits, m_depth + 1);
                        m_stop = children.EnumerateChildren(unit);
                    }
                    return m_stop;
                }

                const PropertyName& m_traitName;
                Common::WString& m_path;
                PathConsumer& m_consumer;
                bool m_includeTraits;
                std::uint32_t m_elementCounter;
                bool m_stop;
                std::uint32_t m_depth;
            };
        }

        Common::WString EscapeTraitPathStep(const Common::WString& step)
        {
            Common::WString result;
            result.reserve(step.size());
            for (Common::WChar c : step)
            {
                result += c;
                if (IsSeparator(c))
                    result += c;
            }
            return result;
        }

        Common::WString AppendPropertyToTraitPath(const Common::WString& path, const PropertyName& name)
        {
            Common::WString result = path;
            result += kPropertySeparator;
            result += EscapeTraitPathStep(Common::WidenCString(name.GetText()));
            return result;
        }

        PropertyName SplitLastTraitPathStep(Common::WString& path, bool* isTraitStep)
        {
            if (path.empty() || (path.size() == 1 && IsSeparator(path[0])))
                return PropertyName();
            std::size_t i = path.size();
            while (i > 0)
            {
                const std::size_t at = i - 1;
                if (!IsSeparator(path[at]))
                {
                    --i;
                    continue;
                }
                if (at > 0 && path[at - 1] == path[at])
                {
                    i -= 2;
                    continue;
                }
                const PropertyName name(Collapse(path, at + 1, path.size()));
                if (isTraitStep)
                    *isTraitStep = path[at] == kTraitSeparator;
                path.erase(at);
                return name;
            }
            const PropertyName name(Collapse(path, 0, path.size()));
            path.clear();
            return name;
        }

        ParsedTraitPath::ParsedTraitPath(const Common::WString& path)
        {
            Detail::TraitPathReader reader(path);
            while (reader.Next())
                m_steps.push_back(Step{reader.IsTraitStep(), reader.GetStepText(), reader.GetStepName()});
        }

        const View::Unit* ParsedTraitPath::Find(const View::Unit& unit) const
        {
            const View::Unit* current = &unit;
            for (std::size_t index = 0; current && index < m_steps.size(); ++index)
                current = ResolveStep(m_steps[index], *current);
            return current;
        }

        const View::Unit* FindUnitByTraitPath(const Common::WString& path, const View::Unit& unit)
        {
            return FindByPath(path, unit);
        }

        Construction::Unit* FindUnitByTraitPath(const Common::WString& path, Construction::Unit& unit)
        {
            return FindByPath(path, unit);
        }

        const View::Unit& GetUnitByTraitPath(const Common::WString& path, const View::Unit& unit)
        {
            return GetByPath(path, unit);
        }

        Construction::Unit& GetUnitByTraitPath(const Common::WString& path, Construction::Unit& unit)
        {
            return GetByPath(path, unit);
        }

        void EnumerateTraitPaths(
            const View::Unit& root, const PropertyName& traitName, PathConsumer& consumer, bool includeTraits)
        {
            Common::WString path;
            TraitPathEnumerator enumerator(traitName, path, consumer, includeTraits, 0);
            enumerator.EnumerateChildren(root);
        }

        void CollectTraitPaths(const View::Unit& root, const PropertyName& traitName,
            std::vector<Common::WString>& paths, bool includeTraits)
        {
            PathCollector collector(paths);
            EnumerateTraitPaths(root, traitName, collector, includeTraits);
        }

        namespace Detail
        {
            TraitPathReader::TraitPathReader(const Common::WString& path)
                : m_path(path), m_position(0), m_traitStep(false)
            {
            }

            bool TraitPathReader::Next()
            {
                if (m_position >= m_path.size())
                    return false;
                m_traitStep = m_path[m_position] == kTraitSeparator;
                if (IsSeparator(m_path[m_position]))
                    ++m_position;
                const std::size_t begin = m_position;
                while (m_position < m_path.size())
                {
                    const Common::WChar c = m_path[m_position];
                    if (IsSeparator(c))
                    {
                        if (m_position + 1 < m_path.size() && m_path[m_position + 1] == c)
                        {
                            m_position += 2;
                            continue;
                        }
                        break;
                    }
                    ++m_position;
                }
                m_stepText = Collapse(m_path, begin, m_position);
                if (m_stepText.empty())
                {
                    m_position = m_path.size();
                    return false;
                }
                return true;
            }
        }
    }
}
