#include "por/UnitBuilder.h"

#include "common/MessageCatalogue.h"
#include "por/ArrayAccess.h"
#include "por/ModuleError.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"
#include "por/ops/UnitAssignment.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            const std::uint64_t kNameBeforeValueTag = 0x3D9E0B52C4A1F617ULL;
        }

        UnitAccumulator::AccumulatorFrame::AccumulatorFrame(
            const PropertyName& name_, FrameKind kind_, Construction::Unit* unit_)
            : name(name_), kind(kind_), unit(unit_), elementCount(0), elementCursor(0)
        {
        }

        bool UnitAccumulator::OwnsUnit(FrameKind kind)
        {
            return kind == Root || kind == NewProperty || kind == NewTrait || kind == NewElement;
        }

        UnitAccumulator::UnitAccumulator(Construction::UnitFactory& factory) : m_factory(factory)
        {
            m_frames.push_back(AccumulatorFrame(PropertyName(), Root, nullptr));
        }

        UnitAccumulator::UnitAccumulator(std::auto_ptr<Construction::Unit>& unit, Construction::UnitFactory& factory)
            : m_factory(factory)
        {
            m_frames.push_back(AccumulatorFrame(PropertyName(), Root, unit.get()));
            unit.release();
        }

        UnitAccumulator::~UnitAccumulator()
        {
            while (!m_frames.empty())
            {
                if (OwnsUnit(m_frames.back().kind))
                    delete m_frames.back().unit;
                m_frames.pop_back();
            }
        }

        void UnitAccumulator::Push(FrameKind kind, const PropertyName& name, Construction::Unit* unit)
        {
            m_frames.push_back(AccumulatorFrame(name, kind, unit));
        }

        // A name whose unit would have nowhere to go.
        void UnitAccumulator::RequireValue(const AccumulatorFrame& frame) const
        {
            if (!frame.unit)
                ThrowModuleError(kNameBeforeValueTag, kNullUnitCode, Common::Msg::PorNullUnit);
        }

        template <class Make>
        void UnitAccumulator::OnValue(bool isArray, const Make& make)
        {
            AccumulatorFrame& frame = m_frames.back();
            if (isArray && frame.kind == ExistingProperty)
            {
                frame.kind = ExistingArray;
                frame.elementCount = GetArraySize(*frame.unit);
                return;
            }
            if (!frame.unit)
            {
                frame.unit = make().release();
                return;
            }
            if (frame.kind == Root && GetValueTypeIndex(*frame.unit) != Kind::Array)
                return;

            Construction::Unit* existing = nullptr;
            if (frame.kind == ExistingProperty)
                existing = frame.unit;
            else if (frame.kind == ExistingArray && frame.elementCursor < frame.elementCount)
            {
                existing = GetArrayElement(*frame.unit, frame.elementCursor);
                ++frame.elementCursor;
                Push(ExistingElement, PropertyName(), existing);
            }
            else
            {
                std::auto_ptr<Construction::Unit> element(make());
                Push(NewElement, PropertyName(), element.get());
                element.release();
                return;
            }

            // Leaves take the value in place; arrays and composites stay.
            const std::auto_ptr<Construction::Unit> value(make());
            if (GetValueTypeIndex(*existing) < Kind::Array)
                AssignUnit(*existing, *value, m_factory);
        }

        void UnitAccumulator::Nil()
        {
            OnValue(false, [this] { return m_factory.CreateNil(); });
        }

#define POR_ACCUMULATOR_SCALAR_VALUE(Type) \
    void UnitAccumulator::Value(Type value) \
    { \
        OnValue(false, [this, value] { return m_factory.CreateValue(value); }); \
    }
#define POR_ACCUMULATOR_COMPLEX_VALUE(Type) \
    void UnitAccumulator::Value(const Type& value) \
    { \
        OnValue(false, [this, &value] { return m_factory.CreateValue(value); }); \
    }
        POR_FOR_EACH_SCALAR_TYPE(POR_ACCUMULATOR_SCALAR_VALUE)
        POR_FOR_EACH_COMPLEX_TYPE(POR_ACCUMULATOR_COMPLEX_VALUE)
#undef POR_ACCUMULATOR_SCALAR_VALUE
#undef POR_ACCUMULATOR_COMPLEX_VALUE

        void UnitAccumulator::Array()
        {
            OnValue(true, [this] { return m_factory.CreateArray(); });
        }

        void UnitAccumulator::Composite()
        {
            OnValue(false, [this] { return m_factory.CreateComposite(); });
        }

        void UnitAccumulator::Property(const PropertyName& name)
        {
            const AccumulatorFrame& frame = m_frames.back();
            RequireValue(frame);
            if (Construction::Property* existing = FindProperty(*frame.unit, name))
                Push(ExistingProperty, name, &existing->GetUnit());
            else
                Push(NewProperty, name, nullptr);
        }

        void UnitAccumulator::Trait(const PropertyName& name)
        {
            RequireValue(m_frames.back());
            Push(NewTrait, name, nullptr);
        }

        void UnitAccumulator::End()
        {
            AccumulatorFrame& last = m_frames.back();
            if (last.kind == Root)
            {
                // The root frame stays, empty, for a further unit.
                m_result.reset(last.unit);
                last.unit = nullptr;
                last.elementCount = 0;
                last.elementCursor = 0;
                return;
            }

            const AccumulatorFrame frame = last;
            m_frames.pop_back();
            std::auto_ptr<Construction::Unit> unit(OwnsUnit(frame.kind) ? frame.unit : nullptr);
            Construction::Unit& parent = *m_frames.back().unit;
            switch (frame.kind)
            {
                case NewProperty:
                    AddProperty(parent, frame.name, unit, m_factory);
                    break;
                case NewTrait:
                    AddTrait(parent, frame.name, unit, m_factory);
                    break;
                case NewElement:
                    AppendArrayElement(parent, unit);
                    break;
                default:
                    break;
            }
        }

        std::auto_ptr<Construction::Unit> UnitAccumulator::Result() { return m_result; }

        UnitBuilderPtr CreateUnitBuilder(Construction::UnitFactory& factory)
        {
            return UnitBuilderPtr(new UnitAccumulator(factory));
        }

        UnitBuilderPtr CreateUnitBuilder(std::auto_ptr<Construction::Unit>& unit, Construction::UnitFactory& factory)
        {
            return UnitBuilderPtr(new UnitAccumulator(unit, factory));
        }
    }
}
