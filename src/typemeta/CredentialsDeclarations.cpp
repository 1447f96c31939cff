/*
 * Builds one declaration unit from two fields, both declared with the Obscured list, and two type
 * names, and returns it by reference.
 */
#include "typemeta/Declarations.h"

namespace Serialization
{
    namespace
    {
        const Common::WChar* const kObscured[] = {u"Obscured"};
        const FieldDeclaration kFields[] = {DeclareField("UserName", kObscured), DeclareField("Password", kObscured)};

        const Declaration kDeclarations[] = {
            DeclareFieldTable(kFields),
            DeclareType("Common::Credentials"),
            DeclareType("AccessManagement::Logon"),
        };

        // Defined last: initialisation within a file follows definition order.
        const DeclarationUnit kUnit(kDeclarations);
    }

    const DeclarationUnit& Detail::GetCredentialsDeclarations() { return kUnit; }
}
