#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    // The modifying side as clients see it. A caller may let go of a job at
    // any time, on any thread: the modification then runs on to its end
    // without reaching freed memory, and its handler is completed at most
    // once, maybe not at all. Completions arrive inside the call or on the
    // thread that ends the commit the call waited for.
    class ObjectRegistry : private Common::NonCopyable
    {
    public:
        virtual ~ObjectRegistry();

        virtual boost::shared_ptr<Async::Job> Register(
            const Por::View::Unit& object, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) = 0;
        virtual boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) = 0;
    };
}
