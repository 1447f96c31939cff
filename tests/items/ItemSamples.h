/*
 * Builds the GUIDs, keys, items and shared units that the tests work on. Key turns GUID texts into
 * tags through GuidOf and appends them one by one; MakeItem joins such a key with names, parents
 * and optional data. A malformed GUID or a refused tag is reported with EXPECT, so the test fails
 * but runs on.
 */
#pragma once

// Keys, items and unit helpers shared by the tests of the stored forms.

#include "common/Guid.h"
#include "items/ItemKeyTags.h"
#include "items/ReadOnlyItem.h"
#include "por/PrintedUnits.h"
#include "por/UnitSamples.h"
#include "por/UnitUtilities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ItemSamples
{
    typedef std::auto_ptr<Qarn::Zel::Item> ItemPtr;
    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

    // GUID texts in ascending byte order.
    const std::string kG1 = "11111111-2222-3333-4444-555555555555";
    const std::string kG2 = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

    inline Common::Guid GuidOf(const std::string& text)
    {
        Common::Guid guid = {};
        EXPECT_TRUE(Common::GuidFromString(guid, text.c_str())) << text;
        return guid;
    }

    inline Qarn::Zel::ItemKey Key(const Common::WString& localID, const std::string& type,
        const std::vector<std::pair<std::string, std::string>>& tags = {})
    {
        Qarn::Zel::ItemKey key(localID, type);
        for (const auto& tag : tags)
            EXPECT_TRUE(Qarn::Zel::AppendKeyTag(key, Qarn::Zel::ItemKeyTag(GuidOf(tag.first), tag.second)));
        return key;
    }

    inline ItemPtr MakeItem(const Qarn::Zel::ItemKey& key, const Common::WString& pathElement,
        const std::vector<Qarn::Zel::ItemKey>& parents = {}, Samples::UnitPtr data = Samples::UnitPtr(),
        const Common::WString& displayedName = u"shown")
    {
        // Ownership of the data moves into the item; a null pointer, the default, makes an item
        // without data.
        return ItemPtr(new Qarn::Zel::ReadOnlyItem(
            key, pathElement, parents, displayedName, std::auto_ptr<Por::View::Unit>(data.release())));
    }

    // Moves ownership from the auto_ptr to the shared pointer, which from then on gives read
    // access only.
    inline SharedUnit Share(std::auto_ptr<Por::Construction::Unit> unit) { return SharedUnit(unit.release()); }

    using Samples::PropertyNames;
}
