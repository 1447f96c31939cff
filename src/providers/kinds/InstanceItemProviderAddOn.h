#pragma once

#include "cluster/InstanceAccessor.h"
#include "cluster/InstanceQuery.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "items/ItemProvider.h"
#include "por/UnitFactory.h"
#include "providers/base/NamedItemProviderAddOn.h"
#include "providers/instances/InstanceItemAdapter.h"
#include "typemeta/Instance.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Qarn
{
    namespace Pvk
    {
        // An add-on that serves the managed instances of one kind as items of
        // one type; the kinds answer the per-kind operations from constants
        // and the instance alone. The instance accessor it builds stays from
        // the first start that gets that far until Stop, also when a later
        // step of that start fails.
        class InstanceItemProviderAddOn : public NamedItemProviderAddOn, public InstanceItemAdapter
        {
        public:
            InstanceItemProviderAddOn(const std::string& name, std::uint32_t number, bool centralized);
            ~InstanceItemProviderAddOn() override;

            // Releases the provider, then the accessor; traces also when
            // nothing was started.
            void Stop() override;

            // One type, without the type itself among its parents.
            ItemTypeList GetProvidedItemTypes() override;
            // Never with an ID list.
            InstanceManagement::InstanceQuery GetInstanceQuery() override;
            virtual std::string GetItemTypeId() const = 0;
            virtual std::vector<std::string> GetParentTypeIds() const = 0;
            // Not proxiable, with the instance-type traits of the kind.
            virtual std::auto_ptr<Por::Construction::Unit> CreateTypeExtensions() const;
            virtual std::vector<Zel::ItemKey> GetParentKeys(const InstanceManagement::Instance& instance) const = 0;
            virtual std::uint32_t GetInstanceType() const = 0;
            // Null: no parameter conditions.
            virtual optional_type<InstanceManagement::ParameterConditionList> GetParameterFilter() const;
            // Empty: no predicate.
            virtual InstanceManagement::InstancePredicate GetInstancePredicate() const;
            std::auto_ptr<Zel::Item> CreateItem(const InstanceManagement::Instance& instance) override = 0;

            bool IsCentralized() const { return m_centralized; }

        protected:
            // Takes the factory, the accessor over 177 when centralized or
            // else 129, then 132, builds the provider and traces.
            std::auto_ptr<Zel::ItemProvider> CreateItemProvider(ComponentManagement::HostContext* hostContext) override;

            // The factory of the last CreateItemProvider; before any, the
            // default one a host without a factory gives.
            Por::Construction::UnitFactory& UnitFactory() const;

            typedef std::auto_ptr<Zel::Item> (*ItemBuilder)(const InstanceManagement::Instance& instance,
                const Zel::ItemKey& key, const std::vector<Zel::ItemKey>& parents,
                Por::Construction::UnitFactory& factory);

            // The item keyed by the instance's ID text and the kind's type,
            // under the instance's parent keys.
            std::auto_ptr<Zel::Item> BuildItem(ItemBuilder builder, const InstanceManagement::Instance& instance) const;

            // One ("Type", code) condition per code, in the order given.
            static optional_type<InstanceManagement::ParameterConditionList> MakeTypeFilter(
                std::initializer_list<const Common::WChar*> codes);

        private:
            bool m_centralized;
            Por::Construction::UnitFactory* m_unitFactory;
            std::unique_ptr<InstanceManagement::InstanceAccessor> m_accessor;
        };
    }
}
