/*
 * Produces units in which the value at a trait path, or the traits of a given name, are replaced.
 * ReplaceUnitAtTraitPath edits in place where it can and otherwise rebuilds parents from the
 * path's end upwards; PutUnitAtTraitPath replays the path as builder events on a copy;
 * CopyWithReplacedTrait filters a walk of the unit. The first two take the root by reference and,
 * on success, leave the caller's pointer null and hand back the new tree.
 */
#include "por/TraitPathRewriting.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "por/TraitPaths.h"
#include "por/UnitBuilder.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/UnitWalkers.h"
#include "por/ops/UnitEquality.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            const std::uint64_t kEmptyRootTag = 0x2F64C1A85E09B3D1ULL;

            // Leaves out a trait only when both its name and its value agree, so other traits of
            // the same name are kept.
            class ExcludingTraitCopy : public ItemProcessor<const View::Trait>
            {
            public:
                ExcludingTraitCopy(const PropertyName& name, const View::Unit& excludedValue,
                    Construction::Unit& target, Construction::UnitFactory& factory)
                    : m_name(name), m_excludedValue(excludedValue), m_target(target), m_factory(factory)
                {
                }

                bool Process(const View::Trait& trait) override
                {
                    if (trait.GetName() != m_name || !UnitsEqual(trait.GetValue(), m_excludedValue))
                        AddTraitCopy(m_target, trait.GetName(), trait.GetValue(), m_factory);
                    // False keeps the enumeration going, so that the remaining traits are copied
                    // too.
                    return false;
                }

            private:
                const PropertyName& m_name;
                const View::Unit& m_excludedValue;
                Construction::Unit& m_target;
                Construction::UnitFactory& m_factory;
            };

            // Sends the builder events of the steps of a path and closes them.
            class ConstructorHolder : private Common::NonCopyable
            {
            public:
                explicit ConstructorHolder(const UnitBuilderPtr& builder) : m_builder(builder), m_stepCount(0) {}

                ConstructorHolder& Step(const PropertyName& name, bool traitStep)
                {
                    if (traitStep)
                        m_builder->Trait(name);
                    else
                    {
                        // A property step sends two events but counts as one step, and EndSteps
                        // sends one End for it, as for a trait step.
                        m_builder->Composite();
                        m_builder->Property(name);
                    }
                    ++m_stepCount;
                    return *this;
                }

                void EndSteps()
                {
                    for (; m_stepCount > 0; --m_stepCount)
                        m_builder->End();
                }

            private:
                UnitBuilderPtr m_builder;
                std::uint32_t m_stepCount;
            };

            // Drops the value walks of traits of the old name and walks a
            // trait of the new name with the replacement in their place.
            class TraitReplacer : public Detail::UnitWalkerRefAdaptor<TraitReplacer>
            {
            public:
                TraitReplacer(UnitWalker& inner, const PropertyName& oldName, const PropertyName& newName,
                    const View::Unit& replacement)
                    : Detail::UnitWalkerRefAdaptor<TraitReplacer>(*this),
                      m_inner(inner),
                      m_oldName(oldName),
                      m_newName(newName),
                      m_replacement(replacement),
                      m_skipping(false),
                      m_skipDepth(0)
                {
                }

                void BeginUnit()
                {
                    // While skipping, the depth counts the open units of the dropped value. A
                    // value with one nested unit runs through 1, 2, 1, 0, and the EndUnit that
                    // reaches 0 is swallowed as well, because the replacement's walk has already
                    // sent its own.
                    if (m_skipping)
                        ++m_skipDepth;
                    else
                        m_inner.BeginUnit();
                }

                void EndUnit()
                {
                    if (!m_skipping)
                        m_inner.EndUnit();
                    else if (--m_skipDepth == 0)
                        m_skipping = false;
                }

                void Trait(const PropertyName& name)
                {
                    if (m_skipping)
                        return;
                    if (name != m_oldName)
                    {
                        m_inner.Trait(name);
                        return;
                    }
                    // The old value's events arrive only after this method returns, so skipping is
                    // armed here with depth 0 and the value's BeginUnit makes it 1.
                    m_skipping = true;
                    m_skipDepth = 0;
                    m_inner.Trait(m_newName);
                    WalkValueFirstGuide guide;
                    // The replacement goes straight to m_inner and not through this object, which
                    // is now skipping and would drop it. Traits of the old name inside the
                    // replacement therefore stay as they are.
                    WalkHierarchy(m_replacement, guide, m_inner);
                }

                void Property(const PropertyName& name)
                {
                    if (!m_skipping)
                        m_inner.Property(name);
                }

                void Nil()
                {
                    if (!m_skipping)
                        m_inner.Nil();
                }

                template <class T>
                void Value(const T& value)
                {
                    if (!m_skipping)
                        m_inner.Value(value);
                }

                void Array()
                {
                    if (!m_skipping)
                        m_inner.Array();
                }

                void Composite()
                {
                    if (!m_skipping)
                        m_inner.Composite();
                }

            private:
                UnitWalker& m_inner;
                const PropertyName& m_oldName;
                const PropertyName& m_newName;
                const View::Unit& m_replacement;
                bool m_skipping;
                std::uint32_t m_skipDepth;
            };
        }

        // Works from the end of the path towards the root. Each call either finishes in place or
        // rebuilds the parent and calls itself with a path one step shorter, down to the empty
        // path, where the copy becomes the new root. oldValue matters only for a trait step, to
        // tell which of several traits of one name to replace.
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
            // Cuts the last step off parentPath, returns its name and reports through traitStep
            // whether it named a trait.
            const PropertyName name = SplitLastTraitPathStep(parentPath, &traitStep);
            Construction::Unit* writableParent = FindUnitByTraitPath(parentPath, *root);
            if (writableParent && !traitStep)
            {
                std::auto_ptr<Construction::Unit> copy = CopyUnit(newValue, factory);
                AddProperty(*writableParent, name, copy, factory);
                // Returning the auto_ptr reference moves ownership out of it, so the caller's root
                // is null afterwards.
                return root;
            }
            // A trait's value, and what lies inside it, cannot be changed in
            // place: the parent is rebuilt and replaced one level up.
            const View::Unit& parent = writableParent
                ? *writableParent
                : GetUnitByTraitPath(parentPath, static_cast<const View::Unit&>(*root));
            std::auto_ptr<Construction::Unit> newParent;
            if (traitStep)
            {
                // With traits T = 1 and T = 2, replacing 1 by 3 drops the first, keeps T = 2 and
                // adds T = 3. If no trait has the old value, the new one is simply added.
                newParent = CopyUnitExcludingTrait(parent, name, oldValue, factory);
                AddTraitCopy(*newParent, name, newValue, factory);
            }
            else
            {
                newParent = CopyUnit(parent, factory);
                std::auto_ptr<Construction::Unit> copy = CopyUnit(newValue, factory);
                AddProperty(*newParent, name, copy, factory);
            }
            // The old parent serves as oldValue, so that if it is itself a trait's value, the next
            // call finds the trait to drop. It still lives in the untouched root, and newParent
            // lives until the call returns, by which time it has been copied.
            return ReplaceUnitAtTraitPath(parentPath, root, parent, *newParent, factory);
        }

        std::auto_ptr<Construction::Unit> PutUnitAtTraitPath(const Common::WString& path,
            std::auto_ptr<Construction::Unit>& root, const View::Unit& value, Construction::UnitFactory& factory)
        {
            // An array root would take the steps as one new element and never
            // close, losing the root.
            if (root.get() && IsArray(*root))
                ThrowTypeMismatch(Kind::Composite, Kind::Array);
            // The events go to a copy, so that a refusal halfway leaves the
            // root whole and the value, which may live in the root, unchanged
            // while it is read.
            std::auto_ptr<Construction::Unit> work;
            if (root.get())
                work = CopyUnit(*root, factory);
            // Without a root the builder starts from nothing and the steps create the whole path.
            const UnitBuilderPtr builder = work.get() ? CreateUnitBuilder(work, factory) : CreateUnitBuilder(factory);
            ConstructorHolder steps(builder);
            Detail::TraitPathReader reader(path);
            while (reader.Next())
                steps.Step(reader.GetStepName(), reader.IsTraitStep());
            BuildUnit(builder, value);
            // The opened steps are closed before the result is taken, one End for each.
            steps.EndSteps();
            std::auto_ptr<Construction::Unit> result = builder->Result();
            // Waits until the result exists: an exception earlier leaves the caller's root as it
            // was, and the value may have been read from it up to here.
            root.reset();
            return result;
        }

        // Events run from the walk of the unit through the replacer and the building walker into
        // the accumulator, which owns the new tree until Result. The unit itself is only read.
        std::auto_ptr<Construction::Unit> CopyWithReplacedTrait(const View::Unit& unit, const PropertyName& oldName,
            const PropertyName& newName, const View::Unit& replacement, Construction::UnitFactory& factory)
        {
            UnitAccumulator accumulator(factory);
            UnitBuildingWalker building(accumulator);
            TraitReplacer replacer(building, oldName, newName, replacement);
            WalkValueFirstGuide guide;
            WalkHierarchy(unit, guide, replacer);
            return accumulator.Result();
        }

        std::auto_ptr<Construction::Unit> CopyUnitExcludingTrait(const View::Unit& unit, const PropertyName& name,
            const View::Unit& excludedValue, Construction::UnitFactory& factory)
        {
            // Starts from the value without its traits; the enumeration then adds back those that
            // are not excluded.
            std::auto_ptr<Construction::Unit> copy = CopyUnitValue(unit, factory);
            ExcludingTraitCopy traits(name, excludedValue, *copy, factory);
            unit.GetTraits().Enumerate(traits);
            return copy;
        }
    }
}
