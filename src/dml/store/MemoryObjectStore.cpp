#include "dml/store/MemoryObjectStore.h"

#include "async/Completion.h"
#include "common/Guid.h"
#include "dml/store/Errors.h"
#include "dml/store/IterableTransaction.h"
#include "dml/store/MemoryStoreIndex.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/OneTransactionStore.h"
#include "dml/store/QueryOptions.h"
#include "dml/store/ReportSpecification.h"
#include "por/PatternMatching.h"
#include "por/TraitPaths.h"
#include "por/UnitCopy.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "por/ViewDecorators.h"
#include "por/ops/UnitEquality.h"
#include "por/ops/UnitMerge.h"
#include "por/ops/UnitOrdering.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Dml
{
    namespace
    {
        typedef boost::shared_ptr<Por::Construction::Unit> StoredUnit;

        // The limit of a selection without "LimitOptions".
        const std::uint32_t kNoSelectionLimit = 0xFFFFFFFFU;

        struct Entry;
        typedef std::map<Common::Guid, Entry> Table;
        typedef Detail::MemoryStoreIndex<Table::value_type> Index;

        // A stored unit, its place in the store's list of entries and its
        // index keys.
        struct Entry
        {
            StoredUnit unit;
            std::size_t slot;
            Index::Slots index;
        };

        const Por::PropertyName& ObjectIDTrait()
        {
            static const Por::PropertyName name("ObjectID");
            return name;
        }

        // The table in ObjectID order, and beside it every entry in a list
        // that walks through memory in about the order the units were made:
        // a selection that reads every unit and orders them itself is many
        // times faster that way than in ObjectID order, whose hashed keys
        // scatter the units across the heap.
        class MemoryObjectStore : public OneTransactionStore
        {
        public:
            class Transaction;

            MemoryObjectStore(
                Por::Construction::UnitFactory& factory, PatternFactory& patterns, const Detail::IndexHashes& hashes)
                : m_factory(factory), m_patterns(patterns), m_index(hashes)
            {
            }

            boost::shared_ptr<Async::Job> OpenTransaction(
                std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler) override;

        private:
            // Room for one more entry, so that Add cannot fail.
            void ReserveSlot()
            {
                if (m_slots.size() == m_slots.capacity())
                    m_slots.reserve(2 * m_slots.size() + 16);
            }

            // Neither fails: the list has room for every entry the table
            // has ever held at once.
            void Add(Table::node_type node)
            {
                Table::value_type& entry = *m_table.insert(std::move(node)).position;
                entry.second.slot = m_slots.size();
                m_slots.push_back(&entry);
                m_index.Insert(entry.second.index, entry);
            }

            Table::node_type Take(Table::iterator position)
            {
                m_index.Remove(position->second.index);
                Table::value_type* const last = m_slots.back();
                m_slots[position->second.slot] = last;
                last->second.slot = position->second.slot;
                m_slots.pop_back();
                return m_table.extract(position);
            }

            // What the store may do for one selection, worked out once.
            struct Plan
            {
                // Testing fewer units, or in another order than the table's,
                // cannot change where the selection throws.
                bool cannotThrow = false;
                // The selected units are among the index keys of this hash.
                bool indexed = false;
                std::uint64_t hash = 0;
            };

            Plan MakePlan(const ObjectPattern& pattern) const;

            // Calls `visit` with every entry the plan's pattern may select
            // until it returns true: in ObjectID order when `ordered` (and
            // always from the index), else in any.
            template <class Visit>
            void Walk(const Plan& plan, bool ordered, Visit visit) const
            {
                if (plan.indexed)
                {
                    m_index.Walk(plan.hash, visit);
                }
                else if (ordered)
                {
                    for (const Table::value_type& entry : m_table)
                    {
                        if (visit(entry))
                            return;
                    }
                }
                else
                {
                    for (const Table::value_type* entry : m_slots)
                    {
                        if (visit(*entry))
                            return;
                    }
                }
            }

            Por::Construction::UnitFactory& m_factory;
            PatternFactory& m_patterns;
            Table m_table;
            std::vector<Table::value_type*> m_slots;
            Index m_index;
        };

        // Works on the store's table directly and remembers how to undo each
        // change: the entry it added and the entry it took out, which keeps
        // its node so that putting it back cannot fail.
        class MemoryObjectStore::Transaction : public IterableObjectStoreTransaction
        {
        public:
            explicit Transaction(MemoryObjectStore& store) : m_store(store) { SetUnitFactory(store.m_factory); }

            ~Transaction() override { Undo(); }

            boost::shared_ptr<Async::Job> Create(const Por::View::Unit& object,
                const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Update(const Por::View::Unit& key, const Por::View::Unit& patch,
                const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Delete(const Por::View::Unit& key,
                const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Select(const ReportSpecification& specification, ObjectConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> SelectByObject(const Por::View::Unit& keyObject, ObjectConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler) override;

        private:
            struct Change
            {
                Change() : added(false) {}

                bool added;
                Common::Guid addedId;
                Table::node_type removed;
            };

            // Everything that can fail is done first: the log entry, room in
            // the store's list and the new entry's node, made aside. The
            // result hears of the change only then; once it has, the change
            // cannot fail.
            class Preparation
            {
            public:
                Preparation(Transaction& transaction, const Common::Guid& id, const StoredUnit& unit)
                    : m_transaction(transaction)
                {
                    m_transaction.m_store.ReserveSlot();
                    if (unit)
                    {
                        Entry& entry = m_staging.emplace(id, Entry{unit, 0, {}}).first->second;
                        entry.index = m_transaction.m_store.m_index.MakeSlots(id, *unit);
                    }
                    m_transaction.m_log.emplace_back();
                    m_logged = true;
                }

                ~Preparation()
                {
                    if (m_logged)
                        m_transaction.m_log.pop_back();
                }

                void Announce(const boost::shared_ptr<StoreModificationResult>& result, const StoredUnit& before)
                {
                    if (result)
                        result->SetBefore(before);
                }

                // Takes out the entry at `position`, if any, and adds the new one.
                void Apply(Table::iterator position, bool remove)
                {
                    Change& change = m_transaction.m_log.back();
                    m_logged = false;
                    if (remove)
                        change.removed = m_transaction.m_store.Take(position);
                    if (!m_staging.empty())
                    {
                        change.added = true;
                        change.addedId = m_staging.begin()->first;
                        m_transaction.m_store.Add(m_staging.extract(m_staging.begin()));
                    }
                }

            private:
                Transaction& m_transaction;
                Table m_staging;
                bool m_logged = false;
            };

            void Undo();

            void Count(const ReportSpecification& specification, ObjectConsumer& consumer) const;
            void SelectUnsorted(
                ObjectPattern& pattern, std::uint32_t offset, std::uint32_t limit, ObjectConsumer& consumer) const;
            void SelectSorted(ObjectPattern& pattern, const Por::Util::SortKeys& keys, std::uint32_t offset,
                std::uint32_t limit, ObjectConsumer& consumer) const;

            MemoryObjectStore& m_store;
            std::vector<Change> m_log;
        };

        boost::shared_ptr<Async::Job> MemoryObjectStore::OpenTransaction(
            std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler)
        {
            transaction.reset(new Transaction(*this));
            return Async::CompleteWithSuccess(handler);
        }

        void MemoryObjectStore::Transaction::Undo()
        {
            Table& table = m_store.m_table;
            while (!m_log.empty())
            {
                Change& change = m_log.back();
                if (change.added)
                    m_store.Take(table.find(change.addedId));
                if (!change.removed.empty())
                    m_store.Add(std::move(change.removed));
                m_log.pop_back();
            }
        }

        boost::shared_ptr<Async::Job> MemoryObjectStore::Transaction::Create(const Por::View::Unit& object,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
        {
            Table& table = m_store.m_table;
            const Common::Guid id = GetObjectID(object);
            if (table.count(id))
                return Async::CompleteWithError(handler, MakeObjectExistsError(object));

            // A deep copy has the same ObjectID.
            const StoredUnit copy = Por::Util::CopyUnitShared(object, m_store.m_factory);
            Preparation change(*this, id, copy);
            change.Announce(result, StoredUnit());
            change.Apply(table.end(), false);
            if (result)
                result->SetAfter(copy);
            return Async::CompleteWithSuccess(handler);
        }

        boost::shared_ptr<Async::Job> MemoryObjectStore::Transaction::Update(const Por::View::Unit& key,
            const Por::View::Unit& patch, const boost::shared_ptr<StoreModificationResult>& result,
            Async::ActionHandler& handler)
        {
            Table& table = m_store.m_table;
            const Table::iterator found = table.find(ComputeObjectID(key));
            if (found == table.end())
                return Async::CompleteWithError(handler, MakeObjectNotFoundError(key));

            const StoredUnit merged(Por::Util::ApplyDiff(*found->second.unit, patch, m_store.m_factory).release());
            // Before any image: a merged object without a key changes nothing.
            const Common::Guid newId = GetObjectID(*merged);
            // Moving onto another object would drop it without a trace.
            if (newId != found->first && table.count(newId))
                return Async::CompleteWithError(handler, MakeObjectExistsError(*merged));

            Preparation change(*this, newId, merged);
            change.Announce(result, found->second.unit);
            change.Apply(found, true);
            if (result)
                result->SetAfter(merged);
            return Async::CompleteWithSuccess(handler);
        }

        boost::shared_ptr<Async::Job> MemoryObjectStore::Transaction::Delete(const Por::View::Unit& key,
            const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
        {
            Table& table = m_store.m_table;
            const Table::iterator found = table.find(ComputeObjectID(key));
            if (found == table.end())
                return Async::CompleteWithError(handler, MakeObjectNotFoundError(key));

            Preparation change(*this, found->first, StoredUnit());
            change.Announce(result, found->second.unit);
            change.Apply(found, true);
            if (result)
                result->SetAfter(boost::shared_ptr<const Por::View::Unit>());
            return Async::CompleteWithSuccess(handler);
        }

        boost::shared_ptr<Async::Job> MemoryObjectStore::Transaction::SelectByObject(
            const Por::View::Unit& keyObject, ObjectConsumer& consumer, Async::ActionHandler& handler) const
        {
            const Table& table = m_store.m_table;
            const Table::const_iterator found = table.find(ComputeObjectID(keyObject));
            if (found != table.end())
                consumer.Consume(*found->second.unit);
            return Async::CompleteWithSuccess(handler);
        }

        boost::shared_ptr<Async::Job> MemoryObjectStore::Transaction::Commit(Async::ActionHandler& handler)
        {
            m_log.clear();
            return Async::CompleteWithSuccess(handler);
        }

        boost::shared_ptr<Async::Job> MemoryObjectStore::Transaction::Select(
            const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
        {
            if (HasCounterOption(specification))
            {
                Count(specification, consumer);
                return Async::CompleteWithSuccess(handler);
            }
            // Every option is read before the walk, so a wrong one delivers nothing.
            const std::auto_ptr<ObjectPattern> pattern = m_store.m_patterns.MakePattern(specification.GetPattern());
            const std::uint32_t offset = GetSelectionOffset(specification);
            const std::uint32_t limit = GetSelectionLimit(specification);
            if (limit != 0)
            {
                if (HasSortingOption(specification))
                    SelectSorted(
                        *pattern, Query::ParseSortingOptions(*specification.GetOptions()), offset, limit, consumer);
                else
                    SelectUnsorted(*pattern, offset, limit, consumer);
            }
            return Async::CompleteWithSuccess(handler);
        }

        void MemoryObjectStore::Transaction::Count(
            const ReportSpecification& specification, ObjectConsumer& consumer) const
        {
            const std::auto_ptr<ObjectPattern> pattern = m_store.m_patterns.MakePattern(specification.GetPattern());
            const Por::View::Unit& counterTemplate = GetCounterTemplate(specification);
            std::uint32_t count = 0;
            m_store.Walk(m_store.MakePlan(*pattern), false, [&](const Table::value_type& entry) {
                if (pattern->Match(*entry.second.unit))
                    ++count;
                return false;
            });
            const std::auto_ptr<Por::Construction::Unit> counter =
                Query::MakeCounterObject(count, counterTemplate, m_store.m_factory);
            consumer.Consume(*counter);
        }

        void MemoryObjectStore::Transaction::SelectUnsorted(
            ObjectPattern& pattern, std::uint32_t offset, std::uint32_t limit, ObjectConsumer& consumer) const
        {
            // A walk in ObjectID order jumps across the heap, since the
            // hashed keys scatter the units, and a large store then costs
            // more per unit than a small one. Without a limit to stop early,
            // and with a pattern whose tests raise nothing, the units are
            // tested in the order they lie in memory and only the matches
            // are put in ObjectID order; the index gives that order itself.
            const MemoryObjectStore::Plan plan = m_store.MakePlan(pattern);
            if (limit == kNoSelectionLimit && plan.cannotThrow && !plan.indexed)
            {
                std::vector<std::pair<Common::Guid, const Por::View::Unit*>> matches;
                m_store.Walk(plan, false, [&](const Table::value_type& entry) {
                    if (pattern.Match(*entry.second.unit))
                        matches.emplace_back(entry.first, entry.second.unit.get());
                    return false;
                });
                std::sort(matches.begin(), matches.end(),
                    [](const std::pair<Common::Guid, const Por::View::Unit*>& left,
                        const std::pair<Common::Guid, const Por::View::Unit*>& right) {
                        return left.first < right.first;
                    });
                for (std::size_t index = offset; index < matches.size(); ++index)
                    consumer.Consume(*matches[index].second);
                return;
            }
            m_store.Walk(plan, true, [&](const Table::value_type& entry) {
                if (!pattern.Match(*entry.second.unit))
                    return false;
                if (offset > 0)
                {
                    --offset;
                    return false;
                }
                consumer.Consume(*entry.second.unit);
                return --limit == 0;
            });
        }

        // The matches with the units their sort keys point at, looked up once
        // each. The ObjectID breaks ties, so the order is that of a stable
        // sort of the matches in table order, whatever order they came in.
        class SortedMatches
        {
        public:
            // Room for `capacity` matches, so that no match is moved while the walk goes.
            SortedMatches(const Por::Util::SortKeys& keys, std::size_t capacity) : m_keys(keys)
            {
                // Each path is read once, not once per match.
                for (const Por::Util::SortKey& key : m_keys)
                    m_paths.emplace_back(key.path);
                m_matches.reserve(capacity);
            }

            void Add(const Table::value_type& entry)
            {
                m_matches.push_back(Match{&entry, m_keyUnits.size()});
                for (const Por::Util::ParsedTraitPath& path : m_paths)
                    m_keyUnits.push_back(path.Find(*entry.second.unit));
            }

            // Puts the first `count` matches in order; the rest stay behind them.
            void Order(std::size_t count)
            {
                const Less less = {m_keys, m_keyUnits};
                if (count < m_matches.size())
                    std::partial_sort(m_matches.begin(), m_matches.begin() + count, m_matches.end(), less);
                else
                    std::sort(m_matches.begin(), m_matches.end(), less);
            }

            std::size_t GetSize() const { return m_matches.size(); }
            const Por::View::Unit& Get(std::size_t index) const { return *m_matches[index].entry->second.unit; }

        private:
            struct Match
            {
                const Table::value_type* entry;
                std::size_t keys;
            };

            struct Less
            {
                const Por::Util::SortKeys& keys;
                const std::vector<const Por::View::Unit*>& keyUnits;

                bool operator()(const Match& left, const Match& right) const
                {
                    for (std::size_t index = 0; index < keys.size(); ++index)
                    {
                        int result =
                            Por::Util::CompareOptionalUnits(keyUnits[left.keys + index], keyUnits[right.keys + index]);
                        if (keys[index].descending)
                            result = -result;
                        if (result != 0)
                            return result < 0;
                    }
                    return left.entry->first < right.entry->first;
                }
            };

            const Por::Util::SortKeys& m_keys;
            std::vector<Por::Util::ParsedTraitPath> m_paths;
            std::vector<Match> m_matches;
            std::vector<const Por::View::Unit*> m_keyUnits;
        };

        void MemoryObjectStore::Transaction::SelectSorted(ObjectPattern& pattern, const Por::Util::SortKeys& keys,
            std::uint32_t offset, std::uint32_t limit, ObjectConsumer& consumer) const
        {
            SortedMatches matches(keys, m_store.m_slots.size());
            m_store.Walk(m_store.MakePlan(pattern), false, [&](const Table::value_type& entry) {
                if (pattern.Match(*entry.second.unit))
                    matches.Add(entry);
                return false;
            });
            if (offset >= matches.GetSize())
                return;
            const std::size_t end = std::min<std::uint64_t>(std::uint64_t(offset) + limit, matches.GetSize());
            matches.Order(end);
            for (std::size_t index = offset; index < end; ++index)
                consumer.Consume(matches.Get(index));
        }

        class UnitObjectID : public ObjectPattern
        {
        public:
            explicit UnitObjectID(const boost::shared_ptr<const Por::View::Unit>& selection)
                : m_selection(selection), m_keyObject(*selection, ObjectIDTrait())
            {
            }

            bool Match(const Por::View::Unit& object) override
            {
                return Por::Util::UnitsEqual(GetKeyObject(object), m_keyObject);
            }

        private:
            boost::shared_ptr<const Por::View::Unit> m_selection;
            Por::View::ExcludeTraitUnit m_keyObject;
        };

        class UnitSimilarity : public ObjectPattern
        {
        public:
            explicit UnitSimilarity(const boost::shared_ptr<const Por::View::Unit>& selection) : m_selection(selection)
            {
            }

            bool Match(const Por::View::Unit& object) override { return Por::MatchesPattern(object, *m_selection); }

            const Por::View::Unit& GetSelection() const { return *m_selection; }

        private:
            boost::shared_ptr<const Por::View::Unit> m_selection;
        };

        MemoryObjectStore::Plan MemoryObjectStore::MakePlan(const ObjectPattern& pattern) const
        {
            Plan plan;
            const UnitSimilarity* const similarity = dynamic_cast<const UnitSimilarity*>(&pattern);
            if (!similarity || !Por::PatternCannotThrow(similarity->GetSelection()))
                return plan;
            plan.cannotThrow = true;
            plan.indexed = m_index.Selected(similarity->GetSelection(), plan.hash);
            return plan;
        }

        class UnitMatchPatternFactory : public PatternFactory
        {
        public:
            std::auto_ptr<ObjectPattern> MakePattern(const boost::shared_ptr<const Por::View::Unit>& selection) override
            {
                if (Por::Util::HasTrait(*selection, ObjectIDTrait()))
                    return std::auto_ptr<ObjectPattern>(new UnitObjectID(selection));
                return std::auto_ptr<ObjectPattern>(new UnitSimilarity(selection));
            }
        };
    }

    std::auto_ptr<ObjectStore> CreateMemoryObjectStore(
        Por::Construction::UnitFactory& factory, PatternFactory& patterns)
    {
        return std::auto_ptr<ObjectStore>(new MemoryObjectStore(factory, patterns, Detail::IndexHashes()));
    }

    std::auto_ptr<ObjectStore> CreateMemoryObjectStore(
        Por::Construction::UnitFactory& factory, PatternFactory& patterns, const IndexedProperties& indexed)
    {
        return std::auto_ptr<ObjectStore>(new MemoryObjectStore(factory, patterns, Detail::IndexHashes(indexed)));
    }

    std::auto_ptr<PatternFactory> CreateUnitMatchPatternFactory()
    {
        return std::auto_ptr<PatternFactory>(new UnitMatchPatternFactory);
    }
}
