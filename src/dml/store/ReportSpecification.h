#pragma once

#include "dml/store/ViewSpec.h"
#include "por/UnitFactory.h"
#include "por/ViewDecorators.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace Dml
{
    // The selection as a store reads it. The units are shared with the view
    // specification; the pattern is required (0xFA0016 without one).
    class ReportSpecification
    {
    public:
        ReportSpecification(const ViewSpec& specification, Por::Construction::UnitFactory& factory);
        // Shares the units and makes its own object-unit view.
        ReportSpecification(const ReportSpecification& other);
        ReportSpecification& operator=(const ReportSpecification&) = delete;
        ~ReportSpecification();

        const boost::shared_ptr<const Por::View::Unit>& GetPattern() const { return m_pattern; }
        // May be empty.
        const boost::shared_ptr<const Por::View::Unit>& GetOptions() const { return m_options; }
        // The pattern without its "ObjectID" trait: the key object of a
        // selection by identity.
        const Por::View::Unit& GetObjectUnit() const { return m_objectUnit; }

    private:
        boost::shared_ptr<const Por::View::Unit> m_pattern;
        boost::shared_ptr<const Por::View::Unit> m_options;
        Por::View::ExcludeTraitUnit m_objectUnit;
        Por::Construction::UnitFactory& m_factory;
    };

    // The pattern carries "ObjectID": select with SelectByObject and the
    // object unit instead of Select.
    bool IsObjectIDSelection(const ReportSpecification& specification);

    bool HasCounterOption(const ReportSpecification& specification);
    // Only for a specification with "Counter".
    const Por::View::Unit& GetCounterTemplate(const ReportSpecification& specification);
    bool HasLimitOption(const ReportSpecification& specification);
    bool HasSortingOption(const ReportSpecification& specification);

    // "LimitOptions" and "OffsetOptions" must be unsigned 32-bit scalars
    // (0xFA000A otherwise); absent they are no limit and 0.
    std::uint32_t GetSelectionLimit(const ReportSpecification& specification);
    std::uint32_t GetSelectionOffset(const ReportSpecification& specification);
}
