/*
 * Implements the scripted selection: setters choose the answers beforehand, the operations log
 * their arguments, and a test reads the logs back. Include and its accessors share one mutex,
 * which is released before any handler runs.
 */
#include "support/RecordingSelection.h"

#include "async/Completion.h"

namespace TestSupport
{
    void RecordingSelection::SetFailure(const Common::Error& failure)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_failure = failure;
    }

    std::vector<RecordingSelection::IncludeCall> RecordingSelection::GetIncludes() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_includes;
    }

    boost::shared_ptr<Async::Job> RecordingSelection::Include(const Qarn::Zel::ItemKey& key,
        const boost::shared_ptr<const Por::View::Unit>& query, Async::ActionHandler& handler)
    {
        // The failure is copied out under the lock and used after it is released: the handler
        // completes inside this call and may itself call GetIncludes or SetFailure, which would
        // deadlock on the non-recursive mutex.
        Common::Error failure;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_includes.push_back(IncludeCall{key, query});
            failure = m_failure;
        }
        return Async::CompleteWithError(handler, failure);
    }

    Qarn::Pvk::SelectionSecondArguments RecordingSelection::SecondOperation(
        const Qarn::Pvk::SelectionSecondArguments& first, const Qarn::Pvk::SelectionSecondArguments& second)
    {
        // Each call adds two entries, first then second, so call n (from 0) sits at indices 2n and
        // 2n+1.
        m_second.push_back(first);
        m_second.push_back(second);
        return m_secondResult;
    }

    Qarn::Pvk::SelectionThirdArguments RecordingSelection::ThirdOperation(
        const Qarn::Pvk::SelectionThirdArguments& arguments)
    {
        m_third.push_back(arguments);
        return m_thirdResult;
    }
}
