#pragma once

#include "async/ActionHive.h"
#include "common/Mutex.h"
#include "dml/post/PostOffice.h"
#include "dml/triggers/ExtensionBranch.h"
#include "dml/triggers/ExtensionConfig.h"

#include <boost/shared_ptr.hpp>

#include <vector>

// The extension state of one parent object: its copy, its key object and one
// branch per reference whose child selection could be made from it.
namespace Dml
{
    typedef std::vector<boost::shared_ptr<ExtensionBranchHolder>> ExtensionBranches;

    // Not deleted through this class: always held by a shared handle made
    // for the kind.
    class ChildHolder
    {
    public:
        ChildHolder(const ChildHolder&) = delete;
        ChildHolder& operator=(const ChildHolder&) = delete;

        // The parent with the branch values put in; null when it is not to
        // be reported (a strict reference unresolved, or stopped).
        virtual boost::shared_ptr<const Por::View::Unit> MakeResult() = 0;
        // The child selection of the reference for the current parent; null
        // for none.
        virtual boost::shared_ptr<const Por::View::Unit> MakePattern(const ExtensionReference& reference) = 0;

        // MakePattern with a failure traced (level 1) and taken as none.
        boost::shared_ptr<const Por::View::Unit> MakePatternSafe(const ExtensionReference& reference);
        bool HasChanges() const;
        // MakeResult, kept as the last result handed out.
        boost::shared_ptr<const Por::View::Unit> GetResult();
        // The parent changed by the packed diff.
        void Update(const Por::View::Unit& diff);
        // The parent left the view.
        void Stop();
        // The change of the result since the last delivery.
        void DeliverTo(SubscriptionReader& reader);
        void Run(Async::ActionHive::Hive& hive);

        const ExtensionBranches& GetBranches() const { return m_branches; }
        const Por::View::Unit* GetKeyObject() const { return m_keyObject.get(); }

    protected:
        // Throws 0xFC000A for a parent without key object.
        ChildHolder(PostOffice& postOffice, const boost::shared_ptr<const Por::View::Unit>& options,
            const boost::shared_ptr<Por::Construction::Unit>& parent, Por::Construction::UnitFactory& factory);
        ~ChildHolder();

        typedef boost::shared_ptr<ExtensionBranchHolder> (*BranchFactory)(PostOffice& postOffice,
            const boost::shared_ptr<const Por::View::Unit>& options, const ExtensionReference& reference,
            const boost::shared_ptr<const Por::View::Unit>& pattern, Por::Construction::UnitFactory& factory);

        // Puts one branch value into the result at the reference path and
        // returns the result.
        typedef std::auto_ptr<Por::Construction::Unit> (*PutValue)(const Common::WString& path,
            std::auto_ptr<Por::Construction::Unit>& result, const Por::View::Unit& value,
            Por::Construction::UnitFactory& factory);

        // A branch for the reference when it gives a pattern.
        void AddBranch(const ExtensionReference& reference, BranchFactory makeBranch);
        void AddBranches(const ExtensionReferences& references, BranchFactory makeBranch);
        // A copy of the parent with every branch value put in; null at the
        // first branch without value, or once stopped.
        boost::shared_ptr<const Por::View::Unit> ComposeResult(PutValue put);
        // Null once stopped.
        boost::shared_ptr<const Por::View::Unit> GetParent() const;
        Por::Construction::UnitFactory& m_factory;

    private:
        // A copy of the parent to put the values into; clears the changed
        // flag. Null once stopped.
        std::auto_ptr<Por::Construction::Unit> StartResult();

        PostOffice& m_postOffice;
        mutable Common::Mutex m_lock;
        boost::shared_ptr<const Por::View::Unit> m_options;
        bool m_changed;
        boost::shared_ptr<const Por::View::Unit> m_parent;
        // Shares the parent copy it lies in.
        boost::shared_ptr<const Por::View::Unit> m_keyObject;
        boost::shared_ptr<const Por::View::Unit> m_cachedResult;
        ExtensionBranches m_branches;
    };

    class ResolveAttachChildHolder final : public ChildHolder
    {
    public:
        ResolveAttachChildHolder(PostOffice& postOffice, const boost::shared_ptr<const Por::View::Unit>& options,
            const boost::shared_ptr<Por::Construction::Unit>& parent, const ExtensionReferences& references,
            Por::Construction::UnitFactory& factory);

        // Each resolved object in place of its reference.
        boost::shared_ptr<const Por::View::Unit> MakeResult() override;
        // The parent's key unit at the path, as a primary key.
        boost::shared_ptr<const Por::View::Unit> MakePattern(const ExtensionReference& reference) override;
    };

    class CounterChildHolder final : public ChildHolder
    {
    public:
        CounterChildHolder(PostOffice& postOffice, const boost::shared_ptr<const Por::View::Unit>& options,
            const boost::shared_ptr<Por::Construction::Unit>& parent, const ExtensionReferences& references,
            Por::Construction::UnitFactory& factory);

        // Each count, unsigned 64-bit, at its path.
        boost::shared_ptr<const Por::View::Unit> MakeResult() override;
        // The counting selection with "ObjectIDPlaceholder" become
        // "EqualValue" of the parent's key object as a foreign key.
        boost::shared_ptr<const Por::View::Unit> MakePattern(const ExtensionReference& reference) override;
    };

    // The calls that turn one result into the next: none to a result is an
    // appearance, a result to none a disappearance, a changed result with
    // the same key object a change, with another key both.
    void DeliverTransition(SubscriptionReader& reader, const boost::shared_ptr<const Por::View::Unit>& before,
        const boost::shared_ptr<const Por::View::Unit>& after, Por::Construction::UnitFactory& factory);
}
