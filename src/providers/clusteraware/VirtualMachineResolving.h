#pragma once

#include "async/StepComposition.h"
#include "cluster/ClusterApi.h"
#include "common/Types.h"
#include "dml/post/PostOffice.h"
#include "items/ItemConsumers.h"
#include "items/ItemKey.h"
#include "items/ItemProvider.h"
#include "por/ItemProcessor.h"
#include "por/UnitFactory.h"
#include "uri/Uri.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>

// Resolving a virtual machine that the inner provider does not know from the
// virtual-machine resources of the stored failover clusters.
namespace Qarn
{
    namespace Pvk
    {
        // The hypervisor every machine resolved from a cluster resource runs on.
        inline constexpr Common::WChar kClusterMachineHypervisor[] = u"mshyperv";

        // "vm:" and the id encoded with no reserved character kept, then
        // "?type=" and the code when there is one; with a host, "//", the host
        // and "/" before the id. The text is parsed once, so an id the URI
        // grammar refuses (a control character say) throws its 0x26000x.
        Common::WString MakeVirtualMachineUriText(
            const Common::WString& id, const Common::WString& typeCode, const Common::WString& host);
        // The value parsed from that text. Its ToString composes the parts
        // again, escaping by part; the item carries the text above.
        Uri MakeVirtualMachineUri(
            const Common::WString& id, const Common::WString& typeCode, const Common::WString& host);

        // Equal length, and each pair of units equal once 'A' to 'Z' are
        // folded to lower case; no other unit is folded, whatever the locale.
        bool VirtualMachineIdsMatch(const Common::WString& left, const Common::WString& right);

        // Builds the machine of the key from the first resource of type
        // "Virtual Machine" whose private "VmID" is the key's LocalID, into
        // the target (replacing what it held), and stops there. A "Type" or
        // "VmID" that is no 16-bit text throws the type mismatch.
        class VMResourceItemResolver : public Por::ItemProcessor<ClusterApi::Resource>
        {
        public:
            VMResourceItemResolver(
                const Zel::ItemKey& key, Por::Construction::UnitFactory* factory, std::auto_ptr<Zel::Item>* target);

            bool Process(ClusterApi::Resource& resource) override;

        private:
            Zel::ItemKey m_key;
            Por::Construction::UnitFactory* m_factory;
            std::auto_ptr<Zel::Item>* m_target;
        };

        // Resolves the key through the inner provider and, when that gives no
        // item, through the stored failover clusters, the cluster read last
        // deciding. The consumer receives at most one item, and only on
        // success. A cluster object that cannot be read is traced at level 3
        // and skipped.
        class ResolveItemJob : public Async::JobComposition<ResolveItemJob>, public Dml::ReportReader
        {
        public:
            ResolveItemJob(const boost::shared_ptr<Zel::ItemProvider>& inner, Dml::PostOffice* postOffice,
                Por::Construction::UnitFactory* factory, const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer);
            ~ResolveItemJob() override;

            // Starts a job for the client, held until its running step has
            // completed (Async::HeldJob).
            static boost::shared_ptr<Async::Job> Start(const boost::shared_ptr<Zel::ItemProvider>& inner,
                Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory, const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& client);

            // Takes the item over, dropping the one held; true when there was one.
            bool Consume(std::auto_ptr<Zel::Item>& item);
            void Read(const Por::View::Unit& object) override;

        private:
            typedef std::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)> StepCall;
            typedef Common::Error (ResolveItemJob::*NextStep)();

            void Begin(Async::ActionHandler& client);
            // Each step keeps its own call: a step may end inside its own
            // start, and the next one is set up then.
            void StartStep(std::size_t index, const StepCall& call, NextStep next);
            Common::Error AfterInnerResolve();
            Common::Error AfterReport();
            // Hands a found item on and ends with success.
            Common::Error Deliver();

            Dml::PostOffice* m_postOffice;
            Por::Construction::UnitFactory* m_factory;
            Zel::ItemKey m_key;
            Zel::ItemConsumer& m_consumer;
            std::auto_ptr<Zel::Item> m_found;
            // The job as the inner provider's consumer: the item interfaces
            // and the job interfaces each have their own non-copyable base.
            Zel::ConsumerOf<ResolveItemJob> m_innerConsumer;
            // Read by the running report until it ends.
            Dml::ViewSpec m_clusters;
            // The first keeps the inner provider and the query alive.
            StepCall m_steps[2];
        };
    }
}
