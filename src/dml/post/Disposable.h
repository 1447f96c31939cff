#pragma once

#include "async/Job.h"
#include "common/NonCopyable.h"

#include <boost/shared_ptr.hpp>

namespace Dml
{
    class Disposable : private Common::NonCopyable
    {
    public:
        virtual ~Disposable();

        // Closes the object for good.
        virtual boost::shared_ptr<Async::Job> Dispose(Async::ActionHandler& handler) = 0;
    };

    // The open disposables of a server core.
    class DisposeManager : private Common::NonCopyable
    {
    public:
        virtual ~DisposeManager();

        // Lists the object at the end.
        virtual void Add(Disposable* disposable) = 0;
        // Removes every listing of the object; one not listed is no error.
        virtual void Remove(Disposable* disposable) = 0;
    };
}
