#pragma once

#include "por/InMemoryUnitFactory.h"
#include "por/UnitFactory.h"
#include "por/ValueTypes.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace TestSupport
{
    // Counts what it is asked to make; the default factory makes it.
    class CountingUnitFactory : public Por::Construction::UnitFactory
    {
    public:
        typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;
        using Por::Construction::UnitFactory::CreateValue;

        std::atomic<std::size_t> made{0};

#define COUNTED_CREATE_VALUE(Type) \
    UnitPtr CreateValue(Type value) override { return Count(Inner().CreateValue(value)); }
        POR_FOR_EACH_SCALAR_TYPE(COUNTED_CREATE_VALUE)
#undef COUNTED_CREATE_VALUE
#define COUNTED_CREATE_VALUE(Type) \
    UnitPtr CreateValue(const Type& value) override { return Count(Inner().CreateValue(value)); }
        POR_FOR_EACH_COMPLEX_TYPE(COUNTED_CREATE_VALUE)
#undef COUNTED_CREATE_VALUE
        UnitPtr CreateNil() override { return Count(Inner().CreateNil()); }
        UnitPtr CreateArray() override { return Count(Inner().CreateArray()); }
        UnitPtr CreateComposite() override { return Count(Inner().CreateComposite()); }
        std::auto_ptr<Por::View::Trait> CreateTrait(const Por::PropertyName& name, UnitPtr value) override
        {
            ++made;
            return Inner().CreateTrait(name, value);
        }
        std::auto_ptr<Por::Construction::Property> CreateProperty(const Por::PropertyName& name, UnitPtr unit) override
        {
            ++made;
            return Inner().CreateProperty(name, unit);
        }

    private:
        static Por::Construction::UnitFactory& Inner() { return Por::Construction::GetDefaultUnitFactory(); }

        UnitPtr Count(UnitPtr unit)
        {
            ++made;
            return unit;
        }
    };
}
