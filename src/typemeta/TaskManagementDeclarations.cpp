/*
 * Builds fifteen statics at load time: fourteen type traits and one field table, eighth in order,
 * that marks "ID" as PrimaryKey. The unit refers back to these arrays, so all of them live as long
 * as the module.
 */
#include "typemeta/Declarations.h"

namespace Serialization
{
    namespace
    {
        // Unlike the ID of an instance, this one carries a single trait, so its list has one
        // entry.
        const Common::WChar* const kIdTraits[] = {u"PrimaryKey"};
        const FieldDeclaration kFields[] = {DeclareField("ID", kIdTraits)};

        // The field table sits between the plain records and the event payloads; moving it changes
        // the order of building and destruction.
        const Declaration kDeclarations[] = {
            DeclareType("TaskManagement::TaskOptions"),
            DeclareType("TaskManagement::Task"),
            DeclareType("TaskManagement::NextExecutionTime"),
            DeclareType("TaskManagement::TaskStatistics"),
            DeclareType("TaskManagement::DeployedTask"),
            DeclareType("TaskManagement::Capabilities"),
            DeclareType("TaskManagement::TaskFilter"),
            DeclareFieldTable(kFields),
            DeclareType("TaskManagement::Events::TaskModify"),
            DeclareType("TaskManagement::Events::TaskStateChanged"),
            DeclareType("TaskManagement::Events::TaskProgress"),
            DeclareType("TaskManagement::Events::TaskCompleted"),
            DeclareType("TaskManagement::Events::TaskCompletedWithError"),
            DeclareType("TaskManagement::Events::TaskCounterChanged"),
            DeclareType("TaskManagement::Events::TaskStartingData"),
        };

        const DeclarationUnit kUnit(kDeclarations);
    }

    const DeclarationUnit& Detail::GetTaskManagementDeclarations() { return kUnit; }
}
