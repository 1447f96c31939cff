/*
 * Builds the merged unit for a diff, one level at a time. ApplyDiff runs the level rules with the
 * packed check on and turns a Common::Error into one error that shows both inputs. MergeByDiffKind
 * reads the diff's marker traits to choose between a plain copy, a replacement and a merge. In a
 * merge the value comes first, through MergeValues and its operation on the pair of values, and
 * MergeTraits then fills in the traits of that new unit.
 */
#include "por/ops/UnitMerge.h"

#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "por/ModuleError.h"
#include "por/UnitCopy.h"
#include "por/UnitPrinter.h"
#include "por/UnitUtilities.h"
#include "por/ops/BinaryValueOperation.h"
#include "por/ops/DiffFormat.h"
#include "por/ops/UnitDiff.h"

namespace Por
{
    namespace Util
    {
        namespace
        {
            typedef std::auto_ptr<Construction::Unit> UnitPtr;

            // Each tag goes to one throw below, so the tag in an error tells which check or
            // handler raised it.
            const std::uint64_t kNotPackedTag = 0x5C31E9A07B24D601ULL;
            const std::uint64_t kApplyDiffTag = 0x5C31E9A07B24D602ULL;
            const std::uint64_t kArraysMergedTag = 0x5C31E9A07B24D603ULL;

            class MergeValueOperation
            {
            public:
                MergeValueOperation(Construction::UnitFactory& factory, const View::Unit& right)
                    : m_factory(factory), m_right(right)
                {
                }

                // Takes every pair of kinds without an overload of its own, two scalars of one
                // kind included: the left value is dropped and the right one copied. The copy is
                // made from the unit, hence m_right beside the visited values.
                template <class Left, class Right>
                void operator()(const Left&, const Right&)
                {
                    m_result = CopyUnitValue(m_right, m_factory);
                }

                // A diff never brings two arrays here: theirs is a full copy or
                // traits only, both applied before the value merge.
                void operator()(const View::ArrayValue&, const View::ArrayValue&)
                {
                    ThrowModuleError(kArraysMergedTag, kInternalErrorCode, Common::Msg::PorMergeInternalError);
                }

                void operator()(const View::CompositeValue& left, const View::CompositeValue& right)
                {
                    m_result = MergeComposites(left, right, m_factory);
                }

                UnitPtr m_result;

            private:
                Construction::UnitFactory& m_factory;
                const View::Unit& m_right;
            };

            // The wrapping error must not be lost to a unit that cannot be
            // printed.
            Common::WString PrintForError(const View::Unit& unit)
            {
                try
                {
                    return PrintUnit(unit);
                }
                catch (const Common::Error&)
                {
                    return Common::WString();
                }
            }
        }

        std::auto_ptr<Construction::Unit> ApplyDiff(
            const View::Unit& unit, const View::Unit& diff, Construction::UnitFactory& factory)
        {
            try
            {
                return MergeByDiffKind(unit, diff, factory, true);
            }
            catch (const Common::Error& error)
            {
                // A null text becomes an empty format, so that building the message cannot hide
                // the error being wrapped.
                const Common::WChar* text = Common::GetMessageText(Common::Msg::PorMergeFailedWithUnits);
                const Common::WString message =
                    Core::FormatTwoArguments(text ? text : u"", PrintForError(unit), PrintForError(diff));
                throw MakeModuleError(kApplyDiffTag, kMergeFailedCode, message.c_str(), error);
            }
        }

        std::auto_ptr<Construction::Unit> MergeByDiffKind(
            const View::Unit& unit, const View::Unit& diff, Construction::UnitFactory& factory, bool packed)
        {
            // Tested before the empty check, so a packed level refuses an unmarked diff even if
            // IsEmptyDiff would accept it.
            if (packed && !HasTrait(diff, DiffNames::kPackedDiff))
                ThrowModuleError(kNotPackedTag, kMergeFailedCode, Common::Msg::PorMergeFailed);
            if (IsEmptyDiff(diff))
                return CopyUnit(unit, factory);
            if (HasTrait(diff, DiffNames::kFullElementCopy))
            {
                UnitPtr result(CopyUnit(diff, factory));
                RemoveTrait(*result, DiffNames::kPackedDiff);
                RemoveTrait(*result, DiffNames::kFullElementCopy);
                // This marker decides whose traits the copy ends with: with it, only the diff's
                // own; without it, the unit's are copied in too.
                if (HasTrait(*result, DiffNames::kFixedTraitedFullCopy))
                    RemoveTrait(*result, DiffNames::kFixedTraitedFullCopy);
                else
                    CopyTraits(unit, *result, factory);
                return result;
            }
            // MergeTraits needs a result without traits, so only the value is made here. A
            // CopyUnit would bring in the old traits before the diff could change or drop them.
            UnitPtr result(HasTrait(diff, DiffNames::kTraitsOnlyDiff) ? CopyUnitValue(unit, factory)
                                                                      : MergeValues(unit, diff, factory));
            MergeTraits(unit, diff, *result, factory);
            return result;
        }

        std::auto_ptr<Construction::Unit> MergeValues(
            const View::Unit& left, const View::Unit& right, Construction::UnitFactory& factory)
        {
            MergeValueOperation operation(factory, right);
            BinaryValueOperation::Apply(operation, left, right);
            // Copying an auto_ptr moves ownership, so the caller now holds the unit and the
            // operation is left empty.
            return operation.m_result;
        }
    }
}
