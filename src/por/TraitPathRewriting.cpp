#include "por/TraitPathRewriting.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "por/TraitPaths.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitEquality.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            const std::uint64_t kEmptyRootTag = 0x2F64C1A85E09B3D1ull;

            class ExcludingTraitCopy : public ItemProcessor<const View::Trait>
            {
            public:
                ExcludingTraitCopy(const PropertyName& name, const View::Unit& excludedValue,
                    Construction::Unit& target, Construction::UnitFactory& factory)
                    : m_name(name)
                    , m_excludedValue(excludedValue)
                    , m_target(target)
                    , m_factory(factory)
                {
                }

                bool Process(const View::Trait& trait) override
                {
                    if (trait.GetName() != m_name || !UnitsEqual(trait.GetValue(), m_excludedValue))
                        AddTraitCopy(m_target, trait.GetName(), trait.GetValue(), m_factory);
                    return false;
                }

            private:
                const PropertyName& m_name;
                const View::Unit& m_excludedValue;
                Construction::Unit& m_target;
                Construction::UnitFactory& m_factory;
            };
        }

        std::auto_ptr<Construction::Unit> ReplaceUnitAtTraitPath(const Common::WString& path,
            std::auto_ptr<Construction::Unit>& root, const View::Unit& oldValue, const View::Unit& newValue,
            Construction::UnitFactory& factory)
        {
            // The new value may live inside the root: it is copied before
            // anything of the root is destroyed, and the root changes only in
            // the last move.
            if (path.empty())
            {
                std::auto_ptr<Construction::Unit> copy = CopyUnit(newValue, factory);
                root.reset();
                return copy;
            }
            if (!root.get())
                ThrowModuleError(kEmptyRootTag, kNullUnitCode, Common::Msg::PorNullUnit);
            Common::WString parentPath = path;
            bool traitStep = false;
            const PropertyName name = SplitLastTraitPathStep(parentPath, &traitStep);
            Construction::Unit& parent = GetUnitByTraitPath(parentPath, *root);
            if (!traitStep)
            {
                std::auto_ptr<Construction::Unit> copy = CopyUnit(newValue, factory);
                AddProperty(parent, name, copy, factory);
                return root;
            }
            std::auto_ptr<Construction::Unit> newParent = CopyUnitExcludingTrait(parent, name, oldValue, factory);
            AddTraitCopy(*newParent, name, newValue, factory);
            return ReplaceUnitAtTraitPath(parentPath, root, parent, *newParent, factory);
        }

        std::auto_ptr<Construction::Unit> CopyUnitExcludingTrait(const View::Unit& unit, const PropertyName& name,
            const View::Unit& excludedValue, Construction::UnitFactory& factory)
        {
            std::auto_ptr<Construction::Unit> copy = CopyUnitValue(unit, factory);
            ExcludingTraitCopy traits(name, excludedValue, *copy, factory);
            unit.GetTraits().Enumerate(traits);
            return copy;
        }
    }
}
