#include "updates/UpdateSamples.h"

#include "updates/SelfReferencedItemProvider.h"

#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/ItemProviderDoubles.h"
#include "support/RecordingItemConsumers.h"
#include "support/RecordingUpdateConsumer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace UpdateSamples;

    using Qarn::Pvk::SelfReferencedItemProvider;
    using TestSupport::ErrorIs;

    typedef boost::shared_ptr<Async::Job> JobPtr;
    typedef boost::shared_ptr<Qarn::Zel::ItemProvider> ProviderHandle;
    typedef std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> SubscriptionPtr;

    const std::uint32_t kSubscribeFailedCode = 0x5B5C01;

    // Reads nothing; its reads complete at once.
    class InnerSubscription : public Qarn::Zel::ItemUpdateSubscription
    {
    public:
        explicit InnerSubscription(int& reads) : m_reads(reads) {}

        JobPtr ReadUpdates(Qarn::Zel::ItemUpdateConsumer&, Async::ActionHandler& handler) override
        {
            ++m_reads;
            handler.Complete(Common::Error());
            return JobPtr(new TestSupport::RecordingJob);
        }

    private:
        int& m_reads;
    };

    // Counts its destruction; its reports and subscriptions return jobs, and
    // a subscription completes with the chosen result after filling the slot.
    class Target : public TestSupport::EmptyItemProvider
    {
    public:
        Target(int& destroyed, const Common::Error& subscribeResult)
            : EmptyItemProvider(&destroyed), m_subscribeResult(subscribeResult)
        {
        }

        JobPtr ReportChildren(
            const ItemKey&, const SharedUnit&, Qarn::Zel::ItemConsumer&, Async::ActionHandler& handler) const override
        {
            handler.Complete(Common::Error());
            return JobPtr(new TestSupport::RecordingJob);
        }

        JobPtr SubscribeOnChildren(const ItemKey&, const SharedUnit&, Qarn::Zel::ItemConsumer&,
            SubscriptionPtr& subscription, Async::ActionHandler& handler) const override
        {
            subscription.reset(new InnerSubscription(reads));
            handler.Complete(m_subscribeResult);
            return JobPtr(new TestSupport::RecordingJob);
        }

        mutable int reads = 0;

    private:
        const Common::Error m_subscribeResult;
    };

    struct TargetSetup
    {
        explicit TargetSetup(const Common::Error& subscribeResult = Common::Error())
        {
            Target* const raw = new Target(destroyed, subscribeResult);
            target = raw;
            provider.reset(new SelfReferencedItemProvider(ProviderHandle(raw)));
        }

        int destroyed = 0;
        Target* target = nullptr;
        std::auto_ptr<SelfReferencedItemProvider> provider;
    };

    TEST(SelfReferencedItemProvider, AJobKeepsTheTargetPastTheProvider)
    {
        TargetSetup s;
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        JobPtr job = s.provider->ReportChildren(kA, SharedUnit(), consumer, handler);
        JobPtr copy = job;
        s.provider.reset();
        EXPECT_EQ(s.destroyed, 0);
        job.reset();
        EXPECT_EQ(s.destroyed, 0) << "a copy of the job handle is left";
        copy.reset();
        EXPECT_EQ(s.destroyed, 1);
    }

    TEST(SelfReferencedItemProvider, ASubscriptionAndItsReadsKeepTheTarget)
    {
        TargetSetup s;
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        SubscriptionPtr subscription;
        JobPtr job = s.provider->SubscribeOnChildren(kA, SharedUnit(), consumer, subscription, handler);
        ASSERT_TRUE(handler.IsCompleted());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        ASSERT_NE(subscription.get(), nullptr);
        EXPECT_EQ(dynamic_cast<InnerSubscription*>(subscription.get()), nullptr) << "the target's one is wrapped";
        s.provider.reset();
        job.reset();
        EXPECT_EQ(s.destroyed, 0);

        TestSupport::RecordingUpdateConsumer updates;
        TestSupport::RecordingHandler readHandler;
        JobPtr read = subscription->ReadUpdates(updates, readHandler);
        EXPECT_TRUE(readHandler.IsCompleted());
        EXPECT_EQ(s.target->reads, 1);
        subscription.reset();
        EXPECT_EQ(s.destroyed, 0) << "the read job holds the target";
        read.reset();
        EXPECT_EQ(s.destroyed, 1);
    }

    TEST(SelfReferencedItemProvider, AFailedSubscribeWrapsNothing)
    {
        TargetSetup s(Common::Error(0x5B5C0100000001ULL, kSubscribeFailedCode, "refused"));
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        SubscriptionPtr subscription;
        JobPtr job = s.provider->SubscribeOnChildren(kA, SharedUnit(), consumer, subscription, handler);
        ASSERT_TRUE(handler.IsCompleted());
        EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(ErrorIs(kSubscribeFailedCode)));
        EXPECT_NE(dynamic_cast<InnerSubscription*>(subscription.get()), nullptr) << "left as the target left it";
        subscription.reset();
        s.provider.reset();
        EXPECT_EQ(s.destroyed, 0);
        job.reset();
        EXPECT_EQ(s.destroyed, 1);
    }
}
