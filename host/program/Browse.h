// Browsing what the item providers serve from the root key until the tree
// settles, and naming the inventory's instances it leaves out.
#pragma once

#include "HostProgram.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace HostProgram
{
    // How far the browses have come, told on stderr once a second, and the
    // time they spent waiting for the add-ons' calls.
    struct Progress
    {
        std::size_t browses = 0;
        std::size_t reported = 0;
        Clock::duration total = Clock::duration::zero();
        Clock::duration inCalls = Clock::duration::zero();
        Clock::time_point lastTold = Clock::now();

        void Tell(std::size_t seen);
    };

    typedef boost::shared_ptr<const Qarn::Zel::Item> ItemPtr;

    // One browse: its lines, and every item it saw once, first sighting
    // first, with the path of path elements above it.
    struct Tree
    {
        std::vector<std::string> lines;
        std::vector<std::pair<ItemPtr, Common::WString>> items;
        std::unordered_set<Qarn::Zel::ItemKey, KeyHash> seen;
        // The children of each item entered, in the order its providers
        // reported them, from where it was first entered.
        std::unordered_map<Qarn::Zel::ItemKey, std::vector<ItemPtr>, KeyHash> children;
        std::size_t reported = 0;
        bool complete = true;

        // The folded LocalIDs of the items, with each one's types.
        std::unordered_map<Common::WString, std::vector<std::string>> Shown() const;
        // The children reported of the item, none when it was not entered.
        const std::vector<ItemPtr>& ChildrenOf(const Qarn::Zel::ItemKey& key) const;
    };

    // Browses until the tree settles on what the module shows; the bound,
    // which grows with the longest browse, ends a tree that never settles.
    Tree SettledTree(
        const std::vector<ServingProvider>& providers, const Host::Inventory& inventory, Progress& progress, bool& settled);

    // The browses' time per item, on stderr.
    void TellTimes(const Progress& progress);

    // The inventory's instances the settled tree does not show, as report
    // lines: the module leaves some out by design.
    void ReportUnshown(const Tree& tree, const Host::Inventory& inventory);
}
