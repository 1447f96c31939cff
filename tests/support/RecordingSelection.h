/*
 * Stands in for a selection that the code under test calls into, so a test can steer its answers
 * and check what it was asked. Results set beforehand stay in force for every later call until
 * they are set again.
 */
#pragma once

#include "updates/Protection.h"

#include <mutex>
#include <vector>

namespace TestSupport
{
    // The host's target selection: records every include and completes it
    // at once, with the failure set or with success; answers the second and
    // third operations with the results set and records their arguments.
    class RecordingSelection : public Qarn::Pvk::Selection
    {
    public:
        struct IncludeCall
        {
            // The key is a copy, while the query shares ownership of the caller's unit and so
            // keeps it alive as long as the record exists.
            Qarn::Zel::ItemKey key;
            boost::shared_ptr<const Por::View::Unit> query;
        };

        void SetFailure(const Common::Error& failure);
        void SetSecondResult(const Qarn::Pvk::SelectionSecondArguments& result) { m_secondResult = result; }
        void SetThirdResult(const Qarn::Pvk::SelectionThirdArguments& result) { m_thirdResult = result; }

        // Returns a snapshot taken under the lock, unlike the two getters below, which return
        // references to the live vectors that later operations append to.
        std::vector<IncludeCall> GetIncludes() const;
        const std::vector<Qarn::Pvk::SelectionSecondArguments>& GetSecondArguments() const { return m_second; }
        const std::vector<Qarn::Pvk::SelectionThirdArguments>& GetThirdArguments() const { return m_third; }

        boost::shared_ptr<Async::Job> Include(const Qarn::Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>& query, Async::ActionHandler& handler) override;
        Qarn::Pvk::SelectionSecondArguments SecondOperation(const Qarn::Pvk::SelectionSecondArguments& first,
            const Qarn::Pvk::SelectionSecondArguments& second) override;
        Qarn::Pvk::SelectionThirdArguments ThirdOperation(const Qarn::Pvk::SelectionThirdArguments& arguments) override;

    private:
        mutable std::mutex m_lock;
        // Left empty, it makes Include complete with success.
        Common::Error m_failure;
        std::vector<IncludeCall> m_includes;
        Qarn::Pvk::SelectionSecondArguments m_secondResult;
        Qarn::Pvk::SelectionThirdArguments m_thirdResult;
        std::vector<Qarn::Pvk::SelectionSecondArguments> m_second;
        std::vector<Qarn::Pvk::SelectionThirdArguments> m_third;
    };
}
