#include "serialization/OptionalType.h"

#include "common/Error.h"
#include "common/MessageCatalogue.h"
#include "core/Errors.h"

namespace Serialization
{
    namespace Detail
    {
        namespace
        {
            const std::uint64_t kOptionalValueIsNullTag = 0xA88E114E29A6ED1DULL;
        }

        void ThrowOptionalValueIsNull()
        {
            throw Common::Error(kOptionalValueIsNullTag, Core::kOptionalValueIsNullCode,
                Common::GetMessageText(Common::Msg::OptionalValueIsNull));
        }
    }
}
