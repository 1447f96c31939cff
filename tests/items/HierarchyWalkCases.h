/*
 * Turns a table of small trees into runs of the type search and checks what each run did. A case
 * is built into a scripted hierarchy, searched with a recording consumer, and its results are
 * copied into an outcome that is then compared with the case. The same case can run inline or on a
 * service, and must give the same order of items and reports either way.
 */
#pragma once

// The one table of small trees, shared by the inline tests and the
// concurrency tests. Items are written "Type:name".
#include "items/FindItemsByType.h"
#include "support/ScriptedHierarchy.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace TestSupport
{
    // Splits at the first colon, so "M:x" becomes type M with local ID x. Without a colon the
    // whole text serves as both type and ID. Characters are widened one by one, so names should be
    // plain ASCII.
    inline Qarn::Zel::ItemKey WalkKey(const std::string& text)
    {
        const std::string::size_type colon = text.find(':');
        const std::string name = text.substr(colon + 1);
        return Qarn::Zel::ItemKey(Common::WString(name.begin(), name.end()), text.substr(0, colon));
    }

    // The reverse of WalkKey, giving keys a readable form for comparison and failure messages.
    inline std::string WalkText(const Qarn::Zel::ItemKey& key)
    {
        return key.Type() + ":" + std::string(key.LocalID.begin(), key.LocalID.end());
    }

    inline std::vector<std::string> WalkTexts(const std::vector<Qarn::Zel::ItemKey>& keys)
    {
        std::vector<std::string> texts;
        for (const Qarn::Zel::ItemKey& key : keys)
            texts.push_back(WalkText(key));
        return texts;
    }

    // A type and the types that may contain it. A parent named here without an entry of its own in
    // the case is unknown to the hierarchy.
    struct WalkType
    {
        std::string id;
        std::vector<std::string> parents;
    };

    // The children reported for one item, in the order the walk meets them.
    struct WalkEdge
    {
        std::string parent;
        std::vector<std::string> children;
    };

    struct WalkCase
    {
        const char* name;
        std::vector<WalkType> types;
        // A bare type ID such as M, whereas root is a full "Type:name" text.
        std::string wanted;
        std::string root;
        std::vector<WalkEdge> edges;
        // The consumer answers true on this item (counted from 1); 0 never.
        int stopAt;
        // Items expected at the consumer, in order; an item reached by two paths is listed twice.
        std::vector<std::string> consumed;
        // Items whose children the walk asks for, in order. An item that is consumed but not
        // followed is missing here.
        std::vector<std::string> reports;
        // Parent types traced as unknown, in order.
        std::vector<std::string> unknownParents;
    };

    // Records in order and counts calls that overlap.
    class WalkConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        explicit WalkConsumer(int stopAt = 0) : m_stopAt(stopAt), m_inside(0), m_overlaps(0) {}

        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            // fetch_add returns the old value, so anything but zero means another call is still
            // inside.
            if (m_inside.fetch_add(1) != 0)
                ++m_overlaps;
            consumed.push_back(WalkText(item->Key()));
            // The size is taken after the push and is at least 1, so a stopAt of 0 never matches.
            const bool stop = static_cast<int>(consumed.size()) == m_stopAt;
            // Destroys the item while the call still counts as inside; its key was already copied
            // as text.
            item.reset();
            m_inside.fetch_sub(1);
            return stop;
        }

        int Overlaps() const { return m_overlaps.load(); }

        std::vector<std::string> consumed;

    private:
        int m_stopAt;
        std::atomic<int> m_inside;
        std::atomic<int> m_overlaps;
    };

    // Adds only the types listed in the case, so a type seen only in edges or as a parent, such as
    // G, stays unregistered.
    inline void BuildWalkCase(const WalkCase& c, ScriptedHierarchy& hierarchy)
    {
        for (const WalkType& type : c.types)
            hierarchy.AddType(type.id, type.parents);
        hierarchy.SetRoot(WalkKey(c.root));
        for (const WalkEdge& edge : c.edges)
        {
            std::vector<Qarn::Zel::ItemKey> children;
            for (const std::string& child : edge.children)
                children.push_back(WalkKey(child));
            hierarchy.AddChildren(WalkKey(edge.parent), children);
        }
    }

    // The expected orders show that all children of a report are consumed before the walk
    // descends, depth first. In "nesting wanted type below a folder", F:f yields M:a and M:b, then
    // M:a is followed to M:c, and M:b is followed last. U:u is skipped because no M can lie below
    // a U. An item already on the current path is not followed again, which ends cycles, but it is
    // followed again on another path.
    inline const std::vector<WalkCase>& WalkCases()
    {
        // F folders hold folders and M machines; U is unrelated to M.
        const WalkType folder{"F", {"F"}};
        const WalkType machine{"M", {"F"}};
        const WalkType nestingMachine{"M", {"F", "M"}};
        const WalkType unrelated{"U", {"F"}};
        static const std::vector<WalkCase> cases = {
            {"root of the wanted type", {folder, machine}, "M", "M:r", {{"M:r", {"M:x"}}}, 0, {"M:r"}, {}, {}},
            {"root of a nesting wanted type", {folder, nestingMachine, unrelated}, "M", "M:r",
                {{"M:r", {"M:x", "U:u", "F:f"}}, {"M:x", {"M:y"}}, {"U:u", {"M:lost"}}, {"F:f", {"M:z"}}}, 0,
                {"M:r", "M:x", "M:y", "M:z"}, {"M:r", "M:x", "M:y", "F:f", "M:z"}, {}},
            {"root of an unrelated type", {folder, machine, unrelated}, "M", "U:u", {{"U:u", {"M:m"}}}, 0, {}, {}, {}},
            {"nesting wanted type below a folder", {folder, nestingMachine}, "M", "F:f",
                {{"F:f", {"M:a", "U:u", "M:b"}}, {"M:a", {"M:c"}}, {"U:u", {"M:d"}}}, 0, {"M:a", "M:b", "M:c"},
                {"F:f", "M:a", "M:c", "M:b"}, {}},
            {"consumer answers true on the first item", {folder, machine}, "M", "F:f",
                {{"F:f", {"M:a", "M:b", "F:g"}}, {"F:g", {"M:c"}}}, 1, {"M:a"}, {"F:f"}, {}},
            {"unknown parent type", {folder, {"M", {"G", "F"}}}, "M", "F:f",
                {{"F:f", {"G:g", "M:b"}}, {"G:g", {"M:a"}}}, 0, {"M:b"}, {"F:f"}, {"G"}},
            {"parent types in a cycle", {{"A", {"B"}}, {"B", {"A"}}, {"M", {"A"}}}, "M", "B:b",
                {{"B:b", {"A:a"}}, {"A:a", {"M:m"}}}, 0, {"M:m"}, {"B:b", "A:a"}, {}},
            {"an item under two parents", {folder, machine}, "M", "F:f",
                {{"F:f", {"F:g", "F:h"}}, {"F:g", {"M:m"}}, {"F:h", {"M:m"}}}, 0, {"M:m", "M:m"}, {"F:f", "F:g", "F:h"},
                {}},
            {"a cyclic hierarchy is followed once per path", {folder, machine}, "M", "F:a",
                {{"F:a", {"F:b", "F:c"}}, {"F:b", {"F:c"}}, {"F:c", {"F:b", "M:m"}}}, 0, {"M:m", "M:m"},
                {"F:a", "F:b", "F:c", "F:c", "F:b"}, {}},
            {"a wanted item met again on its path is consumed, not followed", {folder, nestingMachine}, "M", "M:a",
                {{"M:a", {"M:b"}}, {"M:b", {"M:a", "M:b"}}}, 0, {"M:a", "M:b", "M:a", "M:b"}, {"M:a", "M:b"}, {}},
        };
        return cases;
    }

    // Holds copies, so it can be checked after the hierarchy and consumer are gone.
    struct WalkOutcome
    {
        Common::Error result;
        std::vector<std::string> consumed;
        std::vector<std::string> resolved;
        std::vector<std::string> reports;
        std::vector<Common::Error> unknownParents;
        int overlaps;
    };

    // Runs FindItemsByType over the case's tree, inline without a service.
    inline WalkOutcome RunWalkCase(const WalkCase& c, Async::Service* service)
    {
        ScriptedHierarchy hierarchy(service);
        BuildWalkCase(c, hierarchy);
        WalkConsumer consumer(c.stopAt);
        RecordingHandler handler;
        // Must exist before the search starts, or an unknown parent type traced early would be
        // missed.
        TraceCapture traces(true);
        const boost::shared_ptr<Async::Job> job = Qarn::Zel::FindItemsByType(
            hierarchy, c.wanted, boost::shared_ptr<const Por::View::Unit>(), consumer, handler);
        WalkOutcome outcome;
        EXPECT_TRUE(handler.WaitForCompletion()) << c.name;
        // Everything is read after the wait, because the consumer's list is a plain vector that
        // pool threads may write until then.
        outcome.result = handler.GetResult();
        outcome.consumed = consumer.consumed;
        outcome.resolved = WalkTexts(hierarchy.Resolved());
        outcome.reports = WalkTexts(hierarchy.Reported());
        for (const CapturedTrace& trace : traces.Take())
        {
            // Keeps only traces with this level and code, so unrelated traces do not upset the
            // count.
            if (trace.level == 3 && trace.error.GetCode() == 0x14B0015)
                outcome.unknownParents.push_back(trace.error);
        }
        outcome.overlaps = consumer.Overlaps();
        return outcome;
    }

    inline void ExpectWalkCase(const WalkCase& c, const WalkOutcome& outcome)
    {
        // An empty error is expected even when the consumer stopped the search early.
        EXPECT_TRUE(outcome.result.IsEmpty()) << c.name << ": code " << std::hex << outcome.result.GetCode();
        EXPECT_EQ(outcome.consumed, c.consumed) << c.name;
        EXPECT_EQ(outcome.reports, c.reports) << c.name;
        // Only the root is resolved, and once; items below it come from the reports.
        EXPECT_EQ(outcome.resolved, std::vector<std::string>{c.root}) << c.name;
        EXPECT_EQ(outcome.overlaps, 0) << c.name;
        // Must be an ASSERT, since the loop below indexes the outcome by the expected count.
        ASSERT_EQ(outcome.unknownParents.size(), c.unknownParents.size()) << c.name;
        for (std::size_t index = 0; index < c.unknownParents.size(); ++index)
        {
            const Common::Error& traced = outcome.unknownParents[index];
            EXPECT_EQ(traced.GetLineTag(), 0xC8F602C2D30777CCULL) << c.name;
            const std::string& id = c.unknownParents[index];
            // The message must name the missing type, G in the table's one such case.
            EXPECT_THAT(traced,
                TestSupport::CatalogueMessageIs(
                    u"Не удалось найти тип элемента ZEL \"" + Common::WString(id.begin(), id.end()) + u"\"."));
        }
    }
}
