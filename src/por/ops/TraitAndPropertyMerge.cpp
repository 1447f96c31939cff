/*
 * Applies the trait and property parts of a diff to a unit, writing into a new result and only
 * reading the two inputs. Traits and properties each take two passes: the first goes through the
 * existing members and copies, merges or drops them as the diff says, the second goes through the
 * diff and adds what is new. Changed values are handed to MergeByDiffKind. The property passes
 * depend on their order, because the second looks in the result for names the first has settled.
 * Contradictory or incomplete diffs end in a merge failure.
 */
#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "por/TypeMismatchVisitors.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ViewDecorators.h"
#include "por/ops/DiffFormat.h"
#include "por/ops/UnitEquality.h"
#include "por/ops/UnitMerge.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            // Assigning or copying one of these moves the ownership and leaves the source null, so
            // a result held by a processor below can be taken only once.
            typedef std::auto_ptr<Construction::Unit> UnitPtr;

            // Each tag belongs to one throw site. The error code and text are the same for all of
            // them, so the tag is what tells which rule a diff broke.
            const std::uint64_t kEntryAfterDirectDiffTag = 0x5C31E9A07B24D611ULL;
            const std::uint64_t kSecondDirectDiffTag = 0x5C31E9A07B24D612ULL;
            const std::uint64_t kNoPreviousValueTag = 0x5C31E9A07B24D613ULL;
            const std::uint64_t kNoNewValueTag = 0x5C31E9A07B24D614ULL;
            const std::uint64_t kBadAddedEntryTag = 0x5C31E9A07B24D615ULL;
            const std::uint64_t kPropertyAddedTwiceTag = 0x5C31E9A07B24D616ULL;

            [[noreturn]] void ThrowMergeFailed(std::uint64_t lineTag)
            {
                ThrowModuleError(lineTag, kMergeFailedCode, Common::Msg::PorMergeFailed);
            }

            // The unit as a view without its traits of that name would show it;
            // traits of that name deeper inside stay.
            UnitPtr CopyWithoutTrait(
                const View::Unit& unit, const PropertyName& name, Construction::UnitFactory& factory)
            {
                return CopyUnit(View::ExcludeTraitUnit(unit, name), factory);
            }

            // Decides whether a trait-change entry was made against the trait value at hand, by
            // comparing that value with the entry's previous value.
            class PreviousPropertyProcessor : public ItemProcessor<const View::Property>
            {
            public:
                explicit PreviousPropertyProcessor(const View::Unit& traitValue)
                    : m_traitValue(traitValue), m_matched(false)
                {
                }

                bool Process(const View::Property& previous) override
                {
                    // A previous value that bears "Added" stands for a trait that did not exist
                    // before, so it does not match even if the values compare equal.
                    // AddedTraitsCollector takes such entries in the second pass.
                    m_matched = UnitsEqual(m_traitValue, previous.GetUnit()) &&
                        !HasTrait(previous.GetUnit(), DiffNames::kAdded);
                    return true;
                }

                bool Matched() const { return m_matched; }

            private:
                const View::Unit& m_traitValue;
                bool m_matched;
            };

            // Works out the new value of a trait whose previous value has matched. A removal
            // leaves m_result null, so m_removed has to be checked before the result is used.
            class NewPropertyProcessor : public ItemProcessor<const View::Property>
            {
            public:
                NewPropertyProcessor(const View::Unit& traitValue, Construction::UnitFactory& factory)
                    : m_traitValue(traitValue), m_factory(factory), m_removed(false)
                {
                }

                bool Process(const View::Property& next) override
                {
                    if (HasTrait(next.GetUnit(), DiffNames::kRemoved))
                        m_removed = true;
                    else
                        m_result = MergeByDiffKind(m_traitValue, next.GetUnit(), m_factory, false);
                    return true;
                }

                const View::Unit& m_traitValue;
                Construction::UnitFactory& m_factory;
                bool m_removed;
                UnitPtr m_result;
            };

            // Reads one trait-change entry against one trait value of the unit.
            // Entries made against another value pass the trait over.
            class FullDiffMergeOrRemove : public View::CompositeVisitor
            {
            public:
                using View::CompositeVisitor::Visit;

                FullDiffMergeOrRemove(const View::Unit& traitValue, Construction::UnitFactory& factory)
                    : m_traitValue(traitValue), m_factory(factory), m_found(false), m_removed(false)
                {
                }

                void Visit(const View::CompositeValue& entry) override
                {
                    PreviousPropertyProcessor previous(m_traitValue);
                    // An entry without a previous value is malformed and fails the merge, whereas
                    // one with a different previous value merely leaves m_found false.
                    if (!entry.Find(DiffNames::kPreviousValue, previous))
                        ThrowMergeFailed(kNoPreviousValueTag);
                    if (!previous.Matched())
                        return;
                    // Set before the new value is read, because a removal also counts as found;
                    // otherwise the caller would copy the old trait into the result.
                    m_found = true;
                    NewPropertyProcessor next(m_traitValue, m_factory);
                    if (!entry.Find(DiffNames::kNewValue, next))
                        ThrowMergeFailed(kNoNewValueTag);
                    m_removed = next.m_removed;
                    m_result = next.m_result;
                }

                const View::Unit& m_traitValue;
                Construction::UnitFactory& m_factory;
                bool m_found;
                bool m_removed;
                UnitPtr m_result;
            };

            // Receives the diff's traits named like one trait of the unit.
            class DestinationTraitProcessor : public ItemProcessor<const View::Trait>
            {
            public:
                DestinationTraitProcessor(const View::Unit& traitValue, Construction::UnitFactory& factory)
                    : m_traitValue(traitValue), m_factory(factory), m_found(false), m_removed(false)
                {
                }

                bool Process(const View::Trait& candidate) override
                {
                    const View::Unit& value = candidate.GetValue();
                    if (HasTrait(value, DiffNames::kFullDiff))
                    {
                        // A matching entry ends the search, so m_found can only stem from a direct
                        // diff here. Mixing the two forms under one name is refused even when this
                        // entry was made against another value.
                        if (m_found)
                            ThrowMergeFailed(kEntryAfterDirectDiffTag);
                        FullDiffMergeOrRemove entry(m_traitValue, m_factory);
                        value.Accept(entry);
                        m_found = entry.m_found;
                        m_removed = entry.m_removed;
                        m_result = entry.m_result;
                        // A match ends the search, a miss lets the next trait of that name be
                        // tried. For a trait value of 1 and the entries 2 to 3 and 1 to 5, the
                        // first is passed over and the second decides.
                        return m_found;
                    }
                    // A direct trait diff; additions belong to the second pass.
                    if (HasTrait(value, DiffNames::kAdded))
                        return false;
                    // Two direct diffs of one trait would give two competing results, so the
                    // second is refused instead of overwriting the first.
                    if (m_found)
                        ThrowMergeFailed(kSecondDirectDiffTag);
                    m_found = true;
                    if (HasTrait(value, DiffNames::kRemoved))
                        m_removed = true;
                    else
                        m_result = MergeByDiffKind(m_traitValue, value, m_factory, false);
                    // The search goes on after a direct diff so that a further one, or an entry,
                    // under the same name is met and refused.
                    return false;
                }

                const View::Unit& m_traitValue;
                Construction::UnitFactory& m_factory;
                bool m_found;
                bool m_removed;
                UnitPtr m_result;
            };

            // First pass over the traits: takes each trait of the unit and copies it, replaces it
            // with its merged value or leaves it out.
            class SourceTraitMergeCopyRemove : public ItemProcessor<const View::Trait>
            {
            public:
                SourceTraitMergeCopyRemove(
                    const View::Traits& diffTraits, Construction::UnitFactory& factory, Construction::Unit& result)
                    : m_diffTraits(diffTraits), m_factory(factory), m_result(result)
                {
                }

                bool Process(const View::Trait& trait) override
                {
                    // Every trait gets its own processor. If the unit has several traits of one
                    // name, change entries pick theirs by value, while a direct diff is applied to
                    // each of them.
                    DestinationTraitProcessor destination(trait.GetValue(), m_factory);
                    m_diffTraits.Find(trait.GetName(), destination);
                    // The decision rests on m_found and not on the answer of Find: the diff may
                    // hold this name only as an addition or as entries against other values, and
                    // then the trait is kept unchanged.
                    if (!destination.m_found)
                    {
                        UnitPtr copy(CopyUnit(trait.GetValue(), m_factory));
                        AddTrait(m_result, trait.GetName(), copy, m_factory);
                    }
                    else if (!destination.m_removed)
                    {
                        AddTrait(m_result, trait.GetName(), destination.m_result, m_factory);
                    }
                    return false;
                }

            private:
                const View::Traits& m_diffTraits;
                Construction::UnitFactory& m_factory;
                Construction::Unit& m_result;
            };

            // Second pass over the traits: adds those the diff marks as new. It does not look for
            // a trait of the same name in the result, so an addition is made even beside one kept
            // by the first pass.
            class AddedTraitsCollector : public ItemProcessor<const View::Trait>
            {
            public:
                AddedTraitsCollector(Construction::UnitFactory& factory, Construction::Unit& result)
                    : m_factory(factory), m_result(result)
                {
                }

                bool Process(const View::Trait& candidate) override
                {
                    try
                    {
                        Collect(candidate);
                    }
                    catch (const Common::Error& error)
                    {
                        // Whatever Common::Error an unusable entry raises is reported as a merge
                        // failure, with the original error passed along as its cause. Other
                        // exceptions go through as they are.
                        throw MakeModuleError(kBadAddedEntryTag, kMergeFailedCode,
                            Common::GetMessageText(Common::Msg::PorMergeFailed), error);
                    }
                    return false;
                }

            private:
                void Collect(const View::Trait& candidate)
                {
                    const View::Unit& value = candidate.GetValue();
                    if (HasTrait(value, DiffNames::kFullDiff))
                    {
                        Detail::UnitValueCastVisitor<const View::CompositeValue, View::NullVisitor> cast;
                        value.Accept(cast);
                        // An entry has to be a composite, since its previous and new values are
                        // properties. The mismatch thrown here is turned into a merge failure by
                        // Process.
                        if (!cast.GetResult())
                            ThrowValueTypeMismatch();
                        const View::CompositeValue& entry = *cast.GetResult();
                        // Entries with a real previous value belong to the first pass. Taking
                        // their new value here as well would add a changed trait a second time.
                        if (PropertyHasTrait(entry, DiffNames::kPreviousValue, DiffNames::kAdded))
                        {
                            // There is no old value to merge with, so the new one is copied
                            // directly and not sent through MergeByDiffKind.
                            UnitPtr added(CopyUnit(GetProperty(entry, DiffNames::kNewValue).GetUnit(), m_factory));
                            AddTrait(m_result, candidate.GetName(), added, m_factory);
                        }
                    }
                    else if (HasTrait(value, DiffNames::kAdded))
                    {
                        // The marker describes the change and is no part of the value, so it must
                        // not reach the result.
                        UnitPtr added(CopyWithoutTrait(value, DiffNames::kAdded, m_factory));
                        AddTrait(m_result, candidate.GetName(), added, m_factory);
                    }
                }

                Construction::UnitFactory& m_factory;
                Construction::Unit& m_result;
            };

            // Receives the diff's property named like one base property.
            class ResolveDiffPropertyProcessor : public ItemProcessor<const View::Property>
            {
            public:
                ResolveDiffPropertyProcessor(const View::Unit& baseUnit, Construction::UnitFactory& factory)
                    : m_removed(false), m_baseUnit(baseUnit), m_factory(factory)
                {
                }

                bool Process(const View::Property& property) override
                {
                    const View::Unit& unit = property.GetUnit();
                    // The order of these tests sets the precedence: a removal wins over the other
                    // markers, and "AddOrUpdate" is accepted before "Added" is refused. A unit
                    // with none of the markers is taken as a nested diff of the base value.
                    if (HasTrait(unit, DiffNames::kRemoved))
                    {
                        m_removed = true;
                    }
                    else if (HasTrait(unit, DiffNames::kAddOrUpdate))
                    {
                        // The marker is taken off first so that MergeByDiffKind sees only the
                        // patch itself. The stripped copy has to live until that call returns.
                        UnitPtr patch(CopyWithoutTrait(unit, DiffNames::kAddOrUpdate, m_factory));
                        m_result = MergeByDiffKind(m_baseUnit, *patch, m_factory, false);
                    }
                    else if (HasTrait(unit, DiffNames::kAdded))
                    {
                        // This processor runs only for names the base has, so an addition here
                        // contradicts the base and is not treated as an update.
                        ThrowMergeFailed(kPropertyAddedTwiceTag);
                    }
                    else if (HasTrait(unit, DiffNames::kStateDeclaration))
                    {
                        // A state declaration replaces the base value as a whole; nothing of the
                        // base is merged into it.
                        m_result = CopyWithoutTrait(unit, DiffNames::kStateDeclaration, m_factory);
                    }
                    else
                    {
                        m_result = MergeByDiffKind(m_baseUnit, unit, m_factory, false);
                    }
                    return false;
                }

                bool m_removed;
                const View::Unit& m_baseUnit;
                Construction::UnitFactory& m_factory;
                UnitPtr m_result;
            };

            // First pass over the properties: goes through the base, so the kept properties are
            // added to the result in the order the base delivers them.
            class OriginalPropertyProcessor : public ItemProcessor<const View::Property>
            {
            public:
                OriginalPropertyProcessor(Construction::CompositeValue& result, const View::CompositeValue& diff,
                    Construction::UnitFactory& factory)
                    : m_result(result), m_diff(diff), m_factory(factory)
                {
                }

                bool Process(const View::Property& property) override
                {
                    ResolveDiffPropertyProcessor resolver(property.GetUnit(), m_factory);
                    // The diff does not mention this property, so the base value is carried over
                    // by copy.
                    if (!m_diff.Find(property.GetName(), resolver))
                    {
                        UnitPtr copy(CopyUnit(property.GetUnit(), m_factory));
                        AddProperty(m_result, property.GetName(), copy, m_factory);
                    }
                    else if (!resolver.m_removed)
                    {
                        // A removed property is simply not added. The check also keeps the null
                        // m_result of a removal away from AddProperty.
                        AddProperty(m_result, property.GetName(), resolver.m_result, m_factory);
                    }
                    return false;
                }

            private:
                Construction::CompositeValue& m_result;
                const View::CompositeValue& m_diff;
                Construction::UnitFactory& m_factory;
            };

            // Second pass over the properties: visits everything in the diff, including what the
            // first pass has dealt with, and picks out what the base lacked.
            class DiffAddedPropertyProcessor : public ItemProcessor<const View::Property>
            {
            public:
                DiffAddedPropertyProcessor(Construction::CompositeValue& result, Construction::UnitFactory& factory)
                    : m_result(result), m_factory(factory)
                {
                }

                bool Process(const View::Property& property) override
                {
                    const View::Unit& unit = property.GetUnit();
                    // Stays null when the diff property has nothing to add, which is what the test
                    // before AddProperty relies on.
                    UnitPtr added;
                    // Had the base the property, the first pass would have
                    // refused the "Added" one.
                    if (HasTrait(unit, DiffNames::kAdded))
                    {
                        added = CopyWithoutTrait(unit, DiffNames::kAdded, m_factory);
                    }
                    else if (HasProperty(m_result, property.GetName()))
                    {
                        // The first pass has settled this property and its merged value must
                        // stand. A property it removed is absent from the result, but a plain
                        // removal matches none of the tests below and so does not come back.
                        return false;
                    }
                    else if (HasTrait(unit, DiffNames::kAddOrUpdate))
                    {
                        // With no base value to update, the patch itself becomes the value.
                        added = CopyWithoutTrait(unit, DiffNames::kAddOrUpdate, m_factory);
                    }
                    else if (HasTraitInTree(unit, DiffNames::kStateDeclaration))
                    {
                        // The marker may sit at any depth here, for instance in a nested patch
                        // whose parents the base lacks as well. The unit is therefore copied whole
                        // and the marker then removed throughout the copy.
                        added = CopyUnit(unit, m_factory);
                        RemoveTraitRecursively(*added, DiffNames::kStateDeclaration);
                    }
                    // A nested diff or a removal of a property the base lacks
                    // is dropped.
                    if (added.get())
                        AddProperty(m_result, property.GetName(), added, m_factory);
                    return false;
                }

            private:
                Construction::CompositeValue& m_result;
                Construction::UnitFactory& m_factory;
            };
        }

        // Adds the merged traits to a result supplied by the caller and does not touch its value.
        // If a pass throws, the traits added until then remain in that result.
        void MergeTraits(const View::Unit& unit, const View::Unit& diff, Construction::Unit& result,
            Construction::UnitFactory& factory)
        {
            SourceTraitMergeCopyRemove firstPass(diff.GetTraits(), factory, result);
            unit.GetTraits().Enumerate(firstPass);
            AddedTraitsCollector secondPass(factory, result);
            diff.GetTraits().Enumerate(secondPass);
        }

        std::auto_ptr<Construction::Unit> MergeComposites(
            const View::CompositeValue& base, const View::CompositeValue& diff, Construction::UnitFactory& factory)
        {
            UnitPtr result(factory.CreateComposite());
            // The factory returns a unit, while the passes write to the composite value inside it,
            // so the cast fetches that value. The unit keeps owning it, and both passes work on
            // the same one.
            Detail::UnitValueCastVisitor<Construction::CompositeValue, Construction::NullVisitor> cast;
            result->Accept(cast);
            if (!cast.GetResult())
                ThrowValueTypeMismatch();
            // For a base of a = 1, b = 2 and a diff that removes b and adds c = 3, this pass
            // copies a and leaves out b, and the second adds c without its marker, giving a = 1, c
            // = 3.
            OriginalPropertyProcessor firstPass(*cast.GetResult(), diff, factory);
            base.Enumerate(firstPass);
            DiffAddedPropertyProcessor secondPass(*cast.GetResult(), factory);
            diff.Enumerate(secondPass);
            // Ownership goes to the caller. If a pass throws before this point, the partly built
            // composite is deleted with the local pointer.
            return result;
        }
    }
}
