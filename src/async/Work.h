#pragma once

#include "async/Job.h"

namespace Async
{
    // Blocking work for a host thread.
    class Work : private Common::NonCopyable
    {
    public:
        virtual Common::Error Run() = 0;
        // A hint only.
        virtual void Cancel() = 0;
    };

    // Work over a call that returns its result. Exceptions of the call are
    // the host service's business.
    template <class F>
    class WorkAdaptor : public Work
    {
    public:
        explicit WorkAdaptor(const F& function) : m_function(function) {}

        Common::Error Run() override { return m_function(); }
        void Cancel() override {}

    private:
        F m_function;
    };

    // Work over a call without result; the data only keeps objects alive for
    // as long as the work exists.
    template <class F, class Data = EmptyData>
    class SilentWorkAdaptor : public Work
    {
    public:
        SilentWorkAdaptor(const F& function, const Data& data) : m_function(function), m_data(data) {}

        Common::Error Run() override
        {
            m_function();
            return Common::Error();
        }
        void Cancel() override {}

    private:
        F m_function;
        Data m_data;
    };
}
