/*
 * Builds the single type static for Common::TimePeriod at load time and hands out its unit.
 */
#include "typemeta/Declarations.h"

namespace Serialization
{
    namespace
    {
        const Declaration kDeclarations[] = {DeclareType("Common::TimePeriod")};

        const DeclarationUnit kUnit(kDeclarations);
    }

    const DeclarationUnit& Detail::GetTimePeriodDeclarations() { return kUnit; }
}
