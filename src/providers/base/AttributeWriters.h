#pragma once

#include "common/Types.h"
#include "por/PropertyName.h"
#include "por/UnitFactory.h"

#include <cstdint>
#include <string>

// Writers of the properties and traits of item attribute units; a property
// of the same name is replaced.
namespace Qarn
{
    namespace Pvk
    {
        void AddStringProperty(Por::Construction::Unit& unit, const Por::PropertyName& name,
            const Common::WString& value, Por::Construction::UnitFactory& factory);
        void AddU16Property(Por::Construction::Unit& unit, const Por::PropertyName& name, std::uint16_t value,
            Por::Construction::UnitFactory& factory);
        void AddBoolProperty(
            Por::Construction::Unit& unit, const Por::PropertyName& name, bool value, Por::Construction::UnitFactory& factory);
        // The trait with the bool value true.
        void AddMarkerTrait(
            Por::Construction::Unit& unit, const Por::PropertyName& name, Por::Construction::UnitFactory& factory);
        // A naming template: a text property carrying the nil trait
        // "TemplateSource".
        void AddTemplateSource(Por::Construction::Unit& templates, const std::string& name, const Common::WString& value,
            Por::Construction::UnitFactory& factory);
    }
}
