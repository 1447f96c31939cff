/*
 * Supplies the small type system, item helpers and type settings from which the path tests build
 * their hierarchies. AddTypes has to come first in a hierarchy; children, names and hidden items
 * are then added by key. Info turns a Roots value into the settings a resolve takes, and
 * DeliveryConsumer records what the resolve hands over.
 */
#pragma once

// Hierarchies and type settings shared by the path resolving tests.
#include "human/ResolveJobs.h"
#include "items/ReadOnlyItem.h"
#include "items/human/ResolutionTraits.h"
#include "por/UnitSamples.h"
#include "por/UnitUtilities.h"
#include "support/ScriptedHierarchy.h"

#include <memory>
#include <vector>

namespace ResolveSamples
{
    using Qarn::Human::StringList;
    using Qarn::Human::TypeResolveInfo;
    using Qarn::Zel::ItemKey;
    using Samples::Factory;
    using TestSupport::ScriptedHierarchy;

    // The tests pass a default-constructed one, which is a null pointer, where a resolve takes a
    // query.
    typedef boost::shared_ptr<const Por::View::Unit> Query;

    // Item types: machines below hosts below the root, groups (the shadow
    // layer) below the root, hosts and machines.
    const ItemKey kRoot(u"root", "Root");

    inline ItemKey HostKey(const Common::WString& name) { return ItemKey(name, "Host"); }
    inline ItemKey VmKey(const Common::WString& name) { return ItemKey(name, "Vm"); }
    inline ItemKey GroupKey(const Common::WString& name) { return ItemKey(name, "Grp"); }

    inline void AddTypes(ScriptedHierarchy& hierarchy)
    {
        // The second argument lists the parent types. "Grp" and "Vm" name each other, so groups
        // and machines can be nested in either order.
        hierarchy.AddType("Root", {});
        hierarchy.AddType("Host", {"Root"});
        hierarchy.AddType("Folder", {"Root"});
        hierarchy.AddType("Grp", {"Root", "Host", "Vm"});
        hierarchy.AddType("Vm", {"Host", "Grp"});
        hierarchy.SetRoot(kRoot);
    }

    // An item whose path element and displayed name differ from its key.
    inline void Name(ScriptedHierarchy& hierarchy, const ItemKey& key, const Common::WString& pathElement,
        const Common::WString& displayedName = u"shown")
    {
        hierarchy.SetItem(std::auto_ptr<Qarn::Zel::Item>(
            new Qarn::Zel::ReadOnlyItem(key, pathElement, {}, displayedName, std::auto_ptr<Por::View::Unit>())));
    }

    // Named by its LocalID, with a negative route type.
    inline void Hide(ScriptedHierarchy& hierarchy, const ItemKey& key)
    {
        // The item keeps its LocalID as path element, so a test can tell "hidden" from "not
        // matching by name". Only the -1 route type sets it apart.
        std::auto_ptr<Por::Construction::Unit> data = Factory().CreateComposite();
        Qarn::Human::SetHumanRouteType(*data, -1, Factory());
        // The release hands the unit from the construction pointer to a view pointer, so exactly
        // one of the two deletes it.
        hierarchy.SetItem(std::auto_ptr<Qarn::Zel::Item>(new Qarn::Zel::ReadOnlyItem(
            key, key.LocalID, {}, u"shown", std::auto_ptr<Por::View::Unit>(data.release()))));
    }

    // Two hosts below the root whose path elements are both "dup".
    inline void AddTwoNamedDup(ScriptedHierarchy& hierarchy)
    {
        AddTypes(hierarchy);
        hierarchy.AddChildren(kRoot, {HostKey(u"one"), HostKey(u"two")});
        Name(hierarchy, HostKey(u"one"), u"dup");
        Name(hierarchy, HostKey(u"two"), u"dup");
    }

    // The roots a resolve may start from, written by position in the tests: root types, fixed root
    // keys, and whether displayed names are matched.
    struct Roots
    {
        StringList types;
        std::vector<ItemKey> fixed;
        bool byDisplayName;
    };

    // Writes the roots as type extensions and loads them back through Settings, so the tests use
    // the same reading code as a real type. "Grp" is the shadow layer in all of them.
    inline TypeResolveInfo Info(const Roots& roots)
    {
        std::auto_ptr<Por::Construction::Unit> extensions = Factory().CreateComposite();
        // An empty list leaves the property out altogether, which is how the tests get a type with
        // no roots of either kind.
        if (!roots.types.empty())
            Qarn::Human::SetResolveRoots(*extensions, roots.types, Factory());
        if (!roots.fixed.empty())
            Qarn::Human::SetFixedResolveRoots(*extensions, roots.fixed, Factory());
        Qarn::Human::SetResolveShadowLayer(*extensions, StringList({"Grp"}), Factory());
        if (roots.byDisplayName)
        {
            std::auto_ptr<Por::Construction::Unit> flag = Factory().CreateValue(true);
            Por::Util::AddProperty(*extensions, Qarn::Human::Traits::HumanMatchByDisplayName, flag, Factory());
        }
        const Qarn::Zel::ItemType type("Resolved", false, std::auto_ptr<Por::View::Unit>(extensions.release()));
        TypeResolveInfo info;
        info.TypeName = u"Disk view";
        info.Settings.Load(type);
        return info;
    }

    const Roots kHostRoots = {{"Host"}, {}, false};

    // Keeps the keys of what it is handed; takes nothing.
    class DeliveryConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        // The answer is false for each item, so a resolve that stops after its first delivery does
        // so by its own rule and not because this consumer asked for it.
        bool Consume(std::auto_ptr<Qarn::Zel::Item>& item) override
        {
            keys.push_back(item->Key());
            return false;
        }

        std::vector<ItemKey> keys;
    };
}
