/*
 * Turns a machine number into a consistent set of test data and runs provider requests against it.
 * DiskHost loads the instance inventory and the disk manager from the same helpers that tests use
 * to compute the expected LocalIDs, then puts one browser over both and makes providers from it. A
 * test starts requests with ReportChildren or ResolveItem, asks Succeeded for the outcome, and
 * counts layout queries with Browses. FakeCacheClock goes in through the second MakeProvider when
 * a test has to control expiry. The DiskHost must outlive the requests, since the browser points
 * into it.
 */
#pragma once

// Machines with disk layouts behind the instance and disk manager stand-ins,
// a clock the test moves by hand, and requests that keep what they need
// until they complete.

#include "cluster/InstanceFixtures.h"
#include "common/Guid.h"
#include "common/Text.h"
#include "por/UnitSamples.h"
#include "providers/base/DiskBrowser.h"
#include "providers/base/InventoryConstants.h"
#include "providers/disks/DiskItemProvider.h"
#include "standins/DiskManager.h"
#include "standins/HangGuard.h"
#include "standins/InstanceManagers.h"
#include "support/AsyncDoubles.h"
#include "support/RecordingItemConsumers.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DiskProviderFixtures
{
    typedef Common::WString WString;
    typedef boost::shared_ptr<const Por::View::Unit> QueryHandle;

    // Moves only when the test advances it; a wait ends once the clock has
    // passed its deadline or the event is set.
    class FakeCacheClock : public Qarn::Pvk::CacheClock
    {
    public:
        std::int64_t Now() override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_now;
        }

        // Returns true when the event ended the wait and false when the time did. The deadline is
        // fixed on entry: a wait of 30 begun at 10 ends once Advance has brought the clock to 40.
        // Zero seconds ends at once as false, without a look at the event.
        bool WaitFor(Common::WaitableEvent& stop, std::int64_t seconds) override
        {
            std::int64_t deadline = 0;
            {
                // The deadline is taken and the wait recorded under one lock. A test that has seen
                // the wait through WaitsOnceThereAre can therefore advance the clock and be sure
                // that the whole step counts towards this deadline.
                std::lock_guard<std::mutex> lock(m_lock);
                deadline = m_now + seconds;
                m_waits.push_back(seconds);
                m_changed.notify_all();
            }
            for (;;)
            {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    // Time is tested before the event, so a wait for which both have come ends as
                    // false.
                    if (m_now >= deadline)
                    {
                        m_ends.push_back(false);
                        return false;
                    }
                }
                // Polls the event with the lock released, which lets Advance and the getters in.
                // The short wait also brings the loop back to read the clock again.
                if (stop.Wait(2U))
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_ends.push_back(true);
                    return true;
                }
            }
        }

        // Wakes nobody: a running wait notices the new time on its next round.
        void Advance(std::int64_t seconds)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_now += seconds;
        }

        // The lengths of the waits begun so far, once there are `count`;
        // fewer when they do not come within the time.
        std::vector<std::int64_t> WaitsOnceThereAre(std::size_t count, int milliseconds = Host::kHangGuardMilliseconds)
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The predicate covers waits begun before this call as well as later ones. The result
            // of wait_for is dropped, so after a timeout the caller sees it only by the size of
            // the returned list.
            m_changed.wait_for(
                lock, std::chrono::milliseconds(milliseconds), [this, count] { return m_waits.size() >= count; });
            return m_waits;
        }

        // How the waits that have ended so far ended: true for one the
        // event ended.
        std::vector<bool> GetWaitEnds()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_ends;
        }

    private:
        std::mutex m_lock;
        std::condition_variable m_changed;
        std::int64_t m_now = 0;
        // Filled when a wait begins, while m_ends is filled when one ends. With a wait in progress
        // this list is the longer one, and with several waiters the two orders may differ.
        std::vector<std::int64_t> m_waits;
        std::vector<bool> m_ends;
    };

    // The instance manager stand-in keeps its call log for one caller at a
    // time; this lets several browse at once.
    class SerialInstanceManager : public InstanceManagement::InstanceManager
    {
    public:
        // Keeps a reference, so the inner manager must outlive this object. Only instance queries
        // are put in line; calls to the disk manager do not pass through here and can still
        // overlap.
        explicit SerialInstanceManager(InstanceManagement::InstanceManager& inner) : m_inner(inner) {}

        void Reserved2() override {}
        Common::Error GetAllInstanceIds(InstanceManagement::InstanceIdList& ids) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_inner.GetAllInstanceIds(ids);
        }
        Common::Error GetInstances(
            const InstanceManagement::InstanceIdList& ids, InstanceManagement::InstanceList& instances) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_inner.GetInstances(ids, instances);
        }

    private:
        std::mutex m_lock;
        InstanceManagement::InstanceManager& m_inner;
    };

    inline WString MachineId(std::uint32_t machine) { return Common::GuidToWideString(InstanceFixtures::Id(machine)); }
    inline WString MachineUri(std::uint32_t machine) { return u"vm://" + Common::WidenString(std::to_string(machine)); }
    inline WString Name(const char* what, std::uint32_t machine)
    {
        return Common::WidenString(what) + u"-" + Common::WidenString(std::to_string(machine));
    }

    inline Qarn::Zel::ItemKey MachineKey(std::uint32_t machine)
    {
        return Qarn::Zel::ItemKey(MachineId(machine), Qarn::Pvk::kMachineTypeId);
    }

    inline Qarn::Pvk::DiskTypeIds TypeIds()
    {
        using namespace Qarn::Pvk;
        // The values are matched by position, so their order has to follow that of DiskTypeIds.
        return {kMachineTypeId, kDiskTypeId, kVolumeTypeId, kFreeSpaceTypeId, kDiskGroupTypeId};
    }

    // Machine n has a basic disk "disk-n" with the volume "vol-n" (mount
    // point "C") and the free area "free-n", and a group of dynamic disks
    // with the volume "dyn-n"; its objects are numbered from 100 n.
    inline boost::shared_ptr<DiskLayout> MachineLayout(std::uint32_t machine)
    {
        // Machine 2 has base 200: basic scheme 200, disk 201, volume 202, free area 203, dynamic
        // scheme 205 and its volume 206. The names set in DiskHost use the same offsets, so both
        // places must change together.
        const std::uint32_t base = 100U * machine;
        boost::shared_ptr<DiskLayout> layout(new DiskLayout);

        boost::shared_ptr<PartitionScheme> basic(new PartitionScheme);
        basic->Number = base;
        basic->SchemeType = u"PS_MBR";
        boost::shared_ptr<LayoutDisk> disk(new LayoutDisk);
        disk->Number = base + 1U;
        disk->Size = 1000U;
        disk->DiskNumber = machine;
        basic->Disks.push_back(disk);
        boost::shared_ptr<LayoutVolume> volume(new LayoutVolume);
        volume->Number = base + 2U;
        volume->RawSize = 600U;
        volume->DisplayName = u"System";
        volume->Partition.reset(new VolumePartition);
        volume->Partition->MountPoint = u"C";
        basic->Volumes.push_back(volume);
        // A free area is a volume entry without a Partition. Its 400 and the volume's 600 add up
        // to the disk's size of 1000.
        boost::shared_ptr<LayoutVolume> free(new LayoutVolume);
        free->Number = base + 3U;
        free->RawSize = 400U;
        free->DisplayName = u"Free";
        basic->Volumes.push_back(free);
        layout->Schemes.push_back(basic);

        boost::shared_ptr<PartitionScheme> dynamic(new PartitionScheme);
        dynamic->Number = base + 5U;
        dynamic->SchemeType = u"PS_DYNAMIC";
        // The group's LocalID is made from this Guid; GroupLocalId repeats the same offset of 5.
        dynamic->Guid = InstanceFixtures::Id(base + 5U);
        boost::shared_ptr<LayoutVolume> spanned(new LayoutVolume);
        spanned->Number = base + 6U;
        spanned->RawSize = 50U;
        spanned->DisplayName = u"Spanned";
        spanned->Partition.reset(new VolumePartition);
        dynamic->Volumes.push_back(spanned);
        layout->Schemes.push_back(dynamic);
        return layout;
    }

    // The LocalIDs that machine n's items get.
    inline WString DiskLocalId(const char* what, std::uint32_t machine)
    {
        // Uses the name registered with the disk manager, such as "disk-1", together with the
        // machine's id, so `what` must be one of the words passed to SetName.
        return Qarn::Pvk::MakeDiskLocalId(Name(what, machine), MachineId(machine));
    }
    inline WString GroupLocalId(std::uint32_t machine)
    {
        // A group is identified by its scheme's Guid and not by its name "group-n"; for machine 1
        // that is Id(105).
        return Qarn::Pvk::MakeDiskLocalId(
            Common::GuidToWideString(InstanceFixtures::Id(100U * machine + 5U)), MachineId(machine));
    }

    // Machines 1 to `count` known to both managers, each with its layout.
    struct DiskHost
    {
        explicit DiskHost(std::uint32_t count = 3U)
        {
            for (std::uint32_t machine = 1U; machine <= count; ++machine)
            {
                inventory.Add(InstanceFixtures::MakeInstance(machine, 4U, {{u"Uri", MachineUri(machine)}}));
                disks.SetLayout(MachineUri(machine), MachineLayout(machine));
                // Names are registered per machine and object number, apart from the layout. They
                // differ from the DisplayName values there, so an item built from the wrong one is
                // noticed.
                disks.SetName(MachineUri(machine), 100U * machine, Name("mbr", machine));
                disks.SetName(MachineUri(machine), 100U * machine + 1U, Name("disk", machine));
                disks.SetName(MachineUri(machine), 100U * machine + 2U, Name("vol", machine));
                disks.SetName(MachineUri(machine), 100U * machine + 3U, Name("free", machine));
                disks.SetName(MachineUri(machine), 100U * machine + 5U, Name("group", machine));
                disks.SetName(MachineUri(machine), 100U * machine + 6U, Name("dyn", machine));
            }
        }

        // How often the disk manager was asked for the machine's layout.
        int Browses(std::uint32_t machine) const
        {
            int count = 0;
            // Each matching call adds one, since the comparison converts to 0 or 1.
            for (const Host::DiskManagerCall& call : disks.GetCalls())
                count += call.operation == "GetDiskLayout" && call.uri == MachineUri(machine);
            return count;
        }

        Qarn::Pvk::DiskItemTypes Types() const { return Qarn::Pvk::MakeDiskItemTypes(TypeIds(), Samples::Factory()); }

        std::auto_ptr<Qarn::Zel::ItemProvider> MakeProvider(Async::Service* service)
        {
            return Qarn::Pvk::CreateDiskItemProvider(Types(), browser, Samples::Factory(), service);
        }
        // The clock is shared, so the test can keep its own pointer and advance it while the
        // provider uses it.
        std::auto_ptr<Qarn::Zel::ItemProvider> MakeProvider(
            Async::Service* service, const boost::shared_ptr<Qarn::Pvk::CacheClock>& clock)
        {
            return Qarn::Pvk::CreateDiskItemProvider(
                Types(), browser, Samples::Factory(), service, clock, Qarn::Pvk::kDiskProviderTimeToLive);
        }

        // The order of these members matters: each one built on others comes after them, and
        // destruction runs the other way round. The browser receives plain pointers to
        // serialInstances and disks, so a copy of its shared pointer does not keep them alive.
        Host::InstanceInventory inventory;
        Host::InstanceManager instances{inventory};
        SerialInstanceManager serialInstances{instances};
        Host::DiskManager disks;
        boost::shared_ptr<Qarn::Pvk::DiskBrowser> browser{
            new Qarn::Pvk::VirtualDiskBrowser(&serialInstances, Qarn::Pvk::CreateDiskBrowser(&disks))};
    };

    // One report of children, resolve or child search, with what it needs
    // until it completes.
    struct Request
    {
        // The provider gets the consumer and the handler by reference. They must stay at one
        // address until completion, which is why requests are handed around by unique_ptr.
        TestSupport::RecordingItemConsumer consumer;
        TestSupport::RecordingHandler handler;
        boost::shared_ptr<Async::Job> job;

        bool Succeeded()
        {
            // Waits first, so the count and the result are read only after completion; a timeout
            // gives false at once. The count shows a second completion that has arrived by then.
            return handler.WaitForCompletion() && handler.GetCount() == 1 && handler.GetResult().Succeeded();
        }
    };

    inline std::unique_ptr<Request> ReportChildren(
        const Qarn::Zel::ItemProvider& provider, const Qarn::Zel::ItemKey& key)
    {
        // The request exists before the call because a pool thread may use the consumer and
        // handler before ReportChildren has returned. The query handle passed is null.
        std::unique_ptr<Request> request(new Request);
        request->job = provider.ReportChildren(key, QueryHandle(), request->consumer, request->handler);
        return request;
    }

    inline std::unique_ptr<Request> ResolveItem(const Qarn::Zel::ItemProvider& provider, const Qarn::Zel::ItemKey& key)
    {
        std::unique_ptr<Request> request(new Request);
        request->job = provider.ResolveItem(key, QueryHandle(), request->consumer, request->handler);
        return request;
    }
}
