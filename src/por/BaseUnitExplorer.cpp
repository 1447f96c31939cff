#include "por/BaseUnitExplorer.h"

#include "por/UnitNesting.h"

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>

namespace Por
{
    namespace Construction
    {
        namespace
        {
            class VisitElementAdapter : public ItemProcessor<Unit>
            {
            public:
                typedef boost::function<bool(std::uint32_t, Unit&)> Callback;

                explicit VisitElementAdapter(const Callback& callback) : m_callback(callback), m_index(0) {}

                bool Process(Unit& element) override { return m_callback(m_index++, element); }

            private:
                Callback m_callback;
                std::uint32_t m_index;
            };

            class DepthScope
            {
            public:
                explicit DepthScope(std::uint32_t& depth) : m_depth(depth)
                {
                    Util::CheckUnitNesting(m_depth);
                    ++m_depth;
                }
                ~DepthScope() { --m_depth; }
                DepthScope(const DepthScope&) = delete;
                DepthScope& operator=(const DepthScope&) = delete;

            private:
                std::uint32_t& m_depth;
            };
        }

        bool BaseUnitExplorer::Process(Unit& unit)
        {
            const DepthScope scope(m_depth);
            unit.Accept(static_cast<NullVisitor&>(*this));
            return false;
        }

        void BaseUnitExplorer::OnArray(ArrayValue& array)
        {
            using namespace boost::placeholders;
            VisitElementAdapter adapter(boost::bind(&BaseUnitExplorer::ProcessElement, this, _1, _2));
            array.Enumerate(adapter);
        }

        bool BaseUnitExplorer::Process(Property& property) { return Process(property.GetUnit()); }

        void BaseUnitExplorer::OnComposite(CompositeValue& composite)
        {
            composite.Enumerate(static_cast<ItemProcessor<Property>&>(*this));
        }

        bool BaseUnitExplorer::ProcessElement(std::uint32_t, Unit& element) { return Process(element); }
    }
}
