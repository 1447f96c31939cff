#pragma once

#include "common/Types.h"
#include "por/PropertyName.h"

// Names shared by the stored forms of items, item types and keys and by the
// patterns that select them.
namespace Qarn
{
    namespace Zel
    {
        namespace Forms
        {
            inline const Por::PropertyName kIs("Is");
            inline const Por::PropertyName kPrimaryKey("PrimaryKey");
            inline const Por::PropertyName kItemType("ItemType");
            inline const Por::PropertyName kLocalID("LocalID");
            inline const Por::PropertyName kID("ID");
            inline const Por::PropertyName kParentTypes("ParentTypes");
            inline const Por::PropertyName kExtensions("Extensions");
            inline const Por::PropertyName kDisplayedName("DisplayedName");
            inline const Por::PropertyName kPathElement("PathElement");
            inline const Por::PropertyName kParents("Parents");
            inline const Por::PropertyName kAttributes("Attributes");
            inline const Por::PropertyName kFullPath("FullPath");

            inline const Common::WString kItemForm(u"Qarn::Zel::Item");
            inline const Common::WString kItemTypeForm(u"Qarn::Zel::ItemType");
            inline const Common::WString kItemKeyForm(u"Qarn::Zel::ItemKey");
        }
    }
}
