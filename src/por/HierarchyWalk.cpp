#include "por/UnitWalker.h"

#include "por/UnitNesting.h"
#include "por/UnitVisitors.h"

#include <cstdint>

namespace Por
{
    namespace Util
    {
        namespace
        {
            void WalkUnit(const View::Unit& unit, TraitValueGuide& guide, UnitWalker& walker, std::uint32_t depth);

            // Turns one unit's value or traits into events; nested units are
            // walked one level deeper.
            class HierarchyWalker : public ItemProcessor<const View::Unit>,
                                    public ItemProcessor<const View::Property>,
                                    public ItemProcessor<const View::Trait>
            {
            public:
                HierarchyWalker(TraitValueGuide& guide, UnitWalker& walker, bool descend, std::uint32_t depth)
                    : m_guide(guide), m_walker(walker), m_descend(descend), m_depth(depth)
                {
                }

                void operator()(const View::NilValue&) { m_walker.Nil(); }

                template <class T>
                void operator()(const View::ScalarValue<T>& value)
                {
                    m_walker.Value(value.GetValue());
                }

                template <class T>
                void operator()(const View::ComplexValue<T>& value)
                {
                    m_walker.Value(value.GetValue());
                }

                void operator()(const View::ArrayValue& value)
                {
                    m_walker.Array();
                    if (m_descend)
                        value.Enumerate(static_cast<ItemProcessor<const View::Unit>&>(*this));
                }

                void operator()(const View::CompositeValue& value)
                {
                    m_walker.Composite();
                    if (m_descend)
                        value.Enumerate(static_cast<ItemProcessor<const View::Property>&>(*this));
                }

                bool Process(const View::Unit& element) override
                {
                    WalkUnit(element, m_guide, m_walker, m_depth + 1);
                    return false;
                }

                bool Process(const View::Property& property) override
                {
                    m_walker.Property(property.GetName());
                    WalkUnit(property.GetUnit(), m_guide, m_walker, m_depth + 1);
                    return false;
                }

                bool Process(const View::Trait& trait) override
                {
                    m_walker.Trait(trait.GetName());
                    WalkUnit(trait.GetValue(), m_guide, m_walker, m_depth + 1);
                    return false;
                }

            private:
                TraitValueGuide& m_guide;
                UnitWalker& m_walker;
                bool m_descend;
                std::uint32_t m_depth;
            };

            class HierarchyWalkerCrossroad : public TraitValueCrossroad
            {
            public:
                HierarchyWalkerCrossroad(
                    TraitValueGuide& guide, UnitWalker& walker, const View::Unit& unit, std::uint32_t depth)
                    : m_guide(guide), m_walker(walker), m_unit(unit), m_depth(depth)
                {
                }

                void WalkValue(bool descend) override
                {
                    HierarchyWalker worker(m_guide, m_walker, descend, m_depth);
                    View::Detail::UnitVisitorAdaptor<HierarchyWalker> adaptor(worker);
                    m_unit.Accept(adaptor);
                }

                void WalkTraits() override
                {
                    HierarchyWalker worker(m_guide, m_walker, true, m_depth);
                    m_unit.GetTraits().Enumerate(static_cast<ItemProcessor<const View::Trait>&>(worker));
                }

            private:
                TraitValueGuide& m_guide;
                UnitWalker& m_walker;
                const View::Unit& m_unit;
                std::uint32_t m_depth;
            };

            struct IgnoredEvents
            {
                void BeginUnit() {}
                void EndUnit() {}
                void Property(const PropertyName&) {}
                void Trait(const PropertyName&) {}
                void Nil() {}
                template <class T>
                void Value(const T&)
                {
                }
                void Array() {}
                void Composite() {}
            };

            // Bounded like the copy and the printer, so that units from outside
            // cannot exhaust the stack.
            void WalkUnit(const View::Unit& unit, TraitValueGuide& guide, UnitWalker& walker, std::uint32_t depth)
            {
                CheckUnitNesting(depth);
                walker.BeginUnit();
                HierarchyWalkerCrossroad crossroad(guide, walker, unit, depth);
                guide.Guide(crossroad);
                walker.EndUnit();
            }
        }

        void WalkValueFirstGuide::Guide(TraitValueCrossroad& crossroad)
        {
            crossroad.WalkValue(true);
            crossroad.WalkTraits();
        }

        void WalkHierarchy(const View::Unit& unit, TraitValueGuide& guide, UnitWalker& walker)
        {
            WalkUnit(unit, guide, walker, 0);
        }

        void CheckTreeNesting(const View::Unit& unit)
        {
            IgnoredEvents ignored;
            Detail::UnitWalkerRefAdaptor<IgnoredEvents> walker(ignored);
            WalkValueFirstGuide guide;
            WalkHierarchy(unit, guide, walker);
        }
    }
}
