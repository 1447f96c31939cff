#include "por/UnitTreeSearch.h"

#include "por/UnitNesting.h"
#include "por/UnitUtilities.h"
#include "por/UnitVisitors.h"
#include "por/ValueTypeIndex.h"

#include <cstdint>

namespace Por
{
    namespace
    {
        // One descent from the root down to the target level.
        class LevelPass : public View::NullVisitor,
                          public ItemProcessor<const View::Unit>,
                          public ItemProcessor<const View::Property>
        {
        public:
            using View::NullVisitor::Visit;

            LevelPass(ItemProcessor<const View::Unit>& processor, std::uint32_t targetDepth)
                : m_processor(processor), m_targetDepth(targetDepth), m_depth(0), m_deeperLevel(false), m_stop(false)
            {
            }

            // Answers whether the processor stopped.
            bool Run(const View::Unit& unit)
            {
                Util::CheckUnitNesting(m_depth);
                if (m_depth == m_targetDepth)
                {
                    m_stop = m_processor.Process(unit);
                    if (!m_deeperLevel)
                    {
                        const std::uint32_t kind = Util::GetValueTypeIndex(unit);
                        m_deeperLevel = kind == Kind::Array || kind == Kind::Composite;
                    }
                    return m_stop;
                }
                ++m_depth;
                unit.Accept(static_cast<View::NullVisitor&>(*this));
                --m_depth;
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

            bool Process(const View::Unit& element) override { return Run(element); }

            bool Process(const View::Property& property) override { return Run(property.GetUnit()); }

            bool HasDeeperLevel() const { return m_deeperLevel; }

        private:
            ItemProcessor<const View::Unit>& m_processor;
            std::uint32_t m_targetDepth;
            std::uint32_t m_depth;
            bool m_deeperLevel;
            bool m_stop;
        };
    }

    Construction::Unit* FindInnermostUnit(Construction::Unit& unit)
    {
        Construction::Unit* current = &unit;
        for (;;)
        {
            Detail::ItemResolver<Construction::Property> first;
            Util::EnumerateProperties(*current, first);
            if (!first.m_result)
                return current;
            current = &first.m_result->GetUnit();
        }
    }

    void EnumerateUnitsByLevel(const View::Unit& root, ItemProcessor<const View::Unit>& processor)
    {
        for (std::uint32_t target = 0;; ++target)
        {
            LevelPass pass(processor, target);
            if (pass.Run(root) || !pass.HasDeeperLevel())
                return;
        }
    }
}
