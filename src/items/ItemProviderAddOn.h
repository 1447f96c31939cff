#pragma once

#include "common/Error.h"
#include "common/Guid.h"
#include "common/NonCopyable.h"
#include "core/HostContext.h"
#include "items/ItemProvider.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Qarn
{
    namespace Zel
    {
        // The host casts an add-on to it by typeid(ItemProviderAddOn*).name().
        class ItemProviderAddOn : public virtual Common::NonCopyable
        {
        public:
            ~ItemProviderAddOn() override {}

            // On success `provider` points to the add-on's provider, which the
            // add-on keeps and which must not be used after Stop; on failure
            // it is left as it was.
            virtual Common::Error Start(ComponentManagement::HostContext* hostContext, ItemProvider*& provider) = 0;
            virtual void Stop() = 0;
        };

        class ItemProviderFactory : public virtual Common::NonCopyable
        {
        public:
            ~ItemProviderFactory() override {}

            virtual Common::Guid ID() const = 0;
            // The parameters carry the browsing session and may be empty;
            // failures are thrown as Common::Error.
            virtual std::auto_ptr<ItemProvider> CreateItemProvider(
                const boost::shared_ptr<const Por::View::Unit>& parameters,
                ComponentManagement::HostContext* hostContext) = 0;
        };

        // The same contract as ItemProviderAddOn, for a factory.
        class ItemProviderFactoryAddOn : public virtual Common::NonCopyable
        {
        public:
            ~ItemProviderFactoryAddOn() override {}

            virtual Common::Error Start(
                ComponentManagement::HostContext* hostContext, ItemProviderFactory*& factory) = 0;
            virtual void Stop() = 0;
        };
    }
}
