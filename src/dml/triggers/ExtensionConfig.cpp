#include "dml/triggers/ExtensionConfig.h"

#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "dml/triggers/ChildHolder.h"
#include "por/TraitPaths.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kElementStepTag = 0x5C3E2A91D04B7F61ULL;

        // True when a step of the path is taken inside an array. The walk
        // ends quietly where the path leads nowhere; the lookup that follows
        // reports that.
        bool PassesArrayElement(const Common::WString& path, const Por::View::Unit& root)
        {
            const Por::View::Unit* current = &root;
            Por::Util::Detail::TraitPathReader reader(path);
            while (current && reader.Next())
            {
                if (reader.IsTraitStep())
                {
                    current = Por::Util::FindUniqueTrait(*current, reader.GetStepName());
                    continue;
                }
                if (Por::Util::IsArray(*current))
                    return true;
                if (!Por::Util::IsComposite(*current))
                    return false;
                const Por::View::Property* property = Por::Util::FindProperty(*current, reader.GetStepName());
                current = property ? &property->GetUnit() : nullptr;
            }
            return false;
        }

        boost::shared_ptr<Por::Construction::Unit> SharedCopy(
            const Por::View::Unit& unit, Por::Construction::UnitFactory& factory)
        {
            return boost::shared_ptr<Por::Construction::Unit>(Por::Util::CopyUnit(unit, factory).release());
        }
    }

    bool ExtensionRequest::IsValidParent(const Por::View::Unit& object) const
    {
        if (!references)
            return true;
        for (const ExtensionReference& reference : *references)
            if (!config->IsValidParent(object, reference))
                return false;
        return true;
    }

    boost::shared_ptr<ChildHolder> ExtensionRequest::MakeChildHolder(
        const boost::shared_ptr<Por::Construction::Unit>& parent) const
    {
        return config->MakeChildHolder(options, parent, references);
    }

    BaseExtensionConfig::BaseExtensionConfig(
        const Por::PropertyName& traitName, PostOffice& postOffice, Por::Construction::UnitFactory& factory)
        : m_traitName(traitName), m_postOffice(postOffice), m_factory(factory)
    {
    }

    bool BaseExtensionConfig::IsValidParent(const Por::View::Unit&, const ExtensionReference&) const { return true; }

    const Por::View::Unit& BaseExtensionConfig::GetReferencedUnit(
        const boost::shared_ptr<const Por::View::Unit>& selection, const Common::WString& path)
    {
        if (PassesArrayElement(path, *selection))
            throw MakeError(kElementStepTag, kFailureCode, Common::Msg::DmlExtensionsArrayElementPath, path);
        return Por::Util::GetUnitByTraitPath(path, *selection);
    }

    ResolveAttachConfig::ResolveAttachConfig(PostOffice& postOffice, Por::Construction::UnitFactory& factory)
        : BaseExtensionConfig("ResolveAttach", postOffice, factory)
    {
    }

    bool ResolveAttachConfig::IsStrict(const Por::View::Unit& referenceUnit)
    {
        const Por::View::Unit* resolveAttach = Por::Util::FindUniqueTrait(referenceUnit, "ResolveAttach");
        if (!resolveAttach)
            return true;
        const Por::View::Unit* strict = Por::Util::FindUniqueTrait(*resolveAttach, "Strict");
        if (!strict || Por::Util::GetValueTypeIndex(*strict) != Por::Kind::Bool)
            return true;
        return Por::Util::GetUnitValue<bool>(*strict);
    }

    boost::shared_ptr<ChildHolder> ResolveAttachConfig::MakeChildHolder(
        const boost::shared_ptr<const Por::View::Unit>& options,
        const boost::shared_ptr<Por::Construction::Unit>& parent,
        const boost::shared_ptr<const ExtensionReferences>& references) const
    {
        return Common::MakeShared<ResolveAttachChildHolder>(
            GetPostOffice(), options, parent, references ? *references : ExtensionReferences(), GetUnitFactory());
    }

    bool ResolveAttachConfig::IsValidParent(const Por::View::Unit& object, const ExtensionReference& reference) const
    {
        if (!IsStrict(*reference.unit))
            return true;
        return Por::Util::FindUnitByTraitPath(reference.path, object) != nullptr;
    }

    boost::shared_ptr<Por::Construction::Unit> ResolveAttachConfig::MakeReferenceUnit(
        const boost::shared_ptr<const Por::View::Unit>& selection, const Common::WString& path,
        Por::Construction::UnitFactory& factory) const
    {
        return SharedCopy(GetReferencedUnit(selection, path), factory);
    }

    CounterExtensionConfig::CounterExtensionConfig(PostOffice& postOffice, Por::Construction::UnitFactory& factory)
        : BaseExtensionConfig("Count", postOffice, factory)
    {
    }

    boost::shared_ptr<ChildHolder> CounterExtensionConfig::MakeChildHolder(
        const boost::shared_ptr<const Por::View::Unit>& options,
        const boost::shared_ptr<Por::Construction::Unit>& parent,
        const boost::shared_ptr<const ExtensionReferences>& references) const
    {
        return Common::MakeShared<CounterChildHolder>(
            GetPostOffice(), options, parent, references ? *references : ExtensionReferences(), GetUnitFactory());
    }

    boost::shared_ptr<Por::Construction::Unit> CounterExtensionConfig::MakeReferenceUnit(
        const boost::shared_ptr<const Por::View::Unit>& selection, const Common::WString& path,
        Por::Construction::UnitFactory& factory) const
    {
        return SharedCopy(Por::Util::GetUniqueTrait(GetReferencedUnit(selection, path), "Count"), factory);
    }
}
