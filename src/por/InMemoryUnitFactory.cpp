#include "por/InMemoryUnitFactory.h"

#include "por/InMemoryUnits.h"

namespace Por
{
    namespace Construction
    {
        std::auto_ptr<UnitFactory> InMemoryUnitFactory::Create()
        {
            return std::auto_ptr<UnitFactory>(new InMemoryUnitFactory);
        }

        std::auto_ptr<Unit> InMemoryUnitFactory::CreateNil() { return std::auto_ptr<Unit>(new Object<NilValueHolder>); }

#define POR_CREATE_SCALAR(Type) \
    std::auto_ptr<Unit> InMemoryUnitFactory::CreateValue(Type value) \
    { \
        return std::auto_ptr<Unit>(new Object<ScalarValueHolder<Type>>(value)); \
    }
#define POR_CREATE_COMPLEX(Type) \
    std::auto_ptr<Unit> InMemoryUnitFactory::CreateValue(const Type& value) \
    { \
        return std::auto_ptr<Unit>(new Object<ComplexValueHolder<Type>>(value)); \
    }
        POR_FOR_EACH_SCALAR_TYPE(POR_CREATE_SCALAR)
        POR_FOR_EACH_COMPLEX_TYPE(POR_CREATE_COMPLEX)
#undef POR_CREATE_SCALAR
#undef POR_CREATE_COMPLEX

        std::auto_ptr<Unit> InMemoryUnitFactory::CreateArray()
        {
            return std::auto_ptr<Unit>(new Object<ArrayValueHolder>);
        }

        std::auto_ptr<Unit> InMemoryUnitFactory::CreateComposite()
        {
            return std::auto_ptr<Unit>(new Object<CompositeValueHolder>);
        }

        std::auto_ptr<View::Trait> InMemoryUnitFactory::CreateTrait(const PropertyName& name, std::auto_ptr<Unit> value)
        {
            return std::auto_ptr<View::Trait>(new TraitHolder(name, value));
        }

        std::auto_ptr<Property> InMemoryUnitFactory::CreateProperty(const PropertyName& name, std::auto_ptr<Unit> unit)
        {
            return std::auto_ptr<Property>(new PropertyHolder(name, unit));
        }

        UnitFactory& GetDefaultUnitFactory()
        {
            // A function-local static: safe to reach from other static
            // initialisers and from several threads at once.
            static const std::auto_ptr<UnitFactory> factory(InMemoryUnitFactory::Create());
            return *factory;
        }
    }
}
