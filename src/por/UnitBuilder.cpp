#include "por/UnitBuilder.h"

namespace Por
{
    namespace Util
    {
        UnitBuilderPtr BuildNil(const UnitBuilderPtr& builder)
        {
            builder->Nil();
            return builder;
        }

#define POR_BUILD_SCALAR_VALUE(Type) \
    UnitBuilderPtr BuildValue(const UnitBuilderPtr& builder, Type value) \
    { \
        builder->Value(value); \
        return builder; \
    }
#define POR_BUILD_COMPLEX_VALUE(Type) \
    UnitBuilderPtr BuildValue(const UnitBuilderPtr& builder, const Type& value) \
    { \
        builder->Value(value); \
        return builder; \
    }
        POR_FOR_EACH_SCALAR_TYPE(POR_BUILD_SCALAR_VALUE)
        POR_FOR_EACH_COMPLEX_TYPE(POR_BUILD_COMPLEX_VALUE)
#undef POR_BUILD_SCALAR_VALUE
#undef POR_BUILD_COMPLEX_VALUE

        UnitBuilderPtr BuildEmptyString(const UnitBuilderPtr& builder)
        {
            builder->Value(Common::WString());
            return builder;
        }

        UnitBuilderPtr BuildArray(const UnitBuilderPtr& builder)
        {
            builder->Array();
            return builder;
        }

        UnitBuilderPtr BuildComposite(const UnitBuilderPtr& builder)
        {
            builder->Composite();
            return builder;
        }

        UnitBuilderPtr BuildProperty(const UnitBuilderPtr& builder, const PropertyName& name)
        {
            builder->Property(name);
            return builder;
        }

        UnitBuilderPtr BuildTrait(const UnitBuilderPtr& builder, const PropertyName& name)
        {
            builder->Trait(name);
            return builder;
        }

        UnitBuilderPtr BuildEnd(const UnitBuilderPtr& builder)
        {
            builder->End();
            return builder;
        }

        std::auto_ptr<Construction::Unit> BuildResult(const UnitBuilderPtr& builder) { return builder->Result(); }
    }
}
