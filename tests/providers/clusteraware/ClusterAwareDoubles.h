#pragma once

// Header only: the provider tests and the concurrency tests each build it.
#include "async/Completion.h"
#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "cluster/ClusterSchema.h"
#include "items/ItemProvider.h"
#include "items/ReadOnlyItem.h"
#include "support/AsyncDoubles.h"
#include "support/ClusterFixtures.h"

#include <boost/make_shared.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace ClusterAwareDoubles
{
    typedef boost::shared_ptr<Async::Job> JobPtr;
    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

    // One call of the scripted provider, as it arrived.
    struct Call
    {
        std::string operation;
        const void* key;
        const void* name;
        const void* query;
        const void* consumerOrProcessor;
        const void* subscription;
        const void* handler;
        JobPtr job;
    };

    // An inner provider whose ResolveItem hits (a fresh item of the key),
    // misses, fails, or hits and then fails; every operation records its
    // arguments and returns a job of its own. Answers inside the call, or,
    // given a service, as work on it.
    class ScriptedInnerProvider : public Qarn::Zel::ItemProvider
    {
    public:
        enum Answer
        {
            Miss,
            Hit,
            Fail,
            HitThenFail
        };

        static constexpr std::uint32_t kInnerFailureCode = 0x7E5749A1;
        static constexpr std::uint64_t kInnerFailureTag = 0x7E5749A100000001ULL;

        explicit ScriptedInnerProvider(Answer answer = Miss, Async::Service* service = nullptr)
            : m_answer(answer), m_service(service), m_handedOut(nullptr)
        {
        }

        static Common::Error Failure() { return Common::Error(kInnerFailureTag, kInnerFailureCode, "inner failed"); }

        // The item the last hit handed to its consumer.
        const Qarn::Zel::Item* GetHandedOut() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_handedOut;
        }
        std::vector<Call> GetCalls() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_calls;
        }

        JobPtr ReportProvidedTypes(
            Qarn::Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override
        {
            return Forwarded(
                {"ReportProvidedTypes", nullptr, nullptr, nullptr, &processor, nullptr, &handler, JobPtr()}, handler);
        }

        JobPtr ResolveItem(const Qarn::Zel::ItemKey& key, const SharedUnit& query, Qarn::Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) const override
        {
            Record({"ResolveItem", &key, nullptr, query.get(), &consumer, nullptr, &handler, JobPtr()});
            const Resolution resolution{this, key, &consumer};
            if (!m_service)
                return Async::CompleteWithError(handler, resolution());
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<Resolution>(resolution));
            return Async::ExecuteWork(*m_service, work, handler);
        }

        JobPtr SubscribeOnItem(const Qarn::Zel::ItemKey& key, const SharedUnit& query,
            Qarn::Zel::ItemConsumer& consumer, std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>& subscription,
            Async::ActionHandler& handler) const override
        {
            return Forwarded(
                {"SubscribeOnItem", &key, nullptr, query.get(), &consumer, &subscription, &handler, JobPtr()}, handler);
        }

        JobPtr FindChild(const Qarn::Zel::ItemKey& parent, const Qarn::Zel::ItemName& name, const SharedUnit& query,
            Qarn::Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const override
        {
            return Forwarded(
                {"FindChild", &parent, &name, query.get(), &consumer, nullptr, &handler, JobPtr()}, handler);
        }

        JobPtr ReportChildren(const Qarn::Zel::ItemKey& parent, const SharedUnit& query,
            Qarn::Zel::ItemConsumer& consumer, Async::ActionHandler& handler) const override
        {
            return Forwarded(
                {"ReportChildren", &parent, nullptr, query.get(), &consumer, nullptr, &handler, JobPtr()}, handler);
        }

        JobPtr SubscribeOnChildren(const Qarn::Zel::ItemKey& parent, const SharedUnit& query,
            Qarn::Zel::ItemConsumer& consumer, std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>& subscription,
            Async::ActionHandler& handler) const override
        {
            return Forwarded(
                {"SubscribeOnChildren", &parent, nullptr, query.get(), &consumer, &subscription, &handler, JobPtr()},
                handler);
        }

    private:
        struct Resolution
        {
            const ScriptedInnerProvider* owner;
            Qarn::Zel::ItemKey key;
            Qarn::Zel::ItemConsumer* consumer;

            Common::Error operator()() const
            {
                if (owner->m_answer == Hit || owner->m_answer == HitThenFail)
                {
                    std::auto_ptr<Qarn::Zel::Item> item(
                        new Qarn::Zel::ReadOnlyItem(key, u"inner " + key.LocalID, std::auto_ptr<Por::View::Unit>()));
                    owner->SetHandedOut(item.get());
                    consumer->Consume(item);
                }
                return owner->m_answer == Fail || owner->m_answer == HitThenFail ? Failure() : Common::Error();
            }
        };

        void SetHandedOut(const Qarn::Zel::Item* item) const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_handedOut = item;
        }

        void Record(const Call& call) const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_calls.push_back(call);
        }

        // Completes at once with success and returns a job of its own.
        JobPtr Forwarded(Call call, Async::ActionHandler& handler) const
        {
            call.job = boost::make_shared<TestSupport::RecordingJob>();
            Record(call);
            handler.Complete(Common::Error());
            return call.job;
        }

        const Answer m_answer;
        Async::Service* m_service;
        mutable std::mutex m_lock;
        mutable const Qarn::Zel::Item* m_handedOut;
        mutable std::vector<Call> m_calls;
    };

    // A cluster of the one failover type without members but the given
    // resources.
    inline ClusterFixtures::ClusterTable FailoverCluster(
        const Common::WString& id, const std::vector<ClusterFixtures::ResourceRow>& resources)
    {
        return ClusterFixtures::ClusterTable{id, ClusterManager::kFailoverClusterTypeId, u"Failover", false, false,
            ClusterFixtures::None(), u"cluster " + id, ClusterFixtures::None(), {}, {}, resources, {}};
    }

    // A resource of type "Virtual Machine" with the VmID, of the application.
    inline ClusterFixtures::ResourceRow MachineResource(const Common::WString& resourceId, const Common::WString& vmId,
        const Common::WString& applicationId, const ClusterFixtures::Field& ownerNode = ClusterFixtures::None())
    {
        return ClusterFixtures::ResourceRow{resourceId, u"resource " + resourceId, u"VM " + resourceId, applicationId,
            ownerNode, {}, {{"Type", u"Virtual Machine"}}, {{"VmID", vmId}}};
    }
}
