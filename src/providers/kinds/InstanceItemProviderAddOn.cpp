#include "providers/kinds/InstanceItemProviderAddOn.h"

#include "cluster/InstanceManager.h"
#include "common/Guid.h"
#include "core/ComponentLocator.h"
#include "items/InstanceUnits.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemType.h"
#include "por/UnitCopy.h"
#include "providers/instances/EventManagement.h"
#include "providers/instances/InstanceItemProvider.h"
#include "providers/kinds/InstanceKinds.h"

#include <boost/shared_ptr.hpp>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const Common::WChar kAlternativeTypeName[] = u"vm";
            const char* const kInstanceOf[] = {"pvk::vms", "pvk::disks"};
        }

        InstanceItemProviderAddOn::InstanceItemProviderAddOn(
            const std::string& name, std::uint32_t number, bool centralized)
            : NamedItemProviderAddOn(name, number), m_centralized(centralized), m_unitFactory(nullptr)
        {
        }

        InstanceItemProviderAddOn::~InstanceItemProviderAddOn()
        {
            // The provider queries through the accessor and calls back into
            // this add-on: it goes first, not after the accessor.
            Zel::ItemProviderAddOnBase::Stop();
        }

        void InstanceItemProviderAddOn::Stop()
        {
            Zel::ItemProviderAddOnBase::Stop();
            m_accessor.reset();
            TraceStopped();
        }

        std::auto_ptr<Zel::ItemProvider> InstanceItemProviderAddOn::CreateItemProvider(
            ComponentManagement::HostContext* hostContext)
        {
            using namespace ComponentManagement;
            const ComponentLocator locator(hostContext);
            m_unitFactory = &locator.GetUnitFactory();
            if (!m_accessor)
            {
                if (m_centralized)
                    m_accessor = InstanceManagement::CreateCentralizedInstanceAccessor(
                        &GetComponentInterface<InstanceManagement::CentralizedInstanceManager>(
                            locator, kCentralizedInstanceManagerComponentId));
                else
                    m_accessor = InstanceManagement::CreateManagedInstanceAccessor(
                        &GetComponentInterface<InstanceManagement::InstanceManager>(
                            locator, kInstanceManagerComponentId));
            }
            EventManagement::EventManager& events =
                GetComponentInterface<EventManagement::EventManager>(locator, kEventManagerComponentId);
            std::auto_ptr<Zel::ItemProvider> provider =
                CreateInstanceItemProvider(*this, *m_accessor, events, m_unitFactory);
            TraceStarted();
            return provider;
        }

        ItemTypeList InstanceItemProviderAddOn::GetProvidedItemTypes()
        {
            const std::string id = GetItemTypeId();
            const std::vector<std::string> parents = GetParentTypeIds();
            std::auto_ptr<Por::Construction::Unit> extensions = CreateTypeExtensions();
            boost::shared_ptr<Zel::ItemType> type(
                new Zel::ItemType(id, false, parents, std::auto_ptr<Por::View::Unit>(extensions.release())));
            return ItemTypeList(1, type);
        }

        InstanceManagement::InstanceQuery InstanceItemProviderAddOn::GetInstanceQuery()
        {
            InstanceManagement::InstanceQuery query;
            query.Type = optional_type<std::uint32_t>(GetInstanceType());
            query.ParameterConditions = GetParameterFilter();
            query.Predicate = GetInstancePredicate();
            return query;
        }

        std::auto_ptr<Por::Construction::Unit> InstanceItemProviderAddOn::CreateTypeExtensions() const
        {
            Por::Construction::UnitFactory& factory = UnitFactory();
            boost::shared_ptr<Por::Construction::Unit> extensions(factory.CreateComposite().release());
            Zel::Query::SetProxiable(extensions, false, factory);
            const Zel::InstanceTypeInfo info(GetItemTypeId(), kAlternativeTypeName,
                std::vector<std::string>(std::begin(kInstanceOf), std::end(kInstanceOf)));
            Zel::AddInstanceTypeTraits(*extensions, info, factory);
            return Por::Util::CopyUnit(*extensions, factory);
        }

        optional_type<InstanceManagement::ParameterConditionList> InstanceItemProviderAddOn::GetParameterFilter() const
        {
            return optional_type<InstanceManagement::ParameterConditionList>();
        }

        InstanceManagement::InstancePredicate InstanceItemProviderAddOn::GetInstancePredicate() const
        {
            return InstanceManagement::InstancePredicate();
        }

        Por::Construction::UnitFactory& InstanceItemProviderAddOn::UnitFactory() const
        {
            if (m_unitFactory)
                return *m_unitFactory;
            return ComponentManagement::ComponentLocator(nullptr).GetUnitFactory();
        }

        std::auto_ptr<Zel::Item> InstanceItemProviderAddOn::BuildItem(
            ItemBuilder builder, const InstanceManagement::Instance& instance) const
        {
            const Common::WString localID = Common::GuidToWideString(instance.ID);
            const std::vector<Zel::ItemKey> parents = GetParentKeys(instance);
            const Zel::ItemKey key(localID, GetItemTypeId());
            return builder(instance, key, parents, UnitFactory());
        }

        optional_type<InstanceManagement::ParameterConditionList> InstanceItemProviderAddOn::MakeTypeFilter(
            std::initializer_list<const Common::WChar*> codes)
        {
            InstanceManagement::ParameterConditionList conditions;
            for (const Common::WChar* code : codes)
                conditions.push_back({kTypeParameter, optional_type<Common::WString>(code)});
            return optional_type<InstanceManagement::ParameterConditionList>(conditions);
        }
    }
}
