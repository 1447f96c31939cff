#include "serialization/OptionalType.h"

#include "common/Error.h"
#include "common/MessageCatalogue.h"

namespace Serialization
{
    namespace Detail
    {
        namespace
        {
            const std::uint32_t kOptionalValueIsNullCode = 0xAC0001;
            const std::uint64_t kOptionalValueIsNullTag = 0xA88E114E29A6ED1Dull;
        }

        void ThrowOptionalValueIsNull()
        {
            throw Common::Error(kOptionalValueIsNullTag, kOptionalValueIsNullCode,
                Common::GetMessageText(Common::Msg::OptionalValueIsNull));
        }
    }
}
