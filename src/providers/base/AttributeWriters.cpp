#include "providers/base/AttributeWriters.h"

#include "common/Text.h"
#include "items/ReadOnlyItem.h"
#include "por/UnitUtilities.h"
#include "typemeta/Instance.h"

namespace Qarn
{
    namespace Pvk
    {
        namespace AttributeNames
        {
            const Por::PropertyName Templates("Templates");
            const Por::PropertyName Name("Name");
            const Por::PropertyName Type("Type");
            const Por::PropertyName HasAgent("HasAgent");
        }

        namespace
        {
            const Por::PropertyName kTemplateSource("TemplateSource");
        }

        void AddUnitProperty(Por::Construction::Unit& unit, const Por::PropertyName& name,
            std::auto_ptr<Por::Construction::Unit> value, Por::Construction::UnitFactory& factory)
        {
            Por::Util::AddProperty(unit, name, value, factory);
        }

        void AddStringProperty(Por::Construction::Unit& unit, const Por::PropertyName& name,
            const Common::WString& value, Por::Construction::UnitFactory& factory)
        {
            AddUnitProperty(unit, name, factory.CreateValue(value), factory);
        }

        void AddU16Property(Por::Construction::Unit& unit, const Por::PropertyName& name, std::uint16_t value,
            Por::Construction::UnitFactory& factory)
        {
            AddUnitProperty(unit, name, factory.CreateValue(value), factory);
        }

        void AddBoolProperty(Por::Construction::Unit& unit, const Por::PropertyName& name, bool value,
            Por::Construction::UnitFactory& factory)
        {
            AddUnitProperty(unit, name, factory.CreateValue(value), factory);
        }

        void AddMarkerTrait(
            Por::Construction::Unit& unit, const Por::PropertyName& name, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> value = factory.CreateValue(true);
            Por::Util::AddTrait(unit, name, value, factory);
        }

        void AddTemplateSource(Por::Construction::Unit& templates, const std::string& name,
            const Common::WString& value, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> text = factory.CreateValue(value);
            Por::Util::AddNilTrait(*text, kTemplateSource, factory);
            AddUnitProperty(templates, Por::PropertyName(Common::WidenString(name)), text, factory);
        }

        std::auto_ptr<Zel::Item> MakeAttributedItem(const InstanceManagement::Instance& instance,
            const Zel::ItemKey& key, const std::vector<Zel::ItemKey>& parents,
            std::auto_ptr<Por::Construction::Unit> attributes)
        {
            const Common::WString displayedName = instance.FullPath;
            return std::auto_ptr<Zel::Item>(new Zel::ReadOnlyItem(
                key, instance.FullPath, parents, displayedName, std::auto_ptr<Por::View::Unit>(attributes.release())));
        }
    }
}
