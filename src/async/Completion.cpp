/*
 * Supplies actions that finish inside Execute with a stored result, and a guarded call whose
 * exceptions become the result passed to a handler. A success action is just the result action
 * built from the empty error.
 */
#include "async/Completion.h"

namespace Async
{
    namespace
    {
        class ImmediateResultAction : public Action
        {
        public:
            explicit ImmediateResultAction(const Common::Error& result) : m_result(result) {}

            boost::shared_ptr<Job> Execute(ActionHandler& handler) override
            {
                return CompleteWithError(handler, m_result);
            }

        private:
            Common::Error m_result;
        };
    }

    std::auto_ptr<Action> MakeImmediateResultAction(const Common::Error& result)
    {
        return std::auto_ptr<Action>(new ImmediateResultAction(result));
    }

    std::auto_ptr<Action> MakeImmediateSuccessAction() { return MakeImmediateResultAction(Common::GetEmptyError()); }

    namespace Detail
    {
        void CompleteWithGuardedCall(
            const boost::function<Common::Error()>& call, OperationDescription& description, ActionHandler& handler)
        {
            Common::Error result;
            try
            {
                result = call();
            }
            catch (...)
            {
                result = SafeOperationDescription::HandleCurrentException(description);
            }
            // Outside the try block, so an exception from the handler leaves this function and is
            // not converted into a second completion.
            handler.Complete(result);
        }
    }
}
