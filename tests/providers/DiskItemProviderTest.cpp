/*
 * Drives the disk item provider through its requests, then checks its object ids, the sweeping of
 * its cache and the add-on that builds it. A request looks up the machine's disk view on the
 * service given to the provider, on the module's service, or on the caller's thread when there is
 * neither; items reach the request's consumer and the outcome its handler. One browse is kept per
 * machine and shared by later requests until a sweep drops it, so the browse counts show whether
 * the cache was used. With a manual service a test must run the queued work before it reads the
 * outcome.
 */
#include "providers/DiskProviderFixtures.h"

#include "common/AsyncService.h"
#include "core/ComponentLocator.h"
#include "items/Errors.h"
#include "items/ItemProviderAddOn.h"
#include "items/human/ResolutionTraits.h"
#include "providers/disks/VirtualDisksProviderAddOn.h"
#include "standins/HostContext.h"
#include "support/BoundedWait.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <chrono>
#include <cstring>
#include <thread>
#include <typeinfo>

namespace
{
    using namespace DiskProviderFixtures;
    using Qarn::Zel::ItemKey;
    using Qarn::Zel::ItemProvider;
    using testing::ElementsAre;
    using testing::UnorderedElementsAre;
    using TestSupport::ErrorIs;

    const std::uint32_t kEvaluationFailed = Qarn::Zel::kItemEvaluationFailedCode;

    // The machine is part of the local id, so the key alone tells the provider whose disk view it
    // needs.
    ItemKey DiskKey(std::uint32_t machine) { return ItemKey(DiskLocalId("disk", machine), Qarn::Pvk::kDiskTypeId); }

    // Members are destroyed in reverse order, the host before the service. The providers are
    // locals of the test bodies and so are gone before either.
    class DiskItemProviderTest : public ::testing::Test
    {
    protected:
        TestSupport::ScopedAsyncService service{Host::ExecutionService::Mode::ThreadPool};
        DiskHost host;
    };

    TEST(DiskItemTypesTest, FourTypesWithTheirParentsAndResolutionTraits)
    {
        const Qarn::Pvk::DiskItemTypes types = Qarn::Pvk::MakeDiskItemTypes(TypeIds(), Samples::Factory());
        EXPECT_EQ(types.MachineTypeId, "vok::vm::machine");
        EXPECT_EQ(types.Disk->ID(), "vok::vm::disk");
        EXPECT_THAT(types.Disk->ParentTypes(), ElementsAre("vok::vm::machine"));
        EXPECT_THAT(Qarn::Human::ReadTypeAlternativeNames(*types.Disk), ElementsAre(u"vm_disk"));
        EXPECT_EQ(types.Volume->ID(), "vok::vm::volume");
        // A volume lies either on a disk or in a group, hence two parent types; the free area
        // below has the same two.
        EXPECT_THAT(types.Volume->ParentTypes(), ElementsAre("vok::vm::disk", "vok::vm::disk_group"));
        EXPECT_THAT(Qarn::Human::ReadTypeAlternativeNames(*types.Volume), ElementsAre(u"vm_volume"));
        Qarn::Human::TypeResolveSettings volume;
        volume.Load(*types.Volume);
        // Resolution of a volume starts at the machine, and the two types in between count as
        // shadow layers.
        EXPECT_THAT(volume.ResolveRoots(), ElementsAre("vok::vm::machine"));
        EXPECT_TRUE(volume.IsShadowLayerType("vok::vm::disk"));
        EXPECT_TRUE(volume.IsShadowLayerType("vok::vm::disk_group"));
        EXPECT_EQ(types.FreeSpace->ID(), "vok::vm::free_space");
        EXPECT_THAT(types.FreeSpace->ParentTypes(), ElementsAre("vok::vm::disk", "vok::vm::disk_group"));
        EXPECT_FALSE(types.FreeSpace->Extensions());
        EXPECT_EQ(types.DiskGroup->ID(), "vok::vm::disk_group");
        EXPECT_THAT(types.DiskGroup->ParentTypes(), ElementsAre("vok::vm::machine"));
        EXPECT_FALSE(types.DiskGroup->Extensions());
    }

    // A processor that asks to stop still gets all four.
    TEST_F(DiskItemProviderTest, ReportsItsFourTypesAtOnceWithoutBrowsing)
    {
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr);
        for (const int stopAfter : {0, 1})
        {
            SCOPED_TRACE(stopAfter);
            TestSupport::RecordingTypeProcessor processor(stopAfter);
            TestSupport::RecordingHandler handler;
            // No job comes back because the report is finished when the call returns. That is why
            // the handler is read below without a wait.
            EXPECT_FALSE(provider->ReportProvidedTypes(processor, handler));
            EXPECT_EQ(handler.GetCount(), 1);
            EXPECT_TRUE(handler.GetResult().Succeeded());
            // The order is checked too: disk, group, volume, free space.
            EXPECT_THAT(processor.IDs(),
                ElementsAre("vok::vm::disk", "vok::vm::disk_group", "vok::vm::volume", "vok::vm::free_space"));
        }
        // The types are known without the host, so reporting them costs no disk manager call.
        EXPECT_TRUE(host.disks.GetCalls().empty());
    }

    // Whatever the processor throws stays inside the call: it is traced, the
    // other types still come and the handler hears success.
    TEST_F(DiskItemProviderTest, WhatTheTypeProcessorThrowsIsTracedAndTheReportGoesOn)
    {
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr);
        for (const TestSupport::ThrownByClient& c : TestSupport::kThrownByClients)
        {
            SCOPED_TRACE(c.name);
            const TestSupport::TraceLevelScope level(Common::kTraceWarning);
            TestSupport::TraceCapture traces(true);
            TestSupport::RecordingTypeProcessor processor(0, 2, c.thrown);
            TestSupport::RecordingHandler handler;
            EXPECT_NO_THROW(provider->ReportProvidedTypes(processor, handler));
            // Four calls but three recorded types: the call that throws is counted and records
            // nothing, and the calls after it still come.
            EXPECT_EQ(4, processor.GetCallCount());
            EXPECT_EQ(3U, processor.GetTypes().size());
            EXPECT_EQ(1, handler.GetCount());
            EXPECT_TRUE(handler.GetResult().Succeeded());
            TestSupport::ExpectOneWarningTrace(traces, c.tracedCode);
        }
    }

    // A machine's disks and group hang under it, a disk's volume and free
    // area under the disk, the group's volume under the group; one browse
    // serves every request.
    TEST_F(DiskItemProviderTest, ServesAMachinesDiskViewFromOneBrowse)
    {
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr);
        const auto machine = ReportChildren(*provider, MachineKey(1U));
        ASSERT_TRUE(machine->Succeeded());
        // The order among the children is left open here; the set of them is not.
        EXPECT_THAT(machine->consumer.PathElements(), UnorderedElementsAre(DiskLocalId("disk", 1U), GroupLocalId(1U)));

        const auto disk = ReportChildren(*provider, DiskKey(1U));
        ASSERT_TRUE(disk->Succeeded());
        EXPECT_THAT(
            disk->consumer.PathElements(), UnorderedElementsAre(DiskLocalId("vol", 1U), DiskLocalId("free", 1U)));

        // The group's key has its own type and its own form of local id, yet it leads to the same
        // machine's view.
        const auto group = ReportChildren(*provider, ItemKey(GroupLocalId(1U), Qarn::Pvk::kDiskGroupTypeId));
        ASSERT_TRUE(group->Succeeded());
        EXPECT_THAT(group->consumer.PathElements(), ElementsAre(DiskLocalId("dyn", 1U)));

        const auto volume = ResolveItem(*provider, ItemKey(DiskLocalId("vol", 1U), Qarn::Pvk::kVolumeTypeId));
        ASSERT_TRUE(volume->Succeeded());
        ASSERT_EQ(volume->consumer.GetItems().size(), 1U);
        EXPECT_EQ(volume->consumer.GetItems()[0]->DisplayedName(), u"System");

        // Three child reports and one resolution for machine 1 share a browse, and machine 2 is
        // not browsed along with it.
        EXPECT_EQ(host.Browses(1U), 1);
        EXPECT_EQ(host.Browses(2U), 0);
    }

    // The child search and both subscriptions reach the machine's provider
    // with their own arguments.
    TEST_F(DiskItemProviderTest, ForwardsChildSearchesAndSubscriptions)
    {
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr);
        Request found;
        // The job is stored in the request because letting go of it early cancels the request, as
        // a later test shows.
        found.job =
            provider->FindChild(MachineKey(2U), DiskLocalId("disk", 2U), QueryHandle(), found.consumer, found.handler);
        ASSERT_TRUE(found.Succeeded());
        EXPECT_THAT(found.consumer.PathElements(), ElementsAre(DiskLocalId("disk", 2U)));

        for (const bool children : {false, true})
        {
            Request subscribed;
            std::auto_ptr<Qarn::Zel::ItemUpdateSubscription> subscription;
            // The two calls take the same arguments, so one loop covers both; the flag also
            // selects the expected number of items.
            subscribed.job = children ? provider->SubscribeOnChildren(DiskKey(2U), QueryHandle(), subscribed.consumer,
                                            subscription, subscribed.handler)
                                      : provider->SubscribeOnItem(DiskKey(2U), QueryHandle(), subscribed.consumer,
                                            subscription, subscribed.handler);
            ASSERT_TRUE(subscribed.Succeeded()) << children;
            EXPECT_TRUE(subscription.get()) << children;
            // Subscribing on the children delivers the disk's volume and free area, subscribing on
            // the item the disk alone.
            EXPECT_EQ(subscribed.consumer.GetCallCount(), children ? 2 : 1);
            // The job goes first, then the subscription. Left to the end of the scope, the
            // subscription would go first, as it is declared later.
            subscribed.job.reset();
            subscription.reset();
        }
        // The search and both subscriptions are for machine 2 and share a single browse.
        EXPECT_EQ(host.Browses(2U), 1);
    }

    // Keys of other types route by the text after their last "@"; an
    // escape there that does not decode fails at once and reaches no host
    // component.
    TEST_F(DiskItemProviderTest, RoutesByTheDecodedTextAfterTheLastAtSign)
    {
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr);
        // The "%40" stands before the last "@" and plays no part in the routing; what follows that
        // sign is machine 3's id. The type has no children here, so the request succeeds with
        // nothing, but the browse has taken place.
        const auto other = ReportChildren(*provider, ItemKey(u"x%40y@" + MachineId(3U), "vok::vm::other"));
        ASSERT_TRUE(other->Succeeded());
        EXPECT_EQ(other->consumer.GetCallCount(), 0);
        EXPECT_EQ(host.Browses(3U), 1);

        // Taken after the browse above, so the comparison at the end covers the malformed keys
        // alone.
        const std::size_t calls = host.disks.GetCalls().size();
        // In the first key neither character after the percent sign is a hex digit, in the second
        // the last one is not. The third has no "@" at all, so its whole text is decoded.
        for (const WString& localId : {WString(u"disk@%zz"), WString(u"disk@a%4G"), WString(u"%G1")})
        {
            const auto malformed = ReportChildren(*provider, ItemKey(localId, Qarn::Pvk::kDiskTypeId));
            // Asked before the wait, since waiting first would hide a failure that arrives late.
            EXPECT_TRUE(malformed->handler.IsCompleted());
            ASSERT_TRUE(malformed->handler.WaitForCompletion());
            EXPECT_THAT(malformed->handler.GetResult(), TestSupport::ChainIs(ErrorIs(0x260005U)));
            EXPECT_FALSE(malformed->job);
        }
        EXPECT_EQ(host.disks.GetCalls().size(), calls);
        // The one call belongs to machine 3.
        EXPECT_EQ(host.instances.GetCalls().size(), 1U);
    }

    // The failure carries the browser's error as its cause; nothing is
    // kept, so the next request browses again.
    TEST_F(DiskItemProviderTest, ABrowseFailureFailsTheRequestAndTheNextOneRetries)
    {
        // The lookup runs after its start has returned: no owner record.
        Host::ExecutionService lookups(Host::ExecutionService::Mode::Manual);
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(&lookups);
        host.disks.FailOn("GetDiskLayout", Common::Error(0x1ULL, 0x950007U));
        const auto failed = ReportChildren(*provider, MachineKey(1U));
        // Runs until the queue is empty, which also covers work that is queued by the work being
        // run.
        while (lookups.RunOne())
        {
        }
        ASSERT_EQ(failed->handler.GetCount(), 1);
        // Outermost first: the machine browser's error, the disk browser's error, then the host's
        // error with its line tag intact. The provider adds no link of its own.
        EXPECT_THAT(failed->handler.GetResult(),
            TestSupport::ChainIs(
                ErrorIs(kEvaluationFailed, TestSupport::CatalogueMessageIs(Common::Msg::ZelItemEvaluationFailed)),
                kEvaluationFailed, ErrorIs(0x950007U, TestSupport::LineTagIs(0x1ULL))));
        // A failed request delivers no items ahead of its error.
        EXPECT_EQ(failed->consumer.GetCallCount(), 0);

        // An error without a code lifts the arranged failure, so the next browse can succeed.
        host.disks.FailOn("GetDiskLayout", Common::Error());
        const auto retried = ReportChildren(*provider, MachineKey(1U));
        while (lookups.RunOne())
        {
        }
        ASSERT_TRUE(retried->Succeeded());
        EXPECT_EQ(retried->consumer.GetCallCount(), 2);
        // The failed browse counts as well: one for the failure, one for the retry.
        EXPECT_EQ(host.Browses(1U), 2);
    }

    // Throws from Browse what the test gives it.
    class ThrowingBrowser : public Qarn::Pvk::DiskBrowser
    {
    public:
        explicit ThrowingBrowser(std::function<void()> raise) : m_raise(std::move(raise)) {}

        // Leaves the outputs alone, as the callers in these tests expect an exception and no
        // layout.
        Common::Error Browse(const WString&, boost::shared_ptr<DiskLayout>&, DiskObjectNameList&) override
        {
            // Counted before the throw, otherwise a failing attempt would not show in the count.
            ++calls;
            m_raise();
            return Common::Error();
        }

        std::atomic<int> calls{0};

    private:
        std::function<void()> m_raise;
    };

    // Exceptions other than errors leave the work mapped as a failed start
    // maps them; the holder stays empty, so the next request tries again.
    // Each order driven: a service that runs the lookup inside its Execute
    // delivers the failure during the lookup's start, so the data-binding
    // job names itself; a manual service runs it after the start returned,
    // and the failure arrives alone. The request's job adds nothing.
    TEST_F(DiskItemProviderTest, OtherExceptionsOfACreationCompleteTheRequestOnceWithTheirError)
    {
        // The codes run from the outermost inwards. A bad_alloc gets a code of its own above the
        // one that a runtime_error gets alone.
        const struct
        {
            const char* name;
            std::function<void()> raise;
            std::vector<std::uint32_t> error;
        } cases[] = {
            {"bad_alloc", [] { throw std::bad_alloc(); }, {0x040006U, 0x14B0001U}},
            {"runtime_error", [] { throw std::runtime_error("disk manager gone"); }, {0x14B0001U}},
        };
        for (const bool duringStart : {true, false})
        {
            for (const auto& thrown : cases)
            {
                SCOPED_TRACE(std::string(thrown.name) + (duringStart ? ", during the start" : ", while running"));
                Host::ExecutionService lookups(
                    duringStart ? Host::ExecutionService::Mode::Inline : Host::ExecutionService::Mode::Manual);
                const boost::shared_ptr<ThrowingBrowser> browser(new ThrowingBrowser(thrown.raise));
                // Built directly rather than through the host, so that the throwing browser can
                // take the place of the real one.
                const std::auto_ptr<ItemProvider> provider =
                    Qarn::Pvk::CreateDiskItemProvider(host.Types(), browser, Samples::Factory(), &lookups);
                // For bad_alloc this makes three links during the start (the job's record and two
                // codes) and two links while running.
                std::vector<testing::Matcher<const Common::Error&>> chain;
                if (duringStart)
                    chain.push_back(TestSupport::DataBindingJobRecord());
                for (const std::uint32_t code : thrown.error)
                    chain.push_back(ErrorIs(code));
                // The second attempt shows that the failure was not kept: it has to call the
                // browser again, so the count equals the attempt.
                for (int attempt = 1; attempt <= 2; ++attempt)
                {
                    const auto request = ReportChildren(*provider, MachineKey(1U));
                    // Read before the queue is run. With the inline service the outcome is already
                    // there, with the manual one nothing has happened yet.
                    EXPECT_EQ(request->handler.IsCompleted(), duringStart);
                    while (lookups.RunOne())
                    {
                    }
                    EXPECT_EQ(request->handler.GetCount(), 1);
                    EXPECT_THAT(request->handler.GetResult(), TestSupport::ChainIs(chain));
                    EXPECT_EQ(browser->calls.load(), attempt);
                }
            }
        }
    }

    // Uses no fixture, because DiskItemProviderTest brings a service along and this case needs the
    // module to have none.
    TEST(DiskItemProviderServiceTest, WithoutAServiceRequestsCompleteOnTheCallersThread)
    {
        // A service left installed by another test would void the thread check below, so the test
        // stops here in that case.
        ASSERT_EQ(Common::GetAsyncService(), nullptr);
        DiskHost host;
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr);
        const auto request = ReportChildren(*provider, MachineKey(1U));
        ASSERT_TRUE(request->handler.IsCompleted());
        // The handler was called on the very thread that made the request, not on a helper thread
        // that was then waited for.
        EXPECT_EQ(request->handler.GetThread(), std::this_thread::get_id());
        EXPECT_TRUE(request->Succeeded());
        EXPECT_EQ(request->consumer.GetCallCount(), 2);
    }

    // A service given to the provider is used whatever the module holds;
    // without one each request takes the module's service of the moment.
    TEST(DiskItemProviderServiceTest, AGivenServiceComesFirstElseTheModulesOfTheMoment)
    {
        DiskHost host;
        // Declared before the providers, so it outlives the one that holds its address.
        Host::ExecutionService given(Host::ExecutionService::Mode::ThreadPool, 2U);
        const std::auto_ptr<ItemProvider> withGiven = host.MakeProvider(&given);
        const std::auto_ptr<ItemProvider> withModules = host.MakeProvider(nullptr);
        {
            // Lives for this block only; at its end the module is without a service again.
            TestSupport::ScopedAsyncService module(Host::ExecutionService::Mode::ThreadPool, 2U);
            ASSERT_TRUE(ReportChildren(*withGiven, MachineKey(1U))->Succeeded());
            EXPECT_EQ(given.GetExecuteCount(), 1U);
            EXPECT_EQ(module->GetExecuteCount(), 0U);
            // Machine 1 was browsed just above, but by the other provider. Each provider has its
            // own cache, so this one needs a lookup and the module's count rises.
            ASSERT_TRUE(ReportChildren(*withModules, MachineKey(1U))->Succeeded());
            EXPECT_EQ(module->GetExecuteCount(), 1U);
        }
        // Machine 2 is new to this provider. Machine 1 would be served from its cache and say
        // nothing about where a lookup runs.
        const auto inlined = ReportChildren(*withModules, MachineKey(2U));
        EXPECT_TRUE(inlined->handler.IsCompleted());
        EXPECT_EQ(given.GetExecuteCount(), 1U);
    }

    // The caller lets go of each request before its lookup has run: the
    // lookup completes into the live job, which forwards nothing and tells
    // the caller nothing.
    TEST(DiskItemProviderServiceTest, ARequestLetGoOfBeforeItsLookupRunsCompletesIntoTheLiveJob)
    {
        DiskHost host;
        Host::ExecutionService manual(Host::ExecutionService::Mode::Manual);
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(&manual);
        Request children, resolved;
        // The returned job is dropped at once, while its lookup is still in the queue.
        provider->ReportChildren(MachineKey(1U), QueryHandle(), children.consumer, children.handler).reset();
        provider->ResolveItem(DiskKey(1U), QueryHandle(), resolved.consumer, resolved.handler).reset();
        // Both requests concern machine 1, yet each queues a lookup, since no view is held yet.
        EXPECT_EQ(manual.GetQueuedCount(), 2U);
        while (manual.RunOne())
        {
        }
        for (const Request* request : {&children, &resolved})
        {
            // The outcome is the cancellation under the job's own record. It is read after the
            // lookups have run, so their success has not replaced it.
            EXPECT_THAT(request->handler.GetResult(),
                TestSupport::ChainIs(TestSupport::DataBindingJobRecord(), Async::kCancelledCode));
            // Once and no more: the late lookup must not call the handler a second time.
            EXPECT_EQ(request->handler.GetCount(), 1);
        }
        EXPECT_EQ(children.consumer.GetCallCount(), 0);
        EXPECT_EQ(resolved.consumer.GetCallCount(), 0);
    }

    // Splits each unit by shifting instead of copying its memory, so the result does not depend on
    // the byte order of the machine. The unit 0x0414 becomes 0x14, 0x04.
    std::vector<std::uint8_t> Utf16Le(const WString& text)
    {
        std::vector<std::uint8_t> bytes;
        for (const Common::WChar unit : text)
        {
            bytes.push_back(static_cast<std::uint8_t>(unit));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        return bytes;
    }

    // Compares the id with an independent MD5 over the same bytes, so a change of encoding, byte
    // order or padding would show.
    TEST(DiskItemObjectIdTest, IsOpenSslsMd5OfTheLocalIdInUtf16LittleEndian)
    {
        // Covers no text, a single unit, a usual id, names outside ASCII with a space and an "@",
        // and 200 units. The last makes 400 bytes, which spans several 64-byte blocks of MD5.
        for (const WString& localId : {WString(), WString(u"a"), DiskLocalId("disk", 1U),
                 Qarn::Pvk::MakeDiskLocalId(u"\u0414\u0438\u0441\u043A @1", u"vm@\u4E2D"), WString(200U, u'\uFFFF')})
        {
            const std::vector<std::uint8_t> bytes = Utf16Le(localId);
            unsigned char expected[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), expected, &length, EVP_md5(), nullptr), 1);
            ASSERT_EQ(length, 16U);
            const Common::Guid id = Qarn::Pvk::MakeDiskItemObjectId(localId);
            // The digest's bytes lie in the Guid's memory as they are, with no field swapped. On a
            // little-endian machine the digest D4 1D 8C D9... therefore reads as a first field of
            // 0xD98C1DD4.
            EXPECT_EQ(std::memcmp(&id, expected, 16U), 0) << localId.size();
        }
        // RFC 1321: the digest of no bytes, byte for byte.
        const Common::Guid empty = Qarn::Pvk::MakeDiskItemObjectId(WString());
        const std::uint8_t kEmptyDigest[16] = {
            0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04, 0xE9, 0x80, 0x09, 0x98, 0xEC, 0xF8, 0x42, 0x7E};
        EXPECT_EQ(std::memcmp(&empty, kEmptyDigest, 16U), 0);
    }

    // A machine's entry goes at the first sweep after it is more than the
    // time to live old; a sweep that finds it exactly that old keeps it and
    // sweeps again a second later.
    struct SweepCase
    {
        // Seconds from the machine's request to the second one; the test needs at least 600, as it
        // advances the clock by that much first.
        std::int64_t idle;
        int browsesAfter;
        // The full list of waits the sweeper has asked the clock for by then, in seconds.
        std::vector<std::int64_t> waits;
    };

    class DiskProviderSweepTest : public ::testing::TestWithParam<SweepCase>
    {
    };

    // At 600 the entry is exactly 600 old and stays, and the sweeper waits 1. With an idle time of
    // 601 the next sweep finds it 601 old and drops it, so the now empty cache waits 600 and the
    // second request browses again.
    TEST_P(DiskProviderSweepTest, DropsEntriesOlderThanTheTimeToLive)
    {
        const SweepCase& sweep = GetParam();
        DiskHost host;
        const boost::shared_ptr<FakeCacheClock> clock(new FakeCacheClock);
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr, clock);
        // Returns once the sweeper has begun its first wait, so that the clock is not moved before
        // the sweeper has started.
        ASSERT_EQ(clock->WaitsOnceThereAre(1U), std::vector<std::int64_t>{600});
        ASSERT_TRUE(ReportChildren(*provider, MachineKey(1U))->Succeeded());

        clock->Advance(600);
        // The second wait must be on record before the clock moves on. Otherwise the two advances
        // could merge and no sweep would see the entry at exactly 600.
        ASSERT_EQ(clock->WaitsOnceThereAre(2U).size(), 2U);
        // Moves the clock by 0 in the first case and by 1 in the second.
        clock->Advance(sweep.idle - 600);
        EXPECT_EQ(clock->WaitsOnceThereAre(sweep.waits.size()), sweep.waits);

        ASSERT_TRUE(ReportChildren(*provider, MachineKey(1U))->Succeeded());
        EXPECT_EQ(host.Browses(1U), sweep.browsesAfter);
    }

    // The first case expects the two waits already seen; the second adds the one that follows the
    // drop. The names come out as 600s and 601s.
    INSTANTIATE_TEST_SUITE_P(Idle, DiskProviderSweepTest,
        testing::Values(SweepCase{600, 1, {600, 1}}, SweepCase{601, 2, {600, 1, 600}}),
        [](const testing::TestParamInfo<SweepCase>& info) { return std::to_string(info.param.idle) + "s"; });

    // With no entry to fall due, every sweep is followed by the full time to live, not by a short
    // retry.
    TEST(DiskProviderSweeperTest, AnEmptyCacheWaitsTheTimeToLive)
    {
        DiskHost host;
        const boost::shared_ptr<FakeCacheClock> clock(new FakeCacheClock);
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr, clock);
        for (std::size_t sweeps = 1U; sweeps <= 3U; ++sweeps)
        {
            // Also holds the loop back until the sweeper waits again, so each advance ends exactly
            // one wait.
            EXPECT_EQ(clock->WaitsOnceThereAre(sweeps), std::vector<std::int64_t>(sweeps, 600));
            clock->Advance(600);
        }
    }

    // An entry used again later is kept for its own last use: the sweep
    // waits until the oldest entry is due.
    TEST(DiskProviderSweeperTest, WaitsUntilTheOldestEntryIsDue)
    {
        DiskHost host;
        const boost::shared_ptr<FakeCacheClock> clock(new FakeCacheClock);
        const std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr, clock);
        ASSERT_EQ(clock->WaitsOnceThereAre(1U).size(), 1U);
        ASSERT_TRUE(ReportChildren(*provider, MachineKey(1U))->Succeeded());
        // Machine 1 is last used at 0, machine 2 at 400, so they fall due at different times.
        clock->Advance(400);
        ASSERT_TRUE(ReportChildren(*provider, MachineKey(2U))->Succeeded());
        clock->Advance(200);
        // At 600 machine 1 is exactly 600 old and is kept for one more second.
        EXPECT_EQ(clock->WaitsOnceThereAre(2U), (std::vector<std::int64_t>{600, 1}));
        clock->Advance(1);
        // At 601 machine 1 is dropped. Machine 2 was used at 400 and reaches 600 at 1000, and 1000
        // - 601 leaves 399.
        EXPECT_EQ(clock->WaitsOnceThereAre(3U), (std::vector<std::int64_t>{600, 1, 399}));
        ASSERT_TRUE(ReportChildren(*provider, MachineKey(2U))->Succeeded());
        ASSERT_TRUE(ReportChildren(*provider, MachineKey(1U))->Succeeded());
        // Machine 1 had to be browsed again, while machine 2 was served from the entry that
        // survived the sweep.
        EXPECT_EQ(host.Browses(1U), 2);
        EXPECT_EQ(host.Browses(2U), 1);
    }

    // The clock never moves: only the provider's stop can end the wait.
    TEST(DiskProviderSweeperTest, DestructionWakesTheSweepersWait)
    {
        DiskHost host;
        const boost::shared_ptr<FakeCacheClock> clock(new FakeCacheClock);
        std::auto_ptr<ItemProvider> provider = host.MakeProvider(nullptr, clock);
        ASSERT_TRUE(ReportChildren(*provider, MachineKey(1U))->Succeeded());
        // Makes sure the sweeper is inside its wait, since the test is about waking it and not
        // about stopping it earlier.
        ASSERT_EQ(clock->WaitsOnceThereAre(1U).size(), 1U);
        // Destroys the provider under a time limit of a minute, so a sweeper that is not woken is
        // reported as a failure.
        TestSupport::FinishWithin(std::chrono::seconds(60), [&provider] { provider.reset(); });
        // One wait has ended, and it is marked as ended by the stop and not by the time running
        // out.
        EXPECT_EQ(clock->GetWaitEnds(), std::vector<bool>{true});
        EXPECT_EQ(clock->WaitsOnceThereAre(1U).size(), 1U) << "the sweeper waited again after the stop";
    }

    // Asks the components it hands out for by id, in order.
    class RecordingHostContext : public Host::HostContext
    {
    public:
        ComponentManagement::Component* GetComponent(std::uint32_t id) override
        {
            // Noted before the lookup, so ids that have no component are recorded too.
            asked.push_back(id);
            return Host::HostContext::GetComponent(id);
        }

        // Grows over the life of the context; tests that compare several starts clear it in
        // between.
        std::vector<std::uint32_t> asked;
    };

    struct DisksAddOn
    {
        DisksAddOn() { Qarn::Pvk::CreateVirtualDisksProviderAddOn(addon); }

        // Goes through Cast with the type's name as text, the way the add-on offers its
        // interfaces. The static_cast has to name the same type as the string, as nothing else
        // ties the two together.
        Qarn::Zel::ItemProviderAddOn& Interface()
        {
            return *static_cast<Qarn::Zel::ItemProviderAddOn*>(
                addon->Cast(typeid(Qarn::Zel::ItemProviderAddOn*).name()));
        }

        std::auto_ptr<Core::Addon> addon;
    };

    // Tells whether an id was asked for at all, not how often.
    bool Asked(const std::vector<std::uint32_t>& asked, std::uint32_t id)
    {
        return std::find(asked.begin(), asked.end(), id) != asked.end();
    }

    TEST(VirtualDisksProviderAddOnTest, NamesItselfAndOffersTheProviderAddOnInterface)
    {
        DisksAddOn disks;
        EXPECT_EQ(disks.addon->GetName(), "Pvk::VirtualDisksProviderAddOn");
        EXPECT_EQ(disks.addon->GetAddonNumber(), 1U);
        // Spells the mangled name out, while Interface takes it from typeid. The literal would
        // catch a renamed type, which typeid would simply follow.
        EXPECT_NE(disks.addon->Cast("PN4Qarn3Zel17ItemProviderAddOnE"), nullptr);
    }

    TEST(VirtualDisksProviderAddOnTest, AMissingInstanceManagerFailsWithoutAskingForTheDiskManager)
    {
        RecordingHostContext context;
        // The disk manager is present, so the missing request for it comes from the order in
        // Start: the instance manager is looked up first, and its absence ends the start.
        context.Add(149U, std::unique_ptr<Host::DiskManager>(new Host::DiskManager));
        DisksAddOn disks;
        ItemProvider* provider = nullptr;
        const Common::Error failed = disks.Interface().Start(&context, provider);
        EXPECT_THAT(failed, ErrorIs(0xAC0002U));
        // The message names the id of the missing component in quotes, which tells the two
        // failures apart although they share a code.
        EXPECT_NE(failed.GetMessage().find(u"\"129\""), WString::npos);
        EXPECT_EQ(provider, nullptr);
        EXPECT_TRUE(Asked(context.asked, 129U));
        EXPECT_FALSE(Asked(context.asked, 149U));
    }

    TEST(VirtualDisksProviderAddOnTest, AMissingDiskManagerFailsAndTheNextStartAsksBothAgain)
    {
        // Declared before the context and the add-on, so the managers offered by address below
        // outlive both.
        DiskHost machines;
        RecordingHostContext context;
        Host::Component& instances = context.Add(129U, std::unique_ptr<Host::Component>(new Host::Component));
        instances.Offer<InstanceManagement::InstanceManager>(&machines.instances);
        DisksAddOn disks;
        ItemProvider* provider = nullptr;
        const Common::Error failed = disks.Interface().Start(&context, provider);
        EXPECT_THAT(failed, ErrorIs(0xAC0002U));
        EXPECT_NE(failed.GetMessage().find(u"\"149\""), WString::npos);

        Host::Component& diskManager = context.Add(149U, std::unique_ptr<Host::Component>(new Host::Component));
        diskManager.Offer<DiskManagement::DiskManager>(&machines.disks);
        // Forgets the failed start, so the checks below speak of the second one alone.
        context.asked.clear();
        ASSERT_TRUE(disks.Interface().Start(&context, provider).Succeeded());
        ASSERT_NE(provider, nullptr);
        // The instance manager was found the first time, yet it is asked for again: a failed start
        // keeps nothing.
        EXPECT_TRUE(Asked(context.asked, 129U));
        EXPECT_TRUE(Asked(context.asked, 149U));
        // The provider pointer is not used past this point.
        disks.Interface().Stop();
    }

    // Each start after a stop builds its browser anew; the host sees the
    // machine's disk view through the add-on's provider.
    TEST(VirtualDisksProviderAddOnTest, StartStopStartBuildsTwoBrowsersAndServesTheDiskView)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
        DiskHost machines;
        RecordingHostContext context;
        context.Add(129U, std::unique_ptr<Host::Component>(new Host::Component))
            .Offer<InstanceManagement::InstanceManager>(&machines.instances);
        context.Add(149U, std::unique_ptr<Host::Component>(new Host::Component))
            .Offer<DiskManagement::DiskManager>(&machines.disks);
        DisksAddOn disks;
        TestSupport::TraceCapture capture;

        int lookups = 0;
        for (int start = 0; start < 2; ++start)
        {
            ItemProvider* provider = nullptr;
            ASSERT_TRUE(disks.Interface().Start(&context, provider).Succeeded());
            const auto machine = ReportChildren(*provider, MachineKey(1U));
            ASSERT_TRUE(machine->Succeeded());
            EXPECT_THAT(
                machine->consumer.PathElements(), UnorderedElementsAre(DiskLocalId("disk", 1U), GroupLocalId(1U)));
            const auto disk = ReportChildren(*provider, DiskKey(1U));
            ASSERT_TRUE(disk->Succeeded());
            EXPECT_THAT(
                disk->consumer.PathElements(), UnorderedElementsAre(DiskLocalId("vol", 1U), DiskLocalId("free", 1U)));
            // Adds up the requests for the disk manager, one per start. The list is then cleared
            // so the next round does not count them again.
            lookups += static_cast<int>(std::count(context.asked.begin(), context.asked.end(), 149U));
            context.asked.clear();
            // Stops after the first round only. The second stop comes after the traces are taken,
            // so the expected list ends with a start.
            if (start == 0)
                disks.Interface().Stop();
        }
        EXPECT_EQ(lookups, 2);
        // The view held by the first provider is not carried over the stop, so the second start
        // browses machine 1 again.
        EXPECT_EQ(machines.Browses(1U), 2);

        std::vector<WString> texts;
        for (const TestSupport::CapturedTrace& line : capture.Take())
            texts.push_back(line.text);
        EXPECT_THAT(texts,
            ElementsAre(u"\"Pvk::VirtualDisksProviderAddOn\" запущен.",
                u"\"Pvk::VirtualDisksProviderAddOn\" остановлен.", u"\"Pvk::VirtualDisksProviderAddOn\" запущен."));
        disks.Interface().Stop();
    }
}
