#pragma once

#include "common/Types.h"
#include "items/Item.h"
#include "items/ItemKey.h"
#include "por/PropertyName.h"
#include "por/UnitFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace InstanceManagement
{
    struct Instance;
}

// Writers of the properties and traits of item attribute units; a property
// of the same name is replaced.
namespace Qarn
{
    namespace Pvk
    {
        // Names the machine, server and cluster attributes share.
        namespace AttributeNames
        {
            extern const Por::PropertyName Templates;
            extern const Por::PropertyName Name;
            extern const Por::PropertyName Type;
            extern const Por::PropertyName HasAgent;
        }

        void AddUnitProperty(Por::Construction::Unit& unit, const Por::PropertyName& name,
            std::auto_ptr<Por::Construction::Unit> value, Por::Construction::UnitFactory& factory);
        void AddStringProperty(Por::Construction::Unit& unit, const Por::PropertyName& name,
            const Common::WString& value, Por::Construction::UnitFactory& factory);
        void AddU16Property(Por::Construction::Unit& unit, const Por::PropertyName& name, std::uint16_t value,
            Por::Construction::UnitFactory& factory);
        void AddBoolProperty(Por::Construction::Unit& unit, const Por::PropertyName& name, bool value,
            Por::Construction::UnitFactory& factory);
        // The trait with the bool value true.
        void AddMarkerTrait(
            Por::Construction::Unit& unit, const Por::PropertyName& name, Por::Construction::UnitFactory& factory);
        // A naming template: a text property carrying the nil trait
        // "TemplateSource".
        void AddTemplateSource(Por::Construction::Unit& templates, const std::string& name,
            const Common::WString& value, Por::Construction::UnitFactory& factory);

        // The item of an instance: displayed name and path element are its
        // "FullPath"; the item takes the attributes over.
        std::auto_ptr<Zel::Item> MakeAttributedItem(const InstanceManagement::Instance& instance,
            const Zel::ItemKey& key, const std::vector<Zel::ItemKey>& parents,
            std::auto_ptr<Por::Construction::Unit> attributes);
    }
}
