#pragma once

#include "dml/store/ViewSpec.h"
#include "items/ItemKey.h"
#include "items/ItemKeyTags.h"
#include "por/UnitBuilder.h"

#include <boost/shared_ptr.hpp>

// Selections that find stored items and item types; each options unit is
// empty.
namespace Qarn
{
    namespace Zel
    {
        namespace Query
        {
            namespace Patterns
            {
                // Writes a key in its stored layout: the constructor opens the
                // composite with "ItemType", "LocalID" and the traits
                // "PrimaryKey" and "Is"; handed to ParseKeyTags it adds one
                // property per tag. The caller closes the composite.
                class KeyTagBuilder : public ItemKeyTagConsumer
                {
                public:
                    KeyTagBuilder(const Por::Util::UnitBuilderPtr& builder, const ItemKey& key);

                    // Never stops: every tag is written.
                    bool Consume(const ItemKeyTag& tag) override;

                private:
                    Por::Util::UnitBuilderPtr m_builder;
                };

                // The item whose "ID" equals the key.
                Dml::ViewSpec MakeItemPattern(const ItemKey& key, Por::Construction::UnitFactory& factory);
                // The items whose "Parents" include the key.
                Dml::ViewSpec MakeChildrenPattern(const ItemKey& parent, Por::Construction::UnitFactory& factory);
                // The children whose "PathElement" equals the name, case and all.
                Dml::ViewSpec MakeChildPattern(
                    const ItemKey& parent, const Common::WString& name, Por::Construction::UnitFactory& factory);
                // Every stored item type.
                Dml::ViewSpec MakeItemTypePattern(Por::Construction::UnitFactory& factory);
            }

            // Adds the bool property "Proxiable" to the composite.
            void AddProxiable(Por::Construction::Unit& composite, bool value, Por::Construction::UnitFactory& factory);
            // As AddProxiable; an empty pointer is first given a new composite.
            void SetProxiable(
                boost::shared_ptr<Por::Construction::Unit>& unit, bool value, Por::Construction::UnitFactory& factory);
        }
    }
}
