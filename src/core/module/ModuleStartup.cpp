// Start-up of the shared module only; test programs link the code without it.
#include "common/Error.h"

#include <typeinfo>

namespace
{
    // The host catches Common::Error thrown from the module; keep its type
    // information in the module so that the export list can name it.
    const std::type_info& g_errorTypeInfo = typeid(Common::Error);
}
