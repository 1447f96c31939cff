#pragma once

#include "common/Error.h"
#include "core/Addon.h"
#include "core/HostContext.h"
#include "items/ItemProvider.h"
#include "items/ItemProviderAddOn.h"

#include <exception>
#include <memory>
#include <new>

namespace Qarn
{
    namespace Zel
    {
        namespace Detail
        {
            Common::Error MakeCreationOutOfMemoryError(const std::bad_alloc& exception);
            Common::Error MakeCreationStdError(const std::exception& exception);
        }

        // Runs `create` and turns what it throws into the error a start
        // returns: a Common::Error as it is, out of memory as 0x040006 caused
        // by 0x14B0001, another standard exception as 0x14B0001 with its
        // text. Anything else passes on: the module throws nothing else, and
        // swallowing a foreign exception would hide the bug.
        template <class Create>
        Common::Error CatchCreationFailure(Create&& create)
        {
            try
            {
                create();
                return Common::Error();
            }
            catch (const Common::Error& error)
            {
                return error;
            }
            catch (const std::bad_alloc& exception)
            {
                return Detail::MakeCreationOutOfMemoryError(exception);
            }
            catch (const std::exception& exception)
            {
                return Detail::MakeCreationStdError(exception);
            }
        }

        // Base of the item-provider add-ons: the provider is made by the
        // first successful Start and kept until Stop.
        class ItemProviderAddOnBase : public Core::AddOnImplBase<ItemProviderAddOn, Core::Detail::EmptyBase>
        {
        public:
            ItemProviderAddOnBase();
            ~ItemProviderAddOnBase() override;

            // A failed creation holds no provider, so the next Start tries
            // again.
            Common::Error Start(ComponentManagement::HostContext* hostContext, ItemProvider*& provider) override;
            // Deletes the provider; without one it does nothing.
            void Stop() override;

        protected:
            virtual std::auto_ptr<ItemProvider> CreateItemProvider(ComponentManagement::HostContext* hostContext) = 0;

        private:
            std::auto_ptr<ItemProvider> m_provider;
        };
    }
}
