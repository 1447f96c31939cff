/*
 * Resolves an item key in up to two steps. The inner provider is asked first, and only if it hands
 * over no item does a report of the stored failover clusters follow. For a reported cluster
 * object, VMResourceItemResolver looks for a virtual-machine resource whose id matches the key and
 * builds a read-only item from it. Both steps leave their result in m_found, and Deliver hands it
 * to the consumer at the end.
 */
#include "providers/clusteraware/VirtualMachineResolving.h"

#include "async/ActionAdaptor.h"
#include "async/HeldJob.h"
#include "cluster/ClusterQuery.h"
#include "cluster/ClusterSchema.h"
#include "common/Trace.h"
#include "items/ClientCalls.h"
#include "items/ReadOnlyItem.h"
#include "items/human/ResolutionTraits.h"
#include "por/PropertyName.h"
#include "por/UnitCopy.h"
#include "providers/base/AttributeWriters.h"
#include "providers/base/MachineAttributes.h"
#include "serialization/OptionalType.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const char kResourceTypeProperty[] = "Type";
            const Common::WChar kVirtualMachineResourceType[] = u"Virtual Machine";
            const char kVirtualMachineIdProperty[] = "VmID";

            const Common::WChar kVirtualMachineScheme[] = u"vm";
            const Common::WChar kTypeQuery[] = u"type=";

            const char kUniqueIdTemplate[] = "Unique ID";
            const char kMachineNameTemplate[] = "Machine Name";
            const char kVirtualMachineNameTemplate[] = "Virtual Machine Name";
            const char kServerTypeTemplate[] = "Virtualization Server Type";

            const Por::PropertyName kMachineAttributes("MachineAttributes");
            const Por::PropertyName kIsReplicated("IsReplicated");
            const Por::PropertyName kUri(Common::WString(u"Uri"));
            const Por::PropertyName kCurrentNode(Common::WString(u"CurrentNode"));

            // A skipped cluster object is no failure of the resolve.
            const std::int32_t kSkippedClusterTraceLevel = Common::kTraceWarning;

            // Folds only A to Z, independent of any locale; other units come back unchanged.
            Common::WChar FoldAsciiLetter(Common::WChar unit)
            {
                return unit >= u'A' && unit <= u'Z' ? static_cast<Common::WChar>(unit - u'A' + u'a') : unit;
            }

            // The application id serves as the alternative name and as both machine names, while
            // the unique id is the key's LocalID. The server type text and the type number come
            // from the same hypervisor constant, so they cannot disagree.
            std::auto_ptr<Por::Construction::Unit> MakeMachineData(const Zel::ItemKey& key,
                const Common::WString& applicationId, const Common::WString& uri,
                const optional_type<Common::WString>& ownerNode, Por::Construction::UnitFactory& factory)
            {
                std::auto_ptr<Por::Construction::Unit> data = factory.CreateComposite();
                AddMarkerTrait(*data, kMachineAttributes, factory);
                Human::SetItemAlternativeNames(*data, Human::WideStringList(1, applicationId), factory);

                std::auto_ptr<Por::Construction::Unit> templates = factory.CreateComposite();
                AddTemplateSource(*templates, kUniqueIdTemplate, key.LocalID, factory);
                AddTemplateSource(*templates, kMachineNameTemplate, applicationId, factory);
                AddTemplateSource(*templates, kVirtualMachineNameTemplate, applicationId, factory);
                AddTemplateSource(*templates, kServerTypeTemplate, kClusterMachineHypervisor, factory);
                AddUnitProperty(*data, AttributeNames::Templates, templates, factory);

                AddStringProperty(*data, kUri, uri, factory);
                AddBoolProperty(*data, kIsReplicated, false, factory);
                AddU16Property(*data, AttributeNames::Type, VirtualizationTypeCode(kClusterMachineHypervisor), factory);
                // A resource without an owner node gets no "CurrentNode" property at all, rather
                // than an empty one.
                if (!ownerNode.is_null)
                    AddStringProperty(*data, kCurrentNode, ownerNode.value, factory);
                return data;
            }
        }

        Common::WString MakeVirtualMachineUriText(
            const Common::WString& id, const Common::WString& typeCode, const Common::WString& host)
        {
            Common::WString text = kVirtualMachineScheme;
            text += u':';
            if (!host.empty())
            {
                text += u"//";
                text += Uri::Encode(host, Uri::kAuthorityFlags);
                text += u'/';
            }
            text += Uri::Encode(id, 0);
            if (!typeCode.empty())
            {
                text += u'?';
                text += kTypeQuery;
                text += Uri::Encode(typeCode, 0);
            }
            // Only to refuse what the grammar refuses.
            const Uri parsed(text);
            // The text goes back as composed, not as read back from the parsed Uri.
            return text;
        }

        Uri MakeVirtualMachineUri(
            const Common::WString& id, const Common::WString& typeCode, const Common::WString& host)
        {
            return Uri(MakeVirtualMachineUriText(id, typeCode, host));
        }

        bool VirtualMachineIdsMatch(const Common::WString& left, const Common::WString& right)
        {
            // Equal length is checked first, so the index of the loop is valid for both texts.
            // Nothing is stripped: an id in braces does not match the same id without them. Two
            // empty ids match.
            if (left.size() != right.size())
                return false;
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                if (FoldAsciiLetter(left[i]) != FoldAsciiLetter(right[i]))
                    return false;
            }
            return true;
        }

        // The target stays the caller's. It is written only on a match, so it keeps its content
        // when no resource fits.
        VMResourceItemResolver::VMResourceItemResolver(
            const Zel::ItemKey& key, Por::Construction::UnitFactory* factory, std::auto_ptr<Zel::Item>* target)
            : m_key(key), m_factory(factory), m_target(target)
        {
        }

        bool VMResourceItemResolver::Process(ClusterApi::Resource& resource)
        {
            // The text starts empty, so unless the search fills it in, the comparison below fails
            // and the resource is passed over. The private properties are read only for resources
            // of the right type.
            Common::WString type;
            ClusterApi::PropertySearch<Common::WChar> typeSearch(kResourceTypeProperty, type);
            resource.ProcessCommonProperties(typeSearch);
            if (type != kVirtualMachineResourceType)
                return false;

            Common::WString machineId;
            ClusterApi::PropertySearch<Common::WChar> idSearch(kVirtualMachineIdProperty, machineId);
            resource.ProcessPrivateProperties(idSearch);
            if (!VirtualMachineIdsMatch(machineId, m_key.LocalID))
                return false;

            // The id is taken in the key's spelling, which may differ in case from the cluster's.
            // The host is left empty, so the URI names no node; the owner node goes into the data
            // instead.
            const Common::WString uri = MakeVirtualMachineUriText(m_key.LocalID, kClusterMachineHypervisor, u"");
            const Common::WString applicationId = resource.GetApplicationId();
            std::auto_ptr<Por::Construction::Unit> data =
                MakeMachineData(m_key, applicationId, uri, resource.GetOwnerNode(), *m_factory);
            // Everything that describes the machine is ready by now, so an exception further up
            // leaves the target as it was. release passes the unit on to the item, and reset
            // deletes an item found earlier.
            m_target->reset(
                new Zel::ReadOnlyItem(m_key, applicationId, std::auto_ptr<Por::View::Unit>(data.release())));
            return true;
        }

        ResolveItemJob::ResolveItemJob(const boost::shared_ptr<Zel::ItemProvider>& inner, Dml::PostOffice* postOffice,
            Por::Construction::UnitFactory* factory, const Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer)
            : m_postOffice(postOffice), m_factory(factory), m_key(key), m_consumer(consumer), m_innerConsumer(*this)
        {
            // Only stored here; Begin starts it. The lambda holds its own shared pointers to the
            // inner provider and the query, so both live as long as this slot. Items go to
            // m_innerConsumer, not to the client's consumer, so that the job can see whether one
            // was found.
            m_steps[0] = [this, inner, query](Async::ActionHandler& stepHandler) {
                return inner->ResolveItem(m_key, query, m_innerConsumer, stepHandler);
            };
        }

        boost::shared_ptr<Async::Job> ResolveItemJob::Start(const boost::shared_ptr<Zel::ItemProvider>& inner,
            Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory, const Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
            Async::ActionHandler& client)
        {
            return Async::HeldJob::Start<ResolveItemJob>(
                client,
                [](const boost::shared_ptr<ResolveItemJob>& job, Async::ActionHandler& relay) {
                    // The job is begun with the relay, not with the client's own handler, and only
                    // after it has been constructed and is held by a shared pointer.
                    job->Begin(relay);
                    return job;
                },
                inner, postOffice, factory, key, query, consumer);
        }

        void ResolveItemJob::Begin(Async::ActionHandler& client)
        {
            // No owner: the inner provider's and the report's errors reach the client unchanged.
            GetControl().Initialize(client, nullptr, nullptr);
            // Initialize has to come first, as StartStep already uses the control.
            StartStep(0, m_steps[0], &ResolveItemJob::AfterInnerResolve);
        }

        ResolveItemJob::~ResolveItemJob() {}

        bool ResolveItemJob::Consume(std::auto_ptr<Zel::Item>& item)
        {
            // The assignment takes the item over and leaves the caller's pointer null. A null item
            // clears m_found and returns false, which later leads to the cluster lookup.
            m_found = item;
            return m_found.get() != nullptr;
        }

        void ResolveItemJob::Read(const Por::View::Unit& object)
        {
            try
            {
                // The copy is declared before the cluster made from it and so outlives it. m_found
                // is shared by all objects of the report: a match in a later one replaces an
                // earlier match, and an object that fails before its match leaves the earlier one
                // in place.
                const ClusterApi::ClusterUnit copy(Por::Util::CopyUnit(object, *m_factory).release());
                const std::auto_ptr<ClusterApi::Cluster> cluster = ClusterApi::CreateCluster(copy);
                VMResourceItemResolver resolver(m_key, m_factory, &m_found);
                cluster->ProcessResources(resolver);
            }
            catch (const Common::Error& error)
            {
                // One object another part of the agent wrote badly must not
                // fail every resolve.
                Common::TraceError(kSkippedClusterTraceLevel, error);
            }
        }

        void ResolveItemJob::StartStep(std::size_t index, const StepCall& call, NextStep next)
        {
            // The call is kept in a member because the caller's lambda may be gone before the step
            // completes. Each step has its own slot, so starting step 1 from the completion of
            // step 0 does not overwrite the call of step 0. For step 0 the argument is the slot
            // itself, so this is a self-assignment.
            m_steps[index] = call;
            Async::ActionRefAdaptor<StepCall> action(m_steps[index]);
            // Set before Start, so the continuation is in place even if the step completes at
            // once.
            m_nextStep.Set(this, next);
            GetControl().Start(action, &m_nextStep);
        }

        Common::Error ResolveItemJob::AfterInnerResolve()
        {
            if (m_found.get())
                return Deliver();
            // The cluster id is left unset, so the query selects by the failover cluster type
            // alone. The view specification is a member because the step started below still
            // refers to it after this method has returned.
            m_clusters = Dml::ViewSpec(
                boost::shared_ptr<const Por::View::Unit>(ClusterManager::MakeClusterQuery(optional_type<Common::Guid>(),
                    ClusterManager::GetTypeId(ClusterManager::GetFailoverClusterType()), *m_factory)
                                                             .release()),
                boost::shared_ptr<const Por::View::Unit>());
            StartStep(
                1,
                [this](
                    Async::ActionHandler& stepHandler) { return m_postOffice->Report(m_clusters, *this, stepHandler); },
                &ResolveItemJob::AfterReport);
            // An empty error here means that the second step has been started, not that the
            // resolve is over.
            return Common::Error();
        }

        Common::Error ResolveItemJob::AfterReport() { return Deliver(); }

        // Ends both paths. If neither step found an item, the consumer is not called and the
        // result is still no error. Moving the item into a local empties m_found before the
        // client's code runs.
        Common::Error ResolveItemJob::Deliver()
        {
            // What the consumer leaves in the pointer goes with it.
            std::auto_ptr<Zel::Item> item = m_found;
            if (item.get())
                Zel::CallClient(u"Consume", [&]() { return m_consumer.Consume(item); });
            return Common::Error();
        }
    }
}
