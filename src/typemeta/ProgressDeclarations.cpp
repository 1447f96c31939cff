/*
 * Builds the single type static for Core::Progress at load time and hands out its unit.
 */
#include "typemeta/Declarations.h"

namespace Serialization
{
    namespace
    {
        const Declaration kDeclarations[] = {DeclareType("Core::Progress")};

        const DeclarationUnit kUnit(kDeclarations);
    }

    const DeclarationUnit& Detail::GetProgressDeclarations() { return kUnit; }
}
