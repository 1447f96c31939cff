#pragma once

#include <utility>

namespace Qarn
{
    namespace Zel
    {
        // Only inside a catch handler: traces what a client's consumer,
        // processor or update consumer threw at level 3: a Common::Error as
        // it is, anything else (running out of memory included) as the
        // framework names an exception of `operation`. Throws nothing.
        void TraceClientFailure(const char16_t* operation) noexcept;

        // Calls a client's callback from an operation that runs as a job.
        // What the callback throws does not leave the job: it is traced and
        // the job goes on as if the callback had answered false.
        template <class Call>
        bool CallClient(const char16_t* operation, Call&& call) noexcept
        {
            try
            {
                return std::forward<Call>(call)();
            }
            catch (...)
            {
                TraceClientFailure(operation);
                return false;
            }
        }
    }
}
