// Finding the leaves of a 10 x 100 x 10 tree (11010 items below the root)
// through FindItemsByType over an inline scripted hierarchy, beside the
// same hierarchy's raw ReportChildren over the same parents, with a consumer
// that only counts. No library does this job; the raw reports are its floor.
// Aim: FindItemsByType at least 0.6 of the raw reports' rate (0.51 with a
// job, semaphore and barrier per followed item; 0.73-0.76 with one step per
// report).
#include "async/Completion.h"
#include "items/FindItemsByType.h"
#include "support/ScriptedHierarchy.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
    // Builds the tree level by level from the root and keeps what both benchmarks need besides the
    // hierarchy itself: the keys to ask for children and the number of items to expect.
    struct Tree
    {
        Tree() : hierarchy(nullptr)
        {
            hierarchy.SetRecording(false);
            hierarchy.AddType("Cluster", {});
            hierarchy.AddType("Host", {"Cluster"});
            hierarchy.AddType("Folder", {"Host"});
            hierarchy.AddType("Machine", {"Folder"});
            const Qarn::Zel::ItemKey root(u"root", "Cluster");
            hierarchy.SetRoot(root);
            parents.push_back(root);
            const int widths[] = {10, 100, 10};
            const char* const types[] = {"Host", "Folder", "Machine"};
            // Holds the keys of the depth last built. It starts as the root alone and grows to 10,
            // 1000 and then 10000 keys.
            std::vector<Qarn::Zel::ItemKey> level(1, root);
            for (int depth = 0; depth < 3; ++depth)
            {
                std::vector<Qarn::Zel::ItemKey> next;
                for (const Qarn::Zel::ItemKey& parent : level)
                {
                    std::vector<Qarn::Zel::ItemKey> children;
                    for (int index = 0; index < widths[depth]; ++index)
                        children.push_back(Qarn::Zel::ItemKey(parent.LocalID + u"/" +
                                Common::WString(1, static_cast<char16_t>(u'a' + index % 26)) +
                                Common::WString(1, static_cast<char16_t>(u'a' + index / 26)),
                            types[depth]));
                    hierarchy.AddChildren(parent, children);
                    next.insert(next.end(), children.begin(), children.end());
                }
                // Machines have no children, so the last level stays out and parents ends at 1 +
                // 10 + 1000 = 1011 keys.
                if (depth < 2)
                    parents.insert(parents.end(), next.begin(), next.end());
                // The root is not counted: 10 + 1000 + 10000 = 11010.
                items += next.size();
                level.swap(next);
            }
        }

        TestSupport::ScriptedHierarchy hierarchy;
        // Every key whose children the walk asks for.
        std::vector<Qarn::Zel::ItemKey> parents;
        std::size_t items = 0;
    };

    // The tree is built on the first call and then reused, so its cost stays outside the timed
    // loops and both benchmarks walk the same keys.
    Tree& SharedTree()
    {
        static Tree tree;
        return tree;
    }

    class Counter : public Qarn::Zel::ItemConsumer
    {
    public:
        // Leaves the item in the caller's auto_ptr, so ownership is not taken here.
        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            benchmark::DoNotOptimize(item.get());
            ++count;
            return false;
        }

        std::size_t count = 0;
    };

    class Ignore : public Async::ActionHandler
    {
    public:
        // Each completion overwrites the last, so a handler tells only of its latest operation.
        void Complete(const Common::Error& result) override { failed = result.GetCode() != 0; }

        bool failed = false;
    };

    void BM_FindItemsByType(benchmark::State& state)
    {
        Tree& tree = SharedTree();
        for (auto _ : state)
        {
            Counter counter;
            Ignore handler;
            const boost::shared_ptr<Async::Job> job = Qarn::Zel::FindItemsByType(
                tree.hierarchy, "Machine", boost::shared_ptr<const Por::View::Unit>(), counter, handler);
            // Read straight after the call without a wait, so the walk must have completed by
            // then. A hierarchy that answers later would need one.
            if (handler.failed || counter.count != 10000)
                state.SkipWithError("the walk did not find the 10000 machines");
        }
        // Counts all 11010 items walked, not just the 10000 machines delivered, so that the rate
        // compares directly with the raw reports.
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.items));
    }
    BENCHMARK(BM_FindItemsByType)->Unit(benchmark::kMillisecond);

    void BM_RawReportChildren(benchmark::State& state)
    {
        Tree& tree = SharedTree();
        for (auto _ : state)
        {
            Counter counter;
            for (const Qarn::Zel::ItemKey& parent : tree.parents)
            {
                Ignore handler;
                tree.hierarchy.ReportChildren(parent, boost::shared_ptr<const Por::View::Unit>(), counter, handler);
            }
            // One counter spans all 1011 reports, so it must reach 10 + 1000 + 10000.
            if (counter.count != tree.items)
                state.SkipWithError("the reports did not deliver every item");
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.items));
    }
    BENCHMARK(BM_RawReportChildren)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
