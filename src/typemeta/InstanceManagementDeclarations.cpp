/*
 * Builds five statics when the module is loaded: four type traits and, third in order, a field
 * table giving "ID" the two traits PrimaryKey and Instance.
 */
#include "typemeta/Declarations.h"

namespace Serialization
{
    namespace
    {
        const Common::WChar* const kIdTraits[] = {u"PrimaryKey", u"Instance"};
        const FieldDeclaration kFields[] = {DeclareField("ID", kIdTraits)};

        const Declaration kDeclarations[] = {
            DeclareType("InstanceManagement::Instance"),
            DeclareType("InstanceManagement::ConditionNode"),
            DeclareFieldTable(kFields),
            DeclareType("InstanceManagement::Events::InstanceUpdate"),
            DeclareType("InstanceManagement::Events::InstanceRemoved"),
        };

        // Keeps pointers into the table above, which therefore has static storage too.
        const DeclarationUnit kUnit(kDeclarations);
    }

    const DeclarationUnit& Detail::GetInstanceManagementDeclarations() { return kUnit; }
}
