#pragma once

#include "async/Job.h"

namespace Async
{
    // Processes a result, then forwards it to the target; without a target
    // the result is dropped. Whatever the processing throws becomes the
    // forwarded result, with the incoming result as its cause.
    class DelegatingActionHandler : public ActionHandler
    {
    public:
        DelegatingActionHandler() : m_target(nullptr) {}
        explicit DelegatingActionHandler(ActionHandler& target) : m_target(&target) {}

        void Complete(const Common::Error& result) override;
        virtual Common::Error ProcessResult(const Common::Error& result) { return result; }

        void SetTarget(ActionHandler& target) { m_target = &target; }

    private:
        ActionHandler* m_target;
    };

    namespace Detail
    {
        // Calls F with the result and forwards the result unchanged.
        template <class F>
        class CustomActionHandler : public DelegatingActionHandler
        {
        public:
            explicit CustomActionHandler(const F& function) : m_function(function) {}
            CustomActionHandler(const F& function, ActionHandler& target)
                : DelegatingActionHandler(target), m_function(function)
            {
            }

            Common::Error ProcessResult(const Common::Error& result) override
            {
                m_function(result);
                return result;
            }

        private:
            F m_function;
        };

        // Calls F, without arguments, on success only.
        template <class F>
        class CustomActionSuccessHandler : public DelegatingActionHandler
        {
        public:
            explicit CustomActionSuccessHandler(const F& function) : m_function(function) {}
            CustomActionSuccessHandler(const F& function, ActionHandler& target)
                : DelegatingActionHandler(target), m_function(function)
            {
            }

            Common::Error ProcessResult(const Common::Error& result) override
            {
                if (result.Succeeded())
                    m_function();
                return result;
            }

        private:
            F m_function;
        };

        // Forwards F applied to the result.
        template <class F>
        class ResultProcessingHandler : public DelegatingActionHandler
        {
        public:
            explicit ResultProcessingHandler(const F& function) : m_function(function) {}
            ResultProcessingHandler(const F& function, ActionHandler& target)
                : DelegatingActionHandler(target), m_function(function)
            {
            }

            Common::Error ProcessResult(const Common::Error& result) override { return m_function(result); }

        private:
            F m_function;
        };
    }
}
