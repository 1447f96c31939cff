#include "providers/base/AttributeWriters.h"

#include "common/Text.h"
#include "por/UnitUtilities.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const Por::PropertyName kTemplateSource("TemplateSource");

            void Add(Por::Construction::Unit& unit, const Por::PropertyName& name,
                std::auto_ptr<Por::Construction::Unit> value, Por::Construction::UnitFactory& factory)
            {
                Por::Util::AddProperty(unit, name, value, factory);
            }
        }

        void AddStringProperty(Por::Construction::Unit& unit, const Por::PropertyName& name,
            const Common::WString& value, Por::Construction::UnitFactory& factory)
        {
            Add(unit, name, factory.CreateValue(value), factory);
        }

        void AddU16Property(Por::Construction::Unit& unit, const Por::PropertyName& name, std::uint16_t value,
            Por::Construction::UnitFactory& factory)
        {
            Add(unit, name, factory.CreateValue(value), factory);
        }

        void AddBoolProperty(
            Por::Construction::Unit& unit, const Por::PropertyName& name, bool value, Por::Construction::UnitFactory& factory)
        {
            Add(unit, name, factory.CreateValue(value), factory);
        }

        void AddMarkerTrait(
            Por::Construction::Unit& unit, const Por::PropertyName& name, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> value = factory.CreateValue(true);
            Por::Util::AddTrait(unit, name, value, factory);
        }

        void AddTemplateSource(Por::Construction::Unit& templates, const std::string& name, const Common::WString& value,
            Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> text = factory.CreateValue(value);
            Por::Util::AddNilTrait(*text, kTemplateSource, factory);
            Add(templates, Por::PropertyName(Common::WidenString(name)), text, factory);
        }
    }
}
