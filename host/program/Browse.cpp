/*
 * Walks the item tree that the add-ons' providers report, starting at the inventory's root, and
 * repeats the walk until the result holds still. SettledTree drives this: each round builds a
 * fresh Tree through BrowseFromRoot and the recursive Browse, and its text lines are compared with
 * those of the round before. One Progress gathers counts and times over all rounds for TellTimes.
 * ReportUnshown then takes the final tree and gives a reason for each inventory instance missing
 * from it. Ids are matched in folded form throughout, so both sides of a comparison must go
 * through Fold.
 */
#include "Browse.h"

#include "common/Guid.h"
#include "items/Item.h"
#include "providers/base/InventoryConstants.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>

namespace HostProgram
{
    namespace
    {
        // Deeper than any inventory; stops a provider whose items loop.
        const std::size_t kMaxDepth = 16;
        // The instance providers fill their stores after Start returns: the
        // tree counts as settled once two browses in a row agree with no
        // provider failing, and either every instance shows or the tree has
        // not changed for kQuietTime, as the module rightly leaves some out.
        // One that has not settled after kSettleTimeout plus kSlowBrowses of its
        // longest browse never will.
        const std::chrono::seconds kQuietTime(1);
        // With a longest browse of 10 s, the wait is extended by 40 s beyond kSettleTimeout.
        const int kSlowBrowses = 4;
        const std::chrono::seconds kProgressInterval(1);
        // Inventory parameters: the kind's code and the instances an instance
        // hangs under.
        const Common::WChar kTypeParameter[] = u"Type";
        const Common::WChar kVirtualClusterParameter[] = u"VirtualCluster";
        const Common::WChar kServerParameter[] = u"Server";

        // Name, type and id all go into the line, so a change in any of them makes two browses
        // differ in SettledTree.
        std::string ItemLine(std::size_t depth, const Common::WString& name, const Qarn::Zel::ItemKey& key)
        {
            return std::string(2 * depth, ' ') + Narrow(name) + " [" + key.ItemType + "] " + Narrow(key.LocalID);
        }

        // Depth first; a key already on the path is listed but not entered.
        void Browse(const std::vector<ServingProvider>& providers, std::vector<Qarn::Zel::ItemKey>& path,
            const Common::WString& basePath, Tree& tree, Progress& progress)
        {
            // The item to expand is the last one on the path, so the path must never be empty;
            // BrowseFromRoot seeds it with the root.
            const Qarn::Zel::ItemKey parent = path.back();
            std::vector<boost::shared_ptr<const Qarn::Zel::Item>> children;
            for (const ServingProvider& serving : providers)
            {
                if (!serving.ServesChildrenOf(parent.ItemType))
                    continue;
                ItemCollector collector;
                const Clock::time_point called = Clock::now();
                const Common::Error reported = Call("ReportChildren", [&](Async::ActionHandler& h) {
                    return serving.provider->ReportChildren(
                        parent, boost::shared_ptr<const Por::View::Unit>(), collector, h);
                });
                // Only the time around the provider call is added here; nested levels add their
                // own, so nothing is counted twice in TellTimes' share.
                progress.inCalls += Clock::now() - called;
                tree.reported += collector.items.size();
                progress.Tell(tree.reported);
                if (!reported.IsEmpty())
                {
                    // The failure becomes a line as well as clearing `complete`: two browses that
                    // fail alike agree on their lines, yet the flag keeps them from settling.
                    // Items collected before the failure are still used below.
                    tree.lines.push_back(std::string(2 * path.size(), ' ') + "(\"" + serving.addon + "\" failed with " +
                        Describe(reported) + ")");
                    tree.complete = false;
                }
                children.insert(children.end(), collector.items.begin(), collector.items.end());
            }
            // Stored before the sort, so ChildrenOf returns the providers' order while the lines
            // follow the names.
            tree.children.emplace(parent, children);
            // Providers report in their stores' order; the tree reads by name.
            std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
                // Equal names fall back to the key. Without that, two such items could swap places
                // between browses when providers report in another order, and the trees would not
                // agree.
                if (a->DisplayedName() != b->DisplayedName())
                    return a->DisplayedName() < b->DisplayedName();
                return a->Key() < b->Key();
            });
            for (const auto& child : children)
            {
                const Qarn::Zel::ItemKey key = child->Key();
                tree.lines.push_back(ItemLine(path.size(), child->DisplayedName(), key));
                // An item reached by several paths gets a line at each place but only one entry in
                // `items`, with the base path of the first place. That base path is its parent's
                // and leaves out the item's own element.
                if (tree.seen.insert(key).second)
                    tree.items.emplace_back(child, basePath);
                // Only ancestors are checked, not `seen`, so an item shared by two parents is
                // expanded under both. The root alone makes a path of size 1; at size 16 children
                // are still listed but not entered.
                const bool onPath =
                    std::any_of(path.begin(), path.end(), [&key](const Qarn::Zel::ItemKey& k) { return k == key; });
                if (onPath || path.size() >= kMaxDepth)
                    continue;
                path.push_back(key);
                // An item "A" below the root is recorded with an empty base path and passes "A"
                // down; its child "B" is recorded with "A" and passes "A/B".
                Browse(providers, path, basePath.empty() ? child->PathElement() : basePath + u"/" + child->PathElement(),
                    tree, progress);
                // Restores the path for the next sibling, which would otherwise appear one level
                // too deep.
                path.pop_back();
            }
        }

        Tree BrowseFromRoot(const std::vector<ServingProvider>& providers, const Qarn::Zel::ItemKey& root,
            Progress& progress)
        {
            const Clock::time_point started = Clock::now();
            ++progress.browses;
            Tree tree;
            tree.lines.push_back(ItemLine(0, u"(root)", root));
            // The root is on the path from the start, so a child with the root's key is not
            // entered again. It gets a line but no entry in `items`.
            std::vector<Qarn::Zel::ItemKey> path{root};
            Browse(providers, path, Common::WString(), tree, progress);
            progress.reported += tree.reported;
            progress.total += Clock::now() - started;
            return tree;
        }

        bool ShowsEveryInstance(const Tree& tree, const std::vector<Common::WString>& instanceIds)
        {
            // The ids passed in must already be folded, as only the shown side is folded here.
            // With no instances at all the answer is true.
            std::unordered_set<Common::WString> shown;
            for (const auto& item : tree.items)
                shown.insert(Fold(item.first->Key().LocalID));
            return std::all_of(instanceIds.begin(), instanceIds.end(),
                [&](const Common::WString& id) { return shown.count(id) != 0; });
        }

        // Why the tree leaves the instance out, where the host can tell: the
        // instance it hangs under does not show as its parent, or the module
        // shows no instance of its kind.
        std::string Unshown(const InstanceManagement::Instance& instance, const Host::Inventory& inventory,
            const std::unordered_map<Common::WString, std::vector<std::string>>& shown,
            const std::set<std::pair<std::uint32_t, Common::WString>>& shownKinds)
        {
            // Parents are checked in this order, so a problem with the cluster is reported before
            // one with the server.
            const struct
            {
                const Common::WChar* parameter;
                const char* parentType;
            } parents[] = {{kVirtualClusterParameter, Qarn::Pvk::kClusterTypeId},
                {kServerParameter, Qarn::Pvk::kServerTypeId}};
            for (const auto& parent : parents)
            {
                // A parameter may occur several times. A value whose parent shows with the right
                // type is passed over, and the first one that fails supplies the reason.
                for (auto value = instance.Parameters.equal_range(parent.parameter); value.first != value.second;
                     ++value.first)
                {
                    const InstanceManagement::Instance* named = FindInstance(inventory, value.first->second);
                    const std::string what = "its " + Quoted(parent.parameter) + " names " +
                        (named ? Narrow(named->FullPath) + " " : std::string()) + Narrow(value.first->second);
                    const auto types = shown.find(Fold(value.first->second));
                    if (types == shown.end())
                        return what + ", which the tree does not show";
                    // One id can show under several types, and one match is enough. front() is
                    // valid because Tree::Shown creates an entry only when it adds a type.
                    if (std::find(types->second.begin(), types->second.end(), parent.parentType) == types->second.end())
                        return what + ", which the tree shows as [" + types->second.front() + "], not as [" +
                            parent.parentType + "]";
                }
            }
            const auto type = instance.Parameters.find(kTypeParameter);
            // A missing "Type" is looked up as an empty one, the same way ReportUnshown fills
            // shownKinds; the two must stay alike. Only the message tells the cases apart.
            const Common::WString typeValue = type == instance.Parameters.end() ? Common::WString() : type->second;
            if (!shownKinds.count({instance.Type, typeValue}))
                return "no add-on shows instances of type " + std::to_string(instance.Type) +
                    (type == instance.Parameters.end() ? std::string(" without a \"Type\"")
                                                       : " with \"Type\" = " + Quoted(typeValue));
            return "the host cannot tell why";
        }
    }

    void Progress::Tell(std::size_t seen)
    {
        // Browse calls this after every provider call, so the interval keeps the output short.
        // lastTold carries over from one browse to the next.
        const Clock::time_point now = Clock::now();
        if (now - lastTold < kProgressInterval)
            return;
        lastTold = now;
        std::fprintf(stderr, "host: browse %zu: %zu items so far\n", browses, seen);
    }

    std::unordered_map<Common::WString, std::vector<std::string>> Tree::Shown() const
    {
        std::unordered_map<Common::WString, std::vector<std::string>> shown;
        for (const auto& item : items)
        {
            const Qarn::Zel::ItemKey key = item.first->Key();
            shown[Fold(key.LocalID)].push_back(key.ItemType);
        }
        return shown;
    }

    const std::vector<ItemPtr>& Tree::ChildrenOf(const Qarn::Zel::ItemKey& key) const
    {
        // Static, so the returned reference stays valid when the key was never expanded. Otherwise
        // the reference points into this tree and lasts only as long as it does.
        static const std::vector<ItemPtr> none;
        const auto found = children.find(key);
        return found == children.end() ? none : found->second;
    }

    Tree SettledTree(
        const std::vector<ServingProvider>& providers, const Host::Inventory& inventory, Progress& progress, bool& settled)
    {
        std::vector<Common::WString> instanceIds;
        for (const InstanceManagement::Instance& instance : inventory.GetInstances().GetRecords())
            instanceIds.push_back(Fold(Common::GuidToWideString(instance.ID)));
        const Clock::time_point started = Clock::now();
        Clock::duration longest = Clock::duration::zero();
        const auto timed = [&] {
            const Clock::time_point begun = Clock::now();
            Tree tree = BrowseFromRoot(providers, inventory.GetRootKey(), progress);
            longest = std::max(longest, Clock::now() - begun);
            return tree;
        };
        // Only its lines are compared, so the items go at once.
        std::vector<std::string> previous = timed().lines;
        // The quiet time counts from the end of the first browse, not from its start.
        Clock::time_point changed = Clock::now();
        for (;;)
        {
            std::this_thread::sleep_for(kPollInterval);
            Tree tree = timed();
            const Clock::time_point now = Clock::now();
            const bool agree = tree.lines == previous;
            if (!agree)
                changed = now;
            // If the lines last changed at 0.4 s, an incomplete set of instances settles with the
            // first agreeing browse that ends at 1.4 s or later. When every instance shows, one
            // agreeing browse is enough.
            settled = agree && tree.complete &&
                (now - changed >= kQuietTime || ShowsEveryInstance(tree, instanceIds));
            // The limit is worked out anew each round, so a slower browse extends it. On running
            // out, the latest tree is returned with `settled` false, and the caller must check
            // that flag.
            if (settled || now > started + kSettleTimeout + kSlowBrowses * longest)
                return tree;
            // The lines are moved out only once this tree is known not to be returned.
            previous = std::move(tree.lines);
        }
    }

    void TellTimes(const Progress& progress)
    {
        const double total = Seconds(progress.total);
        // Items are counted over all browses, repeats included: 0.5 s for 20000 items gives 25 us
        // each. Zero items or zero time yield 0 instead of a division by zero.
        const double perItem = progress.reported ? total * 1e6 / static_cast<double>(progress.reported) : 0.0;
        const double share = total > 0.0 ? 100.0 * Seconds(progress.inCalls) / total : 0.0;
        std::fprintf(stderr, "host: %s in %.3f s, %zu items reported, %.2f us per item, %.0f%% of it in the add-ons' calls\n",
            Count(progress.browses, "browse", "browses").c_str(), total, progress.reported, perItem, share);
    }

    // The inventory's instances the settled tree does not show, as report
    void ReportUnshown(const Tree& tree, const Host::Inventory& inventory)
    {
        const auto shown = tree.Shown();
        // This loop must finish before Unshown is called: a kind counts as shown if any instance
        // of it shows, even one later in the records.
        std::set<std::pair<std::uint32_t, Common::WString>> shownKinds;
        std::vector<const InstanceManagement::Instance*> unshown;
        for (const InstanceManagement::Instance& instance : inventory.GetInstances().GetRecords())
        {
            if (!shown.count(Fold(Common::GuidToWideString(instance.ID))))
            {
                unshown.push_back(&instance);
                continue;
            }
            const auto type = instance.Parameters.find(kTypeParameter);
            shownKinds.insert({instance.Type, type == instance.Parameters.end() ? Common::WString() : type->second});
        }
        if (unshown.empty())
            return;
        std::printf("host: the tree does not show %s of the inventory\n",
            Count(unshown.size(), "instance", "instances").c_str());
        for (const InstanceManagement::Instance* instance : unshown)
            std::printf("  %s [instance type %u] %s: %s\n", Narrow(instance->FullPath).c_str(), instance->Type,
                Narrow(Common::GuidToWideString(instance->ID)).c_str(),
                Unshown(*instance, inventory, shown, shownKinds).c_str());
    }
}
