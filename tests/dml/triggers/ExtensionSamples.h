/*
 * Gives the extension tests short ways to build keyed objects, compare units deeply and record
 * what a subscription or a hive does. Units are built as owning pointers and turned into shared
 * ones by the share helpers. The recorder copies what it is given, so a test can look at the calls
 * long after they were made.
 */
#pragma once

// Sample objects, selections and recorders for the extension tests.

#include "por/UnitSamples.h"

#include "async/ActionHive.h"
#include "dml/post/PostOffice.h"
#include "dml/triggers/ExtensionBranch.h"
#include "por/UnitCopy.h"
#include "por/UnitPrinter.h"
#include "por/ops/UnitEquality.h"
#include "support/AsyncDoubles.h"
#include "support/ScriptedPostOffice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ExtensionSamples
{
    using namespace Samples;
    using TestSupport::SharedUnit;

    // Takes the unit over from the caller's pointer; the shared pointer deletes it from then on.
    inline SharedUnit Share(UnitPtr unit) { return SharedUnit(unit.release()); }
    inline boost::shared_ptr<Por::Construction::Unit> ShareMutable(UnitPtr unit)
    {
        return boost::shared_ptr<Por::Construction::Unit>(unit.release());
    }

    inline UnitPtr PrimaryKey(UnitPtr unit) { return With(unit, "PrimaryKey", Nil()); }
    inline UnitPtr ForeignKey(UnitPtr unit) { return With(unit, "ForeignKey", Nil()); }

    // A stored object keyed by "ID".
    template <class... Properties>
    UnitPtr Object(const Common::WString& id, Properties... properties)
    {
        return Comp(Prop("ID", PrimaryKey(Str(id))), properties...);
    }

    // The text of a unit, for failure messages.
    inline std::string Text(const Por::View::Unit* unit)
    {
        if (!unit)
            return "(none)";
        const Common::WString text = Por::Util::PrintUnit(*unit);
        return std::string(text.begin(), text.end());
    }

    inline bool Same(const Por::View::Unit* left, const Por::View::Unit* right)
    {
        // Two nulls are the same and a null never equals a unit, so a test can expect "no unit"
        // with the same check.
        if (!left || !right)
            return !left && !right;
        return Por::Util::UnitsEqual(*left, *right);
    }

    // The parameter list is the one EXPECT_PRED_FORMAT2 calls: the two strings are the source
    // texts of the arguments and stay unused, as the message prints the units themselves.
    inline testing::AssertionResult AssertSameUnit(
        const char*, const char*, const Por::View::Unit* expected, const Por::View::Unit* actual)
    {
        if (Same(expected, actual))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "expected\n" << Text(expected) << "actual\n" << Text(actual);
    }

// Compares two unit pointers deeply; temporaries live through the check.
#define EXPECT_UNIT(expected, actual) \
    do \
    { \
        EXPECT_PRED_FORMAT2(ExtensionSamples::AssertSameUnit, expected, actual); \
    } while (false)

    // The calls a subscription reader got, with copies of their units.
    class RecordingSubscriptionReader : public Dml::SubscriptionReader
    {
    public:
        // What the units mean depends on the kind: first is the whole object for Appeared and the
        // key object for the other two. Only Changed fills second, with the diff.
        struct Call
        {
            std::string kind;
            SharedUnit first;
            SharedUnit second;
        };

        void Appeared(const Por::View::Unit& object) override { Add("Appeared", object, nullptr); }
        void Changed(const Por::View::Unit& keyObject, const Por::View::Unit& diff) override
        {
            Add("Changed", keyObject, &diff);
        }
        void Disappeared(const Por::View::Unit& keyObject) override { Add("Disappeared", keyObject, nullptr); }

        std::vector<std::string> Kinds() const
        {
            std::vector<std::string> kinds;
            for (const Call& call : calls)
                kinds.push_back(call.kind);
            return kinds;
        }

        // In the order of arrival. ClientView keeps an index into this list, so a test that takes
        // calls out of it would make that reader skip some.
        std::vector<Call> calls;

    private:
        void Add(const char* kind, const Por::View::Unit& first, const Por::View::Unit* second)
        {
            // The units come by reference and need not outlive the call, so they are copied before
            // they are kept.
            calls.push_back(Call{kind, Share(Por::Util::CopyUnit(first, Factory())),
                second ? Share(Por::Util::CopyUnit(*second, Factory())) : SharedUnit()});
        }
    };

    // Starts the branch as the starter does and expects it to subscribe.
    inline void StartBranch(Dml::ExtensionBranchHolder& branch)
    {
        // The handler lives only in this function and nothing here waits, so the branch must have
        // completed by the time Execute returns. A failed ASSERT leaves this helper only; the
        // calling test goes on.
        TestSupport::RecordingHandler handler;
        branch.Execute(handler);
        ASSERT_TRUE(handler.IsCompleted());
        ASSERT_TRUE(handler.GetResult().IsEmpty());
    }

    // A hive the test waits on by hand; detached when the fixture goes.
    class HiveDriver
    {
    public:
        HiveDriver() : m_hive(Async::ActionHive::Create()) {}
        ~HiveDriver() { m_hive->Detach(boost::shared_ptr<void>()); }

        Async::ActionHive::Hive& Get() { return *m_hive; }

        // Starts a wait; the handler of the last one tells how it ended.
        bool Wait()
        {
            // The handler is stored before the wait starts because the wait may complete at once.
            // It sits behind a pointer so that it keeps its address when the vector grows and
            // earlier waits still refer to it.
            m_waiters.emplace_back(new TestSupport::RecordingHandler);
            m_jobs.push_back(m_hive->WaitForEvents(*m_waiters.back()));
            return m_waiters.back()->IsCompleted();
        }
        // Needs at least one Wait before it, as there is no last handler in an empty list.
        const TestSupport::RecordingHandler& Last() const { return *m_waiters.back(); }

    private:
        // The order of the members matters: they are destroyed from the last to the first, so the
        // jobs go before the handlers they report to, and the hive goes last.
        std::auto_ptr<Async::ActionHive::Hive> m_hive;
        std::vector<std::unique_ptr<TestSupport::RecordingHandler>> m_waiters;
        std::vector<boost::shared_ptr<Async::Job>> m_jobs;
    };
}
