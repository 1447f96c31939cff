// Fuzz programs carry no message catalogue: every text reads null, as in the
// module before its catalogue is loaded. This keeps the resource loading out
// of programs that only need error records.
#include "common/MessageCatalogue.h"

namespace Common
{
    const WChar* GetMessageText(std::uint32_t) { return nullptr; }
}
