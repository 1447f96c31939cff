/*
 * Creates an add-on's provider on demand, keeps it, and turns standard exceptions from the
 * creation into errors. Start calls the derived class's CreateItemProvider through
 * CatchCreationFailure only while no provider is held; Stop drops the provider, so a later Start
 * creates a new one.
 */
#include "items/ItemProviderAddOnBase.h"

#include "common/MessageCatalogue.h"
#include "items/Errors.h"

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const std::uint64_t kOutOfMemoryTag = 0x575A120DC3CE465FULL;
            const std::uint64_t kStdExceptionTag = 0x575A120DC3CE4663ULL;
        }

        namespace Detail
        {
            Common::Error MakeCreationOutOfMemoryError(const std::bad_alloc& exception)
            {
                Common::Error error(kOutOfMemoryTag, Common::kNotEnoughMemoryCode,
                    Common::GetMessageText(Common::Msg::NotEnoughMemory));
                // The exception's own text travels in the sub-error, while the outer error carries
                // the catalogue message.
                error.SetSubError(Common::Error(kOutOfMemoryTag, kCreationFailedCode, exception.what()));
                return error;
            }

            Common::Error MakeCreationStdError(const std::exception& exception)
            {
                return Common::Error(kStdExceptionTag, kCreationFailedCode, exception.what());
            }
        }

        ItemProviderAddOnBase::ItemProviderAddOnBase() {}

        // A provider still held because Stop was not called is deleted along with m_provider.
        ItemProviderAddOnBase::~ItemProviderAddOnBase() {}

        Common::Error ItemProviderAddOnBase::Start(
            ComponentManagement::HostContext* hostContext, ItemProvider*& provider)
        {
            // A repeated Start hands out the provider already held and ignores the hostContext it
            // is given.
            if (!m_provider.get())
            {
                const Common::Error failure =
                    CatchCreationFailure([&]() { m_provider = CreateItemProvider(hostContext); });
                if (!failure.Succeeded())
                    return failure;
            }
            provider = m_provider.get();
            return Common::Error();
        }

        void ItemProviderAddOnBase::Stop() { m_provider.reset(); }
    }
}
