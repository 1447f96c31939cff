/*
 * Keeps a parent object together with the values that extend it, and tells a subscription reader
 * how the composed whole changes. Each reference with a usable pattern gets a branch;
 * ComposeResult copies the parent and puts every branch's value at its reference's path. Update
 * and Stop change the parent under m_lock and then give the branches new patterns, while DeliverTo
 * compares the cached result with a fresh one. The derived classes differ in how they make
 * patterns and put values in place.
 */
#include "dml/triggers/ChildHolder.h"

#include "common/MessageCatalogue.h"
#include "common/Trace.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "por/TraitPathRewriting.h"
#include "por/TraitPaths.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitDiff.h"
#include "por/ops/UnitEquality.h"
#include "por/ops/UnitMerge.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kMakePatternTag = 0x5C3E2A91D04B7F62ULL;

        typedef Common::MutexLock Lock;

        // Takes the unit over as its only owner and makes it read only for those who share it.
        boost::shared_ptr<const Por::View::Unit> Share(std::auto_ptr<Por::Construction::Unit> unit)
        {
            return boost::shared_ptr<const Por::View::Unit>(unit.release());
        }

        // The resolved object in place of the property that the path ends in.
        std::auto_ptr<Por::Construction::Unit> Attach(const Common::WString& path,
            std::auto_ptr<Por::Construction::Unit>& result, const Por::View::Unit& value,
            Por::Construction::UnitFactory& factory)
        {
            // Starts as the full path and is cut back to the unit that holds the property; the
            // step cut off becomes the name.
            Common::WString above = path;
            const Por::PropertyName name = Por::Util::SplitLastTraitPathStep(above);
            Por::Construction::Unit& target = Por::Util::GetUnitByTraitPath(above, *result);
            // The old value goes first, so that the unit does not get two properties of one name.
            Por::Util::DeleteProperty(target, name);
            // AddProperty is given an owning pointer, whereas the value is only lent by the
            // caller; hence the copy.
            std::auto_ptr<Por::Construction::Unit> attached = Por::Util::CopyUnit(value, factory);
            Por::Util::AddProperty(target, name, attached, factory);
            return result;
        }
    }

    // The holder starts as changed, so the first DeliverTo composes a result even if no update has
    // come. m_keyObject points to the key inside the parent but shares ownership of the whole
    // parent, so the key can still be reported after Stop has reset m_parent.
    ChildHolder::ChildHolder(PostOffice& postOffice, const boost::shared_ptr<const Por::View::Unit>& options,
        const boost::shared_ptr<Por::Construction::Unit>& parent, Por::Construction::UnitFactory& factory)
        : m_factory(factory),
          m_postOffice(postOffice),
          m_options(options),
          m_changed(true),
          m_parent(parent),
          m_keyObject(parent, &Dml::GetKeyObject(*parent))
    {
    }

    ChildHolder::~ChildHolder() {}

    // Turns a Common::Error into a debug trace and a null pattern. One bad reference then affects
    // its own branch and does not stop the work on the others.
    boost::shared_ptr<const Por::View::Unit> ChildHolder::MakePatternSafe(const ExtensionReference& reference)
    {
        try
        {
            return MakePattern(reference);
        }
        catch (const Common::Error& cause)
        {
            Common::Error error = MakeError(kMakePatternTag, kFailureCode, Common::Msg::DmlExtensionsMakePatternFailed);
            error.SetSubError(cause);
            Common::TraceError(Common::kTraceDebug, error);
        }
        return boost::shared_ptr<const Por::View::Unit>();
    }

    void ChildHolder::AddBranch(const ExtensionReference& reference, BranchFactory makeBranch)
    {
        const boost::shared_ptr<const Por::View::Unit> pattern = MakePatternSafe(reference);
        // Without a pattern the reference gets no branch, and none is added later, since Update
        // goes only through existing branches. ComposeResult then leaves that path as the parent
        // has it.
        if (pattern)
            m_branches.push_back(makeBranch(m_postOffice, m_options, reference, pattern, m_factory));
    }

    // Called from the constructors of the derived classes because it leads to the virtual
    // MakePattern; from the base constructor the derived version would not be reached.
    void ChildHolder::AddBranches(const ExtensionReferences& references, BranchFactory makeBranch)
    {
        for (const ExtensionReference& reference : references)
            AddBranch(reference, makeBranch);
    }

    boost::shared_ptr<const Por::View::Unit> ChildHolder::ComposeResult(PutValue put)
    {
        std::auto_ptr<Por::Construction::Unit> result = StartResult();
        if (!result.get())
            return boost::shared_ptr<const Por::View::Unit>();
        for (const boost::shared_ptr<ExtensionBranchHolder>& branch : m_branches)
        {
            const boost::shared_ptr<const Por::View::Unit> value = branch->TakeResult();
            // All or nothing, so that no partly extended object goes out. If the second of three
            // branches has no value, the copy with the first value is dropped and the third branch
            // is not asked.
            if (!value)
                return boost::shared_ptr<const Por::View::Unit>();
            // The put function takes the tree over and hands it back, so each value is added to
            // the outcome of the previous ones.
            result = put(branch->GetReference().path, result, *value, m_factory);
        }
        return Share(result);
    }

    // The shared pointer lets callers read the parent after the lock is gone. Update puts a new
    // unit in its place and does not edit the old one.
    boost::shared_ptr<const Por::View::Unit> ChildHolder::GetParent() const
    {
        Lock lock(m_lock);
        return m_parent;
    }

    std::auto_ptr<Por::Construction::Unit> ChildHolder::StartResult()
    {
        boost::shared_ptr<const Por::View::Unit> parent;
        {
            Lock lock(m_lock);
            // Cleared in the same locked step that picks the parent: a later update sets it again
            // and leads to another delivery instead of being lost.
            m_changed = false;
            parent = m_parent;
        }
        if (!parent)
            return std::auto_ptr<Por::Construction::Unit>();
        return Por::Util::CopyUnit(*parent, m_factory);
    }

    bool ChildHolder::HasChanges() const
    {
        {
            Lock lock(m_lock);
            if (m_changed)
                return true;
        }
        for (const boost::shared_ptr<ExtensionBranchHolder>& branch : m_branches)
            if (branch->IsChanged())
                return true;
        return false;
    }

    boost::shared_ptr<const Por::View::Unit> ChildHolder::GetResult()
    {
        const boost::shared_ptr<const Por::View::Unit> result = MakeResult();
        Lock lock(m_lock);
        // A null result is stored too, so that a result composed later is reported as an
        // appearance.
        m_cachedResult = result;
        return result;
    }

    void ChildHolder::Update(const Por::View::Unit& diff)
    {
        bool parentChanged = false;
        {
            Lock lock(m_lock);
            // Changes after the parent has left have nothing to apply to.
            if (!m_parent)
                return;
            const boost::shared_ptr<const Por::View::Unit> updated =
                Share(Por::Util::ApplyDiff(*m_parent, diff, m_factory));
            // A diff that sets a property to the value it already has gives an equal unit; the
            // branches then keep their patterns.
            parentChanged = !Por::Util::UnitsEqual(*m_parent, *updated);
            m_parent = updated;
            // An empty diff must not hide a change not yet delivered.
            m_changed = m_changed || parentChanged;
        }
        if (!parentChanged)
            return;
        // The patterns are derived from the parent and have to follow it. A reference whose
        // pattern can no longer be made gives its branch a null one, as Stop does.
        for (const boost::shared_ptr<ExtensionBranchHolder>& branch : m_branches)
            branch->SetPattern(MakePatternSafe(branch->GetReference()));
    }

    void ChildHolder::Stop()
    {
        {
            Lock lock(m_lock);
            // From here on Update returns early and MakePattern gives null. The cached result
            // stays, because DeliverTo still needs it to know that a disappearance has to be
            // reported.
            m_parent.reset();
        }
        for (const boost::shared_ptr<ExtensionBranchHolder>& branch : m_branches)
            branch->SetPattern(boost::shared_ptr<const Por::View::Unit>());
    }

    void ChildHolder::DeliverTo(SubscriptionReader& reader)
    {
        // These locals carry the decision out of the locked block, so the reader is called after
        // that block's lock has been released.
        bool disappeared = false;
        boost::shared_ptr<const Por::View::Unit> before;
        boost::shared_ptr<const Por::View::Unit> after;
        {
            Lock lock(m_lock);
            if (!m_parent)
            {
                // No cached result means that there is nothing to take back: either none was
                // composed or the disappearance has been told already.
                if (!m_cachedResult)
                    return;
                // Told once: the client has now seen it go.
                m_cachedResult.reset();
                disappeared = true;
            }
            else
            {
                if (!HasChanges())
                    return;
                // Must be read before GetResult, which overwrites m_cachedResult; the other way
                // round both images would be the same and no change would be seen.
                before = m_cachedResult;
                after = GetResult();
            }
        }
        if (disappeared)
            reader.Disappeared(*m_keyObject);
        else
            DeliverTransition(reader, before, after, m_factory);
    }

    void ChildHolder::Run(Async::ActionHive::Hive& hive)
    {
        for (const boost::shared_ptr<ExtensionBranchHolder>& branch : m_branches)
            branch->RunWith(hive);
    }

    ResolveAttachChildHolder::ResolveAttachChildHolder(PostOffice& postOffice,
        const boost::shared_ptr<const Por::View::Unit>& options,
        const boost::shared_ptr<Por::Construction::Unit>& parent, const ExtensionReferences& references,
        Por::Construction::UnitFactory& factory)
        : ChildHolder(postOffice, options, parent, factory)
    {
        AddBranches(references, &ChildBranchResolverHolder::Create);
    }

    boost::shared_ptr<const Por::View::Unit> ResolveAttachChildHolder::MakeResult() { return ComposeResult(&Attach); }

    boost::shared_ptr<const Por::View::Unit> ResolveAttachChildHolder::MakePattern(const ExtensionReference& reference)
    {
        const boost::shared_ptr<const Por::View::Unit> parent = GetParent();
        if (!parent)
            return boost::shared_ptr<const Por::View::Unit>();
        const Por::View::Unit* key = Por::Util::FindUnitByTraitPath(reference.path, *parent);
        // The path may lead to nothing or to a unit without a key; there is then no object to look
        // for.
        if (!key || !FindKeyTrait(*key))
            return boost::shared_ptr<const Por::View::Unit>();
        // The parent names the other object by a foreign key, while that object carries the same
        // key as its primary key, so the key is converted before it can serve as a pattern.
        return Share(Por::Util::CopyUnit(ReplaceForeignKeyWithPrimaryKey(*key), m_factory));
    }

    CounterChildHolder::CounterChildHolder(PostOffice& postOffice,
        const boost::shared_ptr<const Por::View::Unit>& options,
        const boost::shared_ptr<Por::Construction::Unit>& parent, const ExtensionReferences& references,
        Por::Construction::UnitFactory& factory)
        : ChildHolder(postOffice, options, parent, factory)
    {
        AddBranches(references, &ChildBranchCounterHolder::Create);
    }

    boost::shared_ptr<const Por::View::Unit> CounterChildHolder::MakeResult()
    {
        return ComposeResult(&Por::Util::PutUnitAtTraitPath);
    }

    boost::shared_ptr<const Por::View::Unit> CounterChildHolder::MakePattern(const ExtensionReference& reference)
    {
        const boost::shared_ptr<const Por::View::Unit> parent = GetParent();
        if (!parent)
            return boost::shared_ptr<const Por::View::Unit>();
        // The opposite direction to ResolveAttachChildHolder: other objects refer to the parent
        // here, so its primary key is converted to the foreign key they hold and takes the
        // placeholder's position in the reference's unit.
        const Por::View::ReplaceTraitUnit foreignKey = ReplacePrimaryKeyWithForeignKey(Dml::GetKeyObject(*parent));
        return Share(Por::Util::CopyWithReplacedTrait(
            *reference.unit, "ObjectIDPlaceholder", "EqualValue", foreignKey, m_factory));
    }

    void DeliverTransition(SubscriptionReader& reader, const boost::shared_ptr<const Por::View::Unit>& before,
        const boost::shared_ptr<const Por::View::Unit>& after, Por::Construction::UnitFactory& factory)
    {
        // With no image on either side the reader hears nothing.
        if (!before)
        {
            if (after)
                reader.Appeared(*after);
            return;
        }
        const Por::View::Unit& keyBefore = Dml::GetKeyObject(*before);
        if (!after)
        {
            reader.Disappeared(keyBefore);
            return;
        }
        if (Por::Util::UnitsEqual(*before, *after))
            return;
        // Changed is told against a single key. If the key itself differs, say 7 before and 8
        // after, the reader hears that 7 has disappeared and then that 8 has appeared.
        if (Por::Util::UnitsEqual(keyBefore, Dml::GetKeyObject(*after)))
        {
            const std::auto_ptr<Por::Construction::Unit> diff = Por::Util::MakePackedDiff(*before, *after, factory);
            reader.Changed(keyBefore, *diff);
            return;
        }
        reader.Disappeared(keyBefore);
        reader.Appeared(*after);
    }
}
