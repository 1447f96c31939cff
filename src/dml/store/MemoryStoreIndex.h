#pragma once

#include "common/Guid.h"
#include "dml/store/MemoryObjectStore.h"
#include "por/View.h"

#include <cstdint>
#include <set>
#include <vector>

// The memory store's secondary index (see CreateMemoryObjectStore for the
// selections it answers).
namespace Dml
{
    namespace Detail
    {
        // The index hash of a composite found in `property`: its property
        // names and kinds, and the values of its text and number properties,
        // taken in any order. Units equal under Por::Util::ValuesEqual hash
        // equal: a number enters by its value in its own kind (equality
        // never pairs two kinds), and both zeros of a double by one value.
        std::uint64_t IndexHash(const Por::PropertyName& property, const Por::View::Unit& composite);

        // What the index files a stored unit under, and what it can tell of
        // a selection.
        class IndexHashes
        {
        public:
            // Files nothing and answers no selection.
            IndexHashes();
            explicit IndexHashes(const IndexedProperties& properties);

            // The hashes of a unit to be stored, ascending, without repeats:
            // its key if that is a composite, and each composite among its
            // parents.
            std::vector<std::uint64_t> Of(const Por::View::Unit& unit) const;

            // The hash that every unit the selection matches is filed under,
            // when the selection has one: a key that must equal a composite,
            // or parents that must hold one. Every operator must hold for a
            // match, so a unit without the hash cannot match.
            bool Selected(const Por::View::Unit& selection, std::uint64_t& hash) const;

        private:
            bool m_enabled;
            IndexedProperties m_properties;
        };

        // The entries of a table under their hashes, ordered by hash, then
        // ObjectID, so that the candidates of one hash come in the table's
        // order. `Entry` is the table's element, whose address stays put
        // while it is in the table.
        template <class Entry>
        class MemoryStoreIndex
        {
            struct Key
            {
                std::uint64_t hash;
                Common::Guid id;
                mutable const Entry* entry;

                bool operator<(const Key& other) const
                {
                    return hash != other.hash ? hash < other.hash : id < other.id;
                }
            };
            typedef std::set<Key> Keys;

        public:
            // One index key of an entry: in the index while the entry is in
            // the table, held aside as a node otherwise, so that moving it in
            // and out cannot fail.
            struct Slot
            {
                typename Keys::node_type node;
                typename Keys::iterator position;
            };
            typedef std::vector<Slot> Slots;

            explicit MemoryStoreIndex(const IndexHashes& hashes) : m_hashes(hashes) {}

            // The slots of a unit to be stored under `id`, held aside.
            Slots MakeSlots(const Common::Guid& id, const Por::View::Unit& unit) const
            {
                const std::vector<std::uint64_t> hashes = m_hashes.Of(unit);
                Slots slots;
                slots.reserve(hashes.size());
                for (const std::uint64_t hash : hashes)
                {
                    Keys made;
                    made.insert(Key{hash, id, nullptr});
                    slots.push_back(Slot{made.extract(made.begin()), typename Keys::iterator()});
                }
                return slots;
            }

            // Neither fails.
            void Insert(Slots& slots, const Entry& entry)
            {
                for (Slot& slot : slots)
                {
                    slot.node.value().entry = &entry;
                    slot.position = m_keys.insert(std::move(slot.node)).position;
                }
            }

            void Remove(Slots& slots)
            {
                for (Slot& slot : slots)
                    slot.node = m_keys.extract(slot.position);
            }

            bool Selected(const Por::View::Unit& selection, std::uint64_t& hash) const
            {
                return m_hashes.Selected(selection, hash);
            }

            // Calls `visit` with every entry filed under the hash, in
            // ObjectID order, until it returns true.
            template <class Visit>
            void Walk(std::uint64_t hash, Visit visit) const
            {
                for (typename Keys::const_iterator key = m_keys.lower_bound(Key{hash, Common::Guid(), nullptr});
                     key != m_keys.end() && key->hash == hash; ++key)
                {
                    if (visit(*key->entry))
                        return;
                }
            }

        private:
            const IndexHashes m_hashes;
            Keys m_keys;
        };
    }
}
