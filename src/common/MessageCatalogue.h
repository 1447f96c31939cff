#pragma once

#include "common/MessageIndex.h"
#include "common/Types.h"

#include <cstdint>

namespace Common
{
    // Catalogue text `index`; null until the catalogue has been loaded.
    const WChar* GetMessageText(std::uint32_t index);
    // The same text as a template to fill in; empty until the catalogue is loaded.
    WString GetMessageString(std::uint32_t index);

    // Reads the catalogue resource `name` into one block of texts (array new,
    // handed to the caller) and points table[0 .. expectedCount) at them; sets
    // the catalogue bounds of error records. False, with the table untouched,
    // for a missing, short or malformed catalogue.
    bool LoadMessageCatalogue(const char* name, const WChar** table, std::uint32_t expectedCount, WChar*& textArea);

    // The module's own catalogue "virt_qarn_addon.msg" into the module-wide
    // table; the start-up code calls it before any error reads a text.
    bool LoadModuleCatalogue();
    // Empties the table and frees the texts (module unload).
    void UnloadModuleCatalogue();

    extern const char kCatalogueName[];

    namespace Detail
    {
        // The text-pointer table filled by the catalogue load.
        extern const WChar* g_messageTexts[kMessageCount];
    }
}
