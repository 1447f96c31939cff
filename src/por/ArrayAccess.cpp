#include "por/ArrayAccess.h"

#include "por/TypeMismatchVisitors.h"
#include "por/UnitVisitors.h"
#include "por/ops/UnitEquality.h"

namespace Por
{
    namespace
    {
        template <class ArrayValue, class Base>
        class ArrayAccessor : public Base
        {
        public:
            using Base::Visit;

            ArrayAccessor() : m_result(nullptr) {}

            void Visit(ArrayValue& value) override { m_result = &value; }

            ArrayValue* m_result;
        };

        template <class ArrayValue, class UnitType, class Base>
        class ArrayReader : public Base
        {
        public:
            using Base::Visit;

            explicit ArrayReader(std::uint32_t index) : m_index(index), m_result(nullptr) {}

            void Visit(ArrayValue& value) override
            {
                Detail::ItemResolver<UnitType> resolver;
                value.At(m_index, resolver);
                m_result = resolver.m_result;
            }

            std::uint32_t m_index;
            UnitType* m_result;
        };

        class ArrayMeter : public View::NullVisitor
        {
        public:
            using View::NullVisitor::Visit;

            ArrayMeter() : m_count(0) {}

            void Visit(const View::ArrayValue& value) override { m_count = value.GetSize(); }

            std::uint32_t m_count;
        };

        typedef bool (*UnitEquality)(const View::Unit&, const View::Unit&);

        template <UnitEquality Equal>
        class EqualUnitFinder : public ItemProcessor<const View::Unit>
        {
        public:
            explicit EqualUnitFinder(const View::Unit& wanted) : m_wanted(wanted), m_found(false) {}

            bool Process(const View::Unit& element) override
            {
                m_found = Equal(m_wanted, element);
                return m_found;
            }

            const View::Unit& m_wanted;
            bool m_found;
        };

        template <UnitEquality Equal>
        class ArrayInclusionChecker : public View::NullVisitor
        {
        public:
            using View::NullVisitor::Visit;

            explicit ArrayInclusionChecker(const View::Unit& wanted) : m_wanted(wanted), m_found(false) {}

            void Visit(const View::ArrayValue& value) override
            {
                EqualUnitFinder<Equal> finder(m_wanted);
                value.Enumerate(finder);
                m_found = finder.m_found;
            }

            const View::Unit& m_wanted;
            bool m_found;
        };

        template <UnitEquality Equal>
        bool ArrayContains(const View::Unit& array, const View::Unit& unit)
        {
            ArrayInclusionChecker<Equal> checker(unit);
            array.Accept(checker);
            return checker.m_found;
        }

        class AddConstructionUnit : public Construction::NullVisitor
        {
        public:
            using Construction::NullVisitor::Visit;

            explicit AddConstructionUnit(std::auto_ptr<Construction::Unit>& element) : m_element(element) {}

            void Visit(Construction::ArrayValue& value) override { value.PushBack(m_element); }

            std::auto_ptr<Construction::Unit> m_element;
        };
    }

    const View::ArrayValue& GetArrayValue(const View::Unit& unit)
    {
        ArrayAccessor<const View::ArrayValue, View::ArrayVisitor> accessor;
        unit.Accept(accessor);
        return *accessor.m_result;
    }

    Construction::ArrayValue& GetArrayValue(Construction::Unit& unit)
    {
        ArrayAccessor<Construction::ArrayValue, Construction::ArrayVisitor> accessor;
        unit.Accept(accessor);
        return *accessor.m_result;
    }

    const View::Unit* GetArrayElement(const View::Unit& unit, std::uint32_t index)
    {
        ArrayReader<const View::ArrayValue, const View::Unit, View::NullVisitor> reader(index);
        unit.Accept(reader);
        return reader.m_result;
    }

    Construction::Unit* GetArrayElement(Construction::Unit& unit, std::uint32_t index)
    {
        ArrayReader<Construction::ArrayValue, Construction::Unit, Construction::NullVisitor> reader(index);
        unit.Accept(reader);
        return reader.m_result;
    }

    std::uint32_t GetArraySize(const View::Unit& unit)
    {
        ArrayMeter meter;
        unit.Accept(meter);
        return meter.m_count;
    }

    bool ArrayContainsUnit(const View::Unit& array, const View::Unit& unit)
    {
        return ArrayContains<Util::UnitsEqual>(array, unit);
    }

    bool ArrayContainsValue(const View::Unit& array, const View::Unit& unit)
    {
        return ArrayContains<Util::ValuesEqual>(array, unit);
    }

    void AppendArrayElement(Construction::Unit& unit, std::auto_ptr<Construction::Unit>& element)
    {
        AddConstructionUnit adder(element);
        unit.Accept(adder);
    }
}
