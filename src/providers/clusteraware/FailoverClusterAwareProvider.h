#pragma once

#include "dml/post/PostOffice.h"
#include "items/ItemProvider.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        // Serves what the inner provider serves and, where it resolves no
        // item, looks the machine up among the stored failover clusters'
        // virtual-machine resources. The post office and the factory are the
        // host's and must outlive every job. Every job but a resolve's is the
        // inner provider's own; a resolve's may be let go of at any time, on
        // any thread: it lives on until its running step has completed, the
        // last handle cancels it, and a handler not already being completed
        // then is not completed at all. Completions arrive on the thread that
        // completes the inner provider's resolve or the post office's report.
        std::auto_ptr<Zel::ItemProvider> CreateFailoverClusterAwareProvider(
            const boost::shared_ptr<Zel::ItemProvider>& inner, Dml::PostOffice* postOffice,
            Por::Construction::UnitFactory* factory);
    }
}
