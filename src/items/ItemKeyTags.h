#pragma once

#include "common/Guid.h"
#include "common/NonCopyable.h"
#include "items/ItemKey.h"

#include <string>

namespace Qarn
{
    namespace Zel
    {
        class ItemKeyTag
        {
        public:
            ItemKeyTag(const Common::Guid& id, const std::string& value);

            Common::Guid ID() const { return m_id; }
            const std::string& Value() const { return m_value; }

        private:
            Common::Guid m_id;
            std::string m_value;
        };

        class ItemKeyTagConsumer : public virtual Common::NonCopyable
        {
        public:
            ~ItemKeyTagConsumer() override {}

            // True when no further tags are wanted.
            virtual bool Consume(const ItemKeyTag& tag) = 0;
        };

        // The 8-4-4-4-12 hexadecimal digits of a GUID text at `text`, which
        // then always parse; the caller makes sure 36 characters are there.
        bool HasGuidTextShape(const char* text);

        // Hands the tags to the consumer in Context order. Keys come from the
        // host, so a Context that AppendKeyTag cannot have written (text
        // outside tags, an unclosed tag, a GUID text that does not parse)
        // ends the tags at the fault: what stands before it is handed over.
        void ParseKeyTags(const ItemKey& key, ItemKeyTagConsumer& consumer);

        // Inserts the tag in GUID text order; false, with the Context
        // unchanged, when it already holds a tag of that GUID. Behind text
        // that is not a tag the order is unknown, so the tag goes to the end.
        bool AppendKeyTag(ItemKey& key, const ItemKeyTag& tag);
    }
}
