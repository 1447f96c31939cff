#pragma once

#include "typemeta/MetaInfoTables.h"

// The declaration units as they were built when the module was loaded, for
// tests; nothing else looks at them, and the module exports none of them.
namespace Serialization
{
    namespace Detail
    {
        const DeclarationUnit& GetInstanceManagementDeclarations();
        const DeclarationUnit& GetTimePeriodDeclarations();
        const DeclarationUnit& GetUserDeclarations();
        const DeclarationUnit& GetProgressDeclarations();
        const DeclarationUnit& GetCredentialsDeclarations();
        const DeclarationUnit& GetScheduleManagementDeclarations();
        const DeclarationUnit& GetTaskManagementDeclarations();
        const DeclarationUnit& GetConfigurationManagementDeclarations();
    }
}
