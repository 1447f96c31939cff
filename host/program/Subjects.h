// What the later steps act on, taken from the settled tree.
#pragma once

#include "Browse.h"

#include <string>

namespace HostProgram
{
    struct Subjects
    {
        // The machine of the disk-view path when the inventory has it, else
        // the first machine of the inventory the tree shows; null when none.
        ItemPtr machine;
        const InstanceManagement::Instance* instance = nullptr;
        // The first, in text order, of the paths of the volumes the tree
        // shows on a disk of a machine under the all-machines folder that
        // can be written as the resolving reads paths; empty with the
        // reason when there is none.
        Common::WString diskViewPath;
        std::string noDiskViewPath;
    };

    Subjects FindSubjects(const Tree& tree, const Host::Inventory& inventory);
}
