#pragma once

// Keys, items and their text forms for the tests of the update records and
// the object writer.

#include "items/ItemSamples.h"

#include "common/Guid.h"
#include "common/Text.h"
#include "items/Item.h"

#include <string>
#include <vector>

namespace UpdateSamples
{
    using namespace ItemSamples;
    using namespace Samples;

    typedef Qarn::Zel::ItemKey ItemKey;
    typedef std::vector<ItemKey> Keys;

    inline std::string Utf8(const Common::WString& text)
    {
        std::string bytes;
        Common::Utf16ToUtf8(bytes, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return bytes;
    }

    // "type:localID", with "+context" when the key has one.
    inline std::string KeyText(const ItemKey& key)
    {
        std::string text = key.ItemType + ":" + Utf8(key.LocalID);
        if (!key.Context.empty())
            text += "+" + key.Context;
        return text;
    }

    inline std::string KeysText(const Keys& keys)
    {
        std::string text;
        for (const ItemKey& key : keys)
            text += (text.empty() ? "" : ",") + KeyText(key);
        return "(" + text + ")";
    }

    // Every part of an item on one line; the data as the printer writes it,
    // "-" for none.
    inline std::string ItemText(const Qarn::Zel::Item& item)
    {
        const SharedUnit data = item.Data();
        return KeyText(item.Key()) + " path=" + Utf8(item.PathElement()) + " name=" + Utf8(item.DisplayedName()) +
            " parents=" + KeysText(item.Parents()) + " data=" + (data ? Printed(*data) : std::string("-"));
    }

    inline Common::Guid ItemID(std::uint8_t seed)
    {
        Common::Guid id = {};
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(&id);
        for (int i = 0; i < 16; ++i)
            bytes[i] = static_cast<std::uint8_t>(seed + i);
        return id;
    }

    const ItemKey kA = Key(u"a", "vok::t");
    const ItemKey kB = Key(u"b", "vok::t");
    const ItemKey kC = Key(u"c", "vok::t");
}
