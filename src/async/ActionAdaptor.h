#pragma once

#include "async/Job.h"
#include "async/LifeCycle.h"

namespace Async
{
    namespace Detail
    {
        // An action that owns its bound call F (ActionHandler& -> job) and
        // data D kept alive with the operation. Exceptions of F are not
        // caught here; the job control that starts the action converts them.
        template <class F, class D>
        class BaseActionAdaptor : public Action
        {
        public:
            BaseActionAdaptor(const F& function, const D& data) : m_function(function), m_data(data) {}

            // Members are destroyed in reverse order: the data before the call.
        protected:
            F m_function;
            D m_data;
        };

        // D is a shared handle that also lives as long as the returned job.
        template <class F, class D = EmptyData>
        class ActionAdaptor : public BaseActionAdaptor<F, D>
        {
        public:
            ActionAdaptor(const F& function, const D& data) : BaseActionAdaptor<F, D>(function, data) {}

            boost::shared_ptr<Job> Execute(ActionHandler& handler) override
            {
                return MakeLifeCycleJob(this->m_function(handler), this->m_data);
            }
        };

        template <class F>
        class ActionAdaptor<F, EmptyData> : public BaseActionAdaptor<F, EmptyData>
        {
        public:
            explicit ActionAdaptor(const F& function, const EmptyData& data = EmptyData())
                : BaseActionAdaptor<F, EmptyData>(function, data)
            {
            }

            boost::shared_ptr<Job> Execute(ActionHandler& handler) override { return this->m_function(handler); }
        };
    }

    // An action over a callable that lives in the caller's frame; it must
    // outlive every use of the adaptor.
    template <class F>
    class ActionRefAdaptor : public Action
    {
    public:
        explicit ActionRefAdaptor(F& function) : m_function(function) {}

        boost::shared_ptr<Job> Execute(ActionHandler& handler) override { return m_function(handler); }

    private:
        F& m_function;
    };

    template <class F>
    ActionRefAdaptor<F> MakeActionRefAdaptor(F& function)
    {
        return ActionRefAdaptor<F>(function);
    }
}
