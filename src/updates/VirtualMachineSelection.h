#pragma once

#include "dml/post/PostOffice.h"
#include "por/UnitFactory.h"
#include "updates/Protection.h"

#include <memory>

namespace Qarn
{
    namespace Pvk
    {
        // Hands the third operation to the target; the target is not owned.
        class SelectionBase : public Selection
        {
        public:
            explicit SelectionBase(Selection* target) : m_target(target) {}

            SelectionThirdArguments ThirdOperation(const SelectionThirdArguments& arguments) override;

            Selection* GetTargetSelection() const { return m_target; }

        private:
            Selection* m_target;
        };

        // A selection that resolves each included item through the post
        // office and passes it on to the target, except an item whose data
        // names a "CurrentNode" other than the local cluster node (the
        // "LocalNodeId" of the Windows cluster records) is left out, with
        // success. None of the three pointers is owned;
        // all must outlive the selection and every include it started.
        std::auto_ptr<Selection> CreateVirtualMachineSelection(
            Selection* target, Por::Construction::UnitFactory* factory, Dml::PostOffice* postOffice);
    }
}
