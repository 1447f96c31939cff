#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    // The modifying side as clients see it.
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
