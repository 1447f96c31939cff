/*
 * Gives a store its view of a selection: the pattern, the options, and the pattern with its
 * "ObjectID" trait hidden. Construction shares the units and checks that there is a pattern; the
 * free functions then answer questions about the options on each call, without caching. Options
 * may be missing altogether, which the Has functions report as false and the limit and offset
 * replace with defaults.
 */
#include "dml/store/ReportSpecification.h"

#include "dml/store/QueryOptions.h"
#include "por/TypedAccess.h"
#include "por/UnitRef.h"
#include "por/UnitUtilities.h"

namespace Dml
{
    namespace
    {
        // A function-local static is built on first use, so it does not depend on the order in
        // which globals are initialised.
        const Por::PropertyName& ObjectIDName()
        {
            static const Por::PropertyName name("ObjectID");
            return name;
        }

        const Por::View::Unit& RequirePattern(const boost::shared_ptr<const Por::View::Unit>& pattern)
        {
            // Goes through ViewUnitRef because its Get throws on an empty pattern, where
            // dereferencing the null pointer would be undefined.
            return *Por::Util::ViewUnitRef(pattern.get()).Get();
        }

        std::uint32_t GetUnsignedOption(
            const ReportSpecification& specification, const Por::PropertyName& name, std::uint32_t absent)
        {
            const Por::Util::ViewUnitRef option =
                Por::Util::ViewUnitRef(specification.GetOptions().get()).FindMapValue(name);
            return option.IsValid() ? Por::Util::GetUnitValue<std::uint32_t>(*option.Get()) : absent;
        }
    }

    ReportSpecification::ReportSpecification(const ViewSpec& specification, Por::Construction::UnitFactory& factory)
        : m_pattern(specification.selection),
          m_options(specification.options),
          m_objectUnit(RequirePattern(specification.selection), ObjectIDName()),
          m_factory(factory)
    {
    }

    // The object unit is built anew over the shared pattern, which this copy's m_pattern keeps
    // alive. The pattern cannot be null here, as the other constructor would have thrown.
    ReportSpecification::ReportSpecification(const ReportSpecification& other)
        : m_pattern(other.m_pattern),
          m_options(other.m_options),
          m_objectUnit(*other.m_pattern, ObjectIDName()),
          m_factory(other.m_factory)
    {
    }

    ReportSpecification::~ReportSpecification() {}

    bool IsObjectIDSelection(const ReportSpecification& specification)
    {
        // Must ask the pattern itself: GetObjectUnit hides this very trait.
        return Por::Util::HasTrait(*specification.GetPattern(), ObjectIDName());
    }

    bool HasCounterOption(const ReportSpecification& specification)
    {
        return specification.GetOptions() && Query::FindCounter(*specification.GetOptions());
    }

    const Por::View::Unit& GetCounterTemplate(const ReportSpecification& specification)
    {
        return Query::GetCounterObjectTemplate(*Por::Util::ViewUnitRef(specification.GetOptions().get()).Get());
    }

    bool HasLimitOption(const ReportSpecification& specification)
    {
        return specification.GetOptions() && Query::FindLimitOptions(*specification.GetOptions());
    }

    bool HasSortingOption(const ReportSpecification& specification)
    {
        return specification.GetOptions() && Query::FindSortingOptions(*specification.GetOptions());
    }

    // An explicit limit of 0xFFFFFFFF looks the same as none; HasLimitOption tells them apart.
    std::uint32_t GetSelectionLimit(const ReportSpecification& specification)
    {
        return GetUnsignedOption(specification, "LimitOptions", 0xFFFFFFFFU);
    }

    std::uint32_t GetSelectionOffset(const ReportSpecification& specification)
    {
        return GetUnsignedOption(specification, "OffsetOptions", 0);
    }
}
