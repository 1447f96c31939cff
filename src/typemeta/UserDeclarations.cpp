/*
 * Builds the single type static for Core::User at load time and hands out its unit.
 */
#include "typemeta/Declarations.h"

namespace Serialization
{
    namespace
    {
        const Declaration kDeclarations[] = {DeclareType("Core::User")};

        const DeclarationUnit kUnit(kDeclarations);
    }

    const DeclarationUnit& Detail::GetUserDeclarations() { return kUnit; }
}
