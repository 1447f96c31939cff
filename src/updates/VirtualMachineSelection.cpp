/*
 * Filters what reaches a target selection: an item that is known to run on another cluster node is
 * left out. Each Include runs a job of three asynchronous steps, one after the other: the cluster
 * report gives the local node, resolving the item gives its current node, and the target's Include
 * follows unless both are known and differ. The steps pass their findings on through members of
 * the job, and their calls hold a plain pointer to it, so the job must live while a step runs. The
 * other operations go straight to the target.
 */
#include "updates/VirtualMachineSelection.h"

#include "async/ActionAdaptor.h"
#include "async/StepComposition.h"
#include "cluster/ClusterQuery.h"
#include "cluster/ClusterSchema.h"
#include "cluster/ClusterViews.h"
#include "common/MakeShared.h"
#include "por/PropertyName.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"
#include "providers/translating/TranslatingItemProvider.h"
#include "serialization/OptionalType.h"

#include <functional>
#include <vector>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const Common::WChar kCurrentNode[] = u"CurrentNode";

            // The item's "CurrentNode" when its data holds one as a 16-bit string.
            optional_type<Common::WString> ReadCurrentNode(const Zel::Item& item)
            {
                // Held until the function returns, because the property found below belongs to
                // this unit.
                const boost::shared_ptr<const Por::View::Unit> data = item.Data();
                // Data that is no composite has no properties to read.
                if (!data || !Por::Util::IsComposite(*data))
                    return optional_type<Common::WString>();
                const Por::View::Property* property = Por::Util::FindProperty(*data, Por::PropertyName(kCurrentNode));
                // The null test has to come first, as the type test dereferences the property. A
                // value of another type counts as absent, so GetUnitValue is only asked for the
                // type that is there.
                if (property == nullptr ||
                    Por::Util::GetValueTypeIndex(property->GetUnit()) != Por::ValueKindOf<Common::WString>::value)
                    return optional_type<Common::WString>();
                return optional_type<Common::WString>(Por::Util::GetUnitValue<Common::WString>(property->GetUnit()));
            }

            // One include: the cluster records give the local node, the
            // resolved item its current node, and only then the target is
            // asked. The job is owned by the handle Include returns.
            class IncludeItemJob : public Async::JobComposition<IncludeItemJob>
            {
            public:
                // Key and query are copied into members, since the caller's references may be gone
                // when a later step uses them. The reader gets a reference to a job still under
                // construction, which is fine as long as it only stores it.
                IncludeItemJob(Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory, Selection* target,
                    const Zel::ItemKey& key, const boost::shared_ptr<const Por::View::Unit>& query)
                    : m_provider(postOffice, factory),
                      m_postOffice(postOffice),
                      m_factory(factory),
                      m_target(target),
                      m_key(key),
                      m_query(query),
                      m_reader(*this),
                      m_consumer(*this)
                {
                }

                void Start(Async::ActionHandler& client)
                {
                    // No owner: a step's error reaches the client unchanged.
                    GetControl().Initialize(client, nullptr, nullptr);
                    const std::vector<Common::WString> types(
                        1, ClusterManager::GetTypeId(ClusterManager::GetFailoverClusterType()));
                    // The query has to be in place before step 0 starts, because the report works
                    // from m_clusters.
                    m_clusters.selection.reset(
                        ClusterManager::MakeClusterQuery(optional_type<Common::Guid>(), types, *m_factory).release());
                    StartStep(
                        0,
                        [this](Async::ActionHandler& handler) {
                            return m_postOffice->Report(m_clusters, m_reader, handler);
                        },
                        &IncludeItemJob::OnClustersReported);
                }

                // Reached through m_reader for each reported record. Without one m_localNodeId
                // stays null, and OnItemResolved then lets the item through to the target.
                void Read(const Por::View::Unit& object)
                {
                    // The view works on a unit that can be written, so the constant object is
                    // copied first. The copy ends with this call, but the node ID is stored by
                    // value.
                    const std::auto_ptr<Por::Construction::Unit> record = Por::Util::CopyUnit(object, *m_factory);
                    // The record reported last decides.
                    m_localNodeId =
                        ClusterManager::View::Cluster::LocalNodeId(ClusterManager::View::Object(record.get()));
                }

                // Reached through m_consumer while the item is resolved. A null item is refused
                // and leaves an earlier one in place; another one replaces it.
                bool Consume(std::auto_ptr<Zel::Item>& item)
                {
                    if (!item.get())
                        return false;
                    // Assigning an auto_ptr moves ownership, so the caller's pointer is empty
                    // afterwards.
                    m_item = item;
                    return true;
                }

            private:
                typedef std::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)> StepCall;

                // The job's report reader and item consumer are members: the
                // job and they cannot share their non-copyable base.
                class ClusterReader : public Dml::ReportReader
                {
                public:
                    explicit ClusterReader(IncludeItemJob& job) : m_job(job) {}

                    void Read(const Por::View::Unit& object) override { m_job.Read(object); }

                private:
                    IncludeItemJob& m_job;
                };

                // Each step keeps its own call: a step may end inside its own
                // start, and the next one is set up then.
                void StartStep(std::size_t index, StepCall call, void (IncludeItemJob::*next)())
                {
                    // With one slot for all steps, a report ending inside its own start would let
                    // step 1 overwrite the function that step 0 is still running.
                    m_steps[index] = call;
                    // Built on the member, not on the parameter, which is gone once StartStep
                    // returns.
                    Async::ActionRefAdaptor<StepCall> action(m_steps[index]);
                    // Must be set before the start, since a step that ends at once goes to its
                    // successor from inside Start.
                    m_nextStep.Set(this, next);
                    // Has to stay the last statement: when it returns, later steps may have run
                    // already and m_nextStep may name another successor.
                    GetControl().Start(action, &m_nextStep);
                }

                void OnClustersReported()
                {
                    // The item is resolved even if no cluster was reported.
                    StartStep(
                        1,
                        [this](Async::ActionHandler& handler) {
                            return m_provider.ResolveItem(m_key, m_query, m_consumer, handler);
                        },
                        &IncludeItemJob::OnItemResolved);
                }

                void OnItemResolved()
                {
                    // No resolved item means that nothing is known against it, so the target
                    // decides.
                    if (m_item.get())
                    {
                        // With local node "N1", an item on "N2" is left out, and so is one on
                        // "n1"; an item on "N1", or one without a current node, goes on to the
                        // target.
                        const optional_type<Common::WString> currentNode = ReadCurrentNode(*m_item);
                        // Exactly the same 16-bit units, no case folding.
                        if (!m_localNodeId.is_null && !currentNode.is_null && m_localNodeId.value != currentNode.value)
                        {
                            // Leaving an item out is no error: the client sees the same success as
                            // after an include. Without the return, step 2 would start on a
                            // finished job.
                            GetControl().FinishWithSuccess();
                            return;
                        }
                    }
                    StartStep(
                        2,
                        [this](Async::ActionHandler& handler) {
                            // The target gets the caller's key and query, not the item resolved
                            // here, which served only for the node check.
                            return m_target->Include(Zel::ItemKey(m_key), m_query, handler);
                        },
                        &IncludeItemJob::OnItemIncluded);
                }

                void OnItemIncluded() { GetControl().FinishWithSuccess(); }

                TranslatingItemProvider m_provider;
                Dml::PostOffice* m_postOffice;
                Por::Construction::UnitFactory* m_factory;
                // Not owned, and used only in the last step, so it must live until the job has
                // ended.
                Selection* m_target;
                const Zel::ItemKey m_key;
                const boost::shared_ptr<const Por::View::Unit> m_query;
                std::auto_ptr<Zel::Item> m_item;
                // Null until a cluster record has been read, which switches the node check off.
                optional_type<Common::WString> m_localNodeId;
                // The running report reads both until it ends.
                Dml::ViewSpec m_clusters;
                ClusterReader m_reader;
                Zel::ConsumerOf<IncludeItemJob> m_consumer;
                // One slot for each index given to StartStep, 0 to 2; a further step needs a
                // larger array.
                StepCall m_steps[3];
            };

            // Every Include gets a job with its own provider, node ID and item, so nothing learned
            // for one item carries over to another, and the cluster report is asked for each time.
            class VirtualMachineSelection : public SelectionBase
            {
            public:
                VirtualMachineSelection(
                    Selection* target, Por::Construction::UnitFactory* factory, Dml::PostOffice* postOffice)
                    : SelectionBase(target), m_factory(factory), m_postOffice(postOffice)
                {
                }

                boost::shared_ptr<Async::Job> Include(const Zel::ItemKey& key,
                    const boost::shared_ptr<const Por::View::Unit>& query, Async::ActionHandler& handler) override
                {
                    const boost::shared_ptr<IncludeItemJob> job =
                        Common::MakeShared<IncludeItemJob>(m_postOffice, m_factory, GetTargetSelection(), key, query);
                    // The job may already have finished when this returns; the caller gets its
                    // handle all the same.
                    job->Start(handler);
                    return job;
                }

                SelectionSecondArguments SecondOperation(
                    const SelectionSecondArguments& first, const SelectionSecondArguments& second) override
                {
                    return GetTargetSelection()->SecondOperation(first, second);
                }

            private:
                Por::Construction::UnitFactory* m_factory;
                Dml::PostOffice* m_postOffice;
            };
        }

        // The target is dereferenced unchecked, so a selection must not be built on a null one if
        // this is to be called.
        SelectionThirdArguments SelectionBase::ThirdOperation(const SelectionThirdArguments& arguments)
        {
            return m_target->ThirdOperation(arguments);
        }

        std::auto_ptr<Selection> CreateVirtualMachineSelection(
            Selection* target, Por::Construction::UnitFactory* factory, Dml::PostOffice* postOffice)
        {
            // All three pointers are kept as they are and handed on to each job, so what they
            // point to must outlive the selection and its running jobs.
            return std::auto_ptr<Selection>(new VirtualMachineSelection(target, factory, postOffice));
        }
    }
}
