#pragma once

#include "common/NonCopyable.h"
#include "common/Types.h"
#include "dml/post/PostOffice.h"
#include "por/PropertyName.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <vector>

// Extension traits in a selection ask for more than the stored objects: at
// the unit carrying "ResolveAttach" the object that a key there names is
// attached, at the unit carrying "Count" the number of objects matching the
// trait's selection for that object is put.
namespace Dml
{
    class ChildHolder;

    // One extension trait of a selection.
    struct ExtensionReference
    {
        ExtensionReference() {}
        ExtensionReference(const Common::WString& path_, const boost::shared_ptr<Por::Construction::Unit>& unit_)
            : path(path_), unit(unit_)
        {
        }

        Common::WString path;
        // ResolveAttach: the selection's unit at the path with its traits;
        // Count: the counting selection. Never changed once made.
        boost::shared_ptr<Por::Construction::Unit> unit;
    };

    typedef std::vector<ExtensionReference> ExtensionReferences;

    class ExtensionConfig;

    // The extension part of one request.
    struct ExtensionRequest
    {
        ExtensionRequest() {}
        ExtensionRequest(const boost::shared_ptr<const ExtensionConfig>& config_,
            const boost::shared_ptr<const Por::View::Unit>& options_,
            const boost::shared_ptr<const ExtensionReferences>& references_)
            : config(config_), options(options_), references(references_)
        {
        }

        // No reference refuses the object.
        bool IsValidParent(const Por::View::Unit& object) const;
        boost::shared_ptr<ChildHolder> MakeChildHolder(const boost::shared_ptr<Por::Construction::Unit>& parent) const;

        boost::shared_ptr<const ExtensionConfig> config;
        // May be empty; every child request carries it too.
        boost::shared_ptr<const Por::View::Unit> options;
        // In the order the trait paths were enumerated.
        boost::shared_ptr<const ExtensionReferences> references;
    };

    class ChildHolderFactory : private Common::NonCopyable
    {
    public:
        // The holder of one parent, with one branch per reference that gives
        // a child selection. Throws 0xFC000A for a parent without key object.
        virtual boost::shared_ptr<ChildHolder> MakeChildHolder(const boost::shared_ptr<const Por::View::Unit>& options,
            const boost::shared_ptr<Por::Construction::Unit>& parent,
            const boost::shared_ptr<const ExtensionReferences>& references) const = 0;
    };

    // One kind of extension. Immutable; the post office and the factory must
    // outlive every configuration and all that is made from it.
    class ExtensionConfig : public ChildHolderFactory
    {
    public:
        virtual Por::Construction::UnitFactory& GetUnitFactory() const = 0;
        // Where child requests go.
        virtual PostOffice& GetPostOffice() const = 0;
        virtual bool IsValidParent(const Por::View::Unit& object, const ExtensionReference& reference) const = 0;
        virtual Por::PropertyName GetTraitName() const = 0;
        // The reference unit of the trait at the path of the selection. A
        // path through an array element is refused with 0xFC0001: where the
        // result would go inside an array is not defined.
        virtual boost::shared_ptr<Por::Construction::Unit> MakeReferenceUnit(
            const boost::shared_ptr<const Por::View::Unit>& selection, const Common::WString& path,
            Por::Construction::UnitFactory& factory) const = 0;
    };

    class BaseExtensionConfig : public ExtensionConfig
    {
    public:
        Por::Construction::UnitFactory& GetUnitFactory() const override { return m_factory; }
        PostOffice& GetPostOffice() const override { return m_postOffice; }
        bool IsValidParent(const Por::View::Unit& object, const ExtensionReference& reference) const override;
        Por::PropertyName GetTraitName() const override { return m_traitName; }

    protected:
        BaseExtensionConfig(
            const Por::PropertyName& traitName, PostOffice& postOffice, Por::Construction::UnitFactory& factory);

        // The selection's unit at the path; 0xFA001B when there is none.
        static const Por::View::Unit& GetReferencedUnit(
            const boost::shared_ptr<const Por::View::Unit>& selection, const Common::WString& path);

    private:
        Por::PropertyName m_traitName;
        PostOffice& m_postOffice;
        Por::Construction::UnitFactory& m_factory;
    };

    class ResolveAttachConfig : public BaseExtensionConfig
    {
    public:
        ResolveAttachConfig(PostOffice& postOffice, Por::Construction::UnitFactory& factory);

        // By "Strict" on the value of the unit's "ResolveAttach": a bool
        // gives its value; absent or of another kind is strict.
        static bool IsStrict(const Por::View::Unit& referenceUnit);

        boost::shared_ptr<ChildHolder> MakeChildHolder(const boost::shared_ptr<const Por::View::Unit>& options,
            const boost::shared_ptr<Por::Construction::Unit>& parent,
            const boost::shared_ptr<const ExtensionReferences>& references) const override;
        // Strict: the object has a unit at the path, whatever its traits.
        bool IsValidParent(const Por::View::Unit& object, const ExtensionReference& reference) const override;
        // A copy of the unit at the path, traits included.
        boost::shared_ptr<Por::Construction::Unit> MakeReferenceUnit(
            const boost::shared_ptr<const Por::View::Unit>& selection, const Common::WString& path,
            Por::Construction::UnitFactory& factory) const override;
    };

    class CounterExtensionConfig : public BaseExtensionConfig
    {
    public:
        CounterExtensionConfig(PostOffice& postOffice, Por::Construction::UnitFactory& factory);

        boost::shared_ptr<ChildHolder> MakeChildHolder(const boost::shared_ptr<const Por::View::Unit>& options,
            const boost::shared_ptr<Por::Construction::Unit>& parent,
            const boost::shared_ptr<const ExtensionReferences>& references) const override;
        // A copy of the value of the unit's one "Count" (0xFA001D without).
        boost::shared_ptr<Por::Construction::Unit> MakeReferenceUnit(
            const boost::shared_ptr<const Por::View::Unit>& selection, const Common::WString& path,
            Por::Construction::UnitFactory& factory) const override;
    };
}
