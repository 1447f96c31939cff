#include "Subjects.h"

#include "items/Item.h"
#include "items/human/ResolutionTraits.h"
#include "providers/base/InventoryConstants.h"

namespace HostProgram
{
    namespace
    {
        const Common::WChar kSeparators[] = u"/\\";
        // The one element the resolving lets a path hold that has a separator:
        // first in the path it is written as a leading "/", elsewhere as
        // "///", which stands for a separator, the element and a separator.
        const Common::WChar kRootElement[] = u"/";
        const Common::WChar kRootElementToken[] = u"///";

        std::string Label(const Qarn::Zel::Item& item)
        {
            return Narrow(item.DisplayedName()) + " [" + item.Key().ItemType + "] " + Narrow(item.Key().LocalID);
        }

        bool Hidden(const Qarn::Zel::Item& item) { return Qarn::Human::ReadHumanRouteType(item) < 0; }

        bool Writable(const Common::WString& name)
        {
            return name == kRootElement || (!name.empty() && name.find_first_of(kSeparators) == Common::WString::npos);
        }

        // The name a disk-view path matches the item by: one of its
        // alternative names, or its path element when it has none.
        bool NameOf(const Qarn::Zel::Item& item, Common::WString& name, std::string& why)
        {
            const std::vector<Common::WString> alternatives = Qarn::Human::ReadItemAlternativeNames(item);
            const std::vector<Common::WString> names =
                alternatives.empty() ? std::vector<Common::WString>{item.PathElement()} : alternatives;
            for (const Common::WString& candidate : names)
            {
                if (Writable(candidate))
                {
                    name = candidate;
                    return true;
                }
            }
            const Common::WString& first = names.front();
            why = (first.empty() ? std::string("the empty name") : "the name " + Quoted(first)) + " of " +
                Label(item) + (first.empty() ? "" : " holds a separator");
            return false;
        }

        Common::WString WritePath(const std::vector<Common::WString>& elements)
        {
            Common::WString path;
            bool afterName = false;
            for (std::size_t i = 0; i < elements.size(); ++i)
            {
                if (elements[i] == kRootElement)
                {
                    path += i == 0 ? kRootElement : kRootElementToken;
                    afterName = false;
                    continue;
                }
                if (afterName)
                    path += u'/';
                path += elements[i];
                afterName = true;
            }
            return path;
        }

        // Machine, disk, volume: the first in text order of the paths that
        // can be written of a volume of a disk of a machine under the
        // all-machines folder, so that the choice does not hang on the
        // order the providers report in.
        void FindDiskViewPath(const Tree& tree, Subjects& subjects, ItemPtr& machineOfPath)
        {
            std::string unwritable;
            bool any = false;
            for (const auto& folder : tree.items)
            {
                if (folder.first->Key().ItemType != Qarn::Pvk::kAllMachinesTypeId)
                    continue;
                for (const ItemPtr& machine : tree.ChildrenOf(folder.first->Key()))
                {
                    if (machine->Key().ItemType != Qarn::Pvk::kMachineTypeId || Hidden(*machine))
                        continue;
                    for (const ItemPtr& disk : tree.ChildrenOf(machine->Key()))
                    {
                        if (disk->Key().ItemType != Qarn::Pvk::kDiskTypeId || Hidden(*disk))
                            continue;
                        for (const ItemPtr& volume : tree.ChildrenOf(disk->Key()))
                        {
                            if (volume->Key().ItemType != Qarn::Pvk::kVolumeTypeId || Hidden(*volume))
                                continue;
                            any = true;
                            std::vector<Common::WString> elements(3);
                            std::string why;
                            if (NameOf(*machine, elements[0], why) && NameOf(*disk, elements[1], why) &&
                                NameOf(*volume, elements[2], why))
                            {
                                const Common::WString path = WritePath(elements);
                                if (!machineOfPath || path < subjects.diskViewPath)
                                {
                                    subjects.diskViewPath = path;
                                    machineOfPath = machine;
                                }
                            }
                            else if (unwritable.empty() || why < unwritable)
                                unwritable = why;
                        }
                    }
                }
            }
            if (machineOfPath)
                return;
            if (any)
                subjects.noDiskViewPath =
                    "no volume the tree shows on a disk of a machine has a path the resolving can read: " + unwritable;
            else
                subjects.noDiskViewPath = std::string("the tree shows no volume on a disk of a machine under [") +
                    Qarn::Pvk::kAllMachinesTypeId + "]";
        }
    }

    Subjects FindSubjects(const Tree& tree, const Host::Inventory& inventory)
    {
        Subjects subjects;
        ItemPtr machineOfPath;
        FindDiskViewPath(tree, subjects, machineOfPath);
        if (machineOfPath)
        {
            subjects.instance = FindInstance(inventory, machineOfPath->Key().LocalID);
            if (subjects.instance)
            {
                subjects.machine = machineOfPath;
                return subjects;
            }
        }
        for (const auto& item : tree.items)
        {
            const Qarn::Zel::ItemKey key = item.first->Key();
            if (key.ItemType != Qarn::Pvk::kMachineTypeId)
                continue;
            if (const InstanceManagement::Instance* instance = FindInstance(inventory, key.LocalID))
            {
                subjects.machine = item.first;
                subjects.instance = instance;
                break;
            }
        }
        return subjects;
    }
}
