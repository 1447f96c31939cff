#pragma once

#include "async/Service.h"
#include "common/Guid.h"
#include "common/Types.h"
#include "common/WaitableEvent.h"
#include "items/ItemProvider.h"
#include "por/UnitFactory.h"
#include "providers/base/DiskBrowser.h"
#include "providers/disks/DiskItems.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

// The item provider of the disk view. Each machine's items are browsed once
// into a provider of its own, which is cached for a time after its last use;
// a request finds or creates its machine's provider off the caller's thread
// and forwards itself unchanged.
namespace Qarn
{
    namespace Pvk
    {
        // Seconds a machine's provider stays cached after its last use.
        const std::int64_t kDiskProviderTimeToLive = 600;

        // The five type ids the disk view is built from.
        struct DiskTypeIds
        {
            std::string MachineTypeId;
            std::string DiskTypeId;
            std::string VolumeTypeId;
            std::string FreeSpaceTypeId;
            std::string DiskGroupTypeId;
        };

        // The disk, volume, free-space and disk-group types with their parent
        // types and resolution traits.
        DiskItemTypes MakeDiskItemTypes(const DiskTypeIds& ids, Por::Construction::UnitFactory& factory);

        // The time the cache sweeper keeps: steady seconds that wall-clock
        // changes do not move, and waits that an event ends early.
        class CacheClock
        {
        public:
            virtual ~CacheClock() {}

            virtual std::int64_t Now() = 0;
            // True when the event was set before `seconds` of this clock
            // passed.
            virtual bool WaitFor(Common::WaitableEvent& stop, std::int64_t seconds) = 0;
        };

        // The system's monotonic clock; one object for every caller.
        boost::shared_ptr<CacheClock> GetMonotonicCacheClock();

        // The object ID a disk-view item is stored under: the MD5 digest of
        // its LocalID's code units, two bytes each, low byte first.
        Common::Guid MakeDiskItemObjectId(const Common::WString& localId);

        // One machine's items, browsed and stored while it is built: a
        // failing type registration or browse, or any error building the
        // items, throws. The factory must outlive the provider and its jobs.
        boost::shared_ptr<Zel::ItemProvider> CreateCertainParentDiskItemProvider(const Common::WString& machineLocalId,
            const DiskItemTypes& types, const boost::shared_ptr<DiskBrowser>& browser,
            Por::Construction::UnitFactory& factory);

        // Starts the cache sweeper, which the provider's destructor ends and
        // joins. A request holds the browser and the cache until it has
        // completed, so the provider may go while requests run. Without a
        // service each request takes the module's, and without that one it
        // looks its machine up on the calling thread. The factory and the
        // service must outlive every request.
        // A request's job may be let go of at any time, on any thread: the
        // request lives on until its running step (the lookup or the
        // forwarded operation) has completed, the last handle cancels it, and
        // a handler not already being completed then is not completed at all.
        // Completions arrive on a thread of the service, or on the calling
        // thread without one.
        std::auto_ptr<Zel::ItemProvider> CreateDiskItemProvider(const DiskItemTypes& types,
            const boost::shared_ptr<DiskBrowser>& browser, Por::Construction::UnitFactory& factory,
            Async::Service* service);
        // With the sweeper's clock and the time to live in seconds given.
        std::auto_ptr<Zel::ItemProvider> CreateDiskItemProvider(const DiskItemTypes& types,
            const boost::shared_ptr<DiskBrowser>& browser, Por::Construction::UnitFactory& factory,
            Async::Service* service, const boost::shared_ptr<CacheClock>& clock, std::int64_t timeToLive);
    }
}
