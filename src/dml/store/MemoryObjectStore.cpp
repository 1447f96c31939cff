#include "dml/store/MemoryObjectStore.h"

#include "async/Completion.h"
#include "common/Guid.h"
#include "dml/store/Errors.h"
#include "dml/store/IterableTransaction.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/OneTransactionStore.h"
#include "dml/store/QueryOptions.h"
#include "dml/store/ReportSpecification.h"
#include "por/PatternMatching.h"
#include "por/TraitPaths.h"
#include "por/UnitCopy.h"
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
        typedef std::map<Common::Guid, StoredUnit> Table;

        const Por::PropertyName& ObjectIDTrait()
        {
            static const Por::PropertyName name("ObjectID");
            return name;
        }

        class MemoryObjectStore : public OneTransactionStore
        {
        public:
            class Transaction;

            MemoryObjectStore(Por::Construction::UnitFactory& factory, PatternFactory& patterns)
                : m_factory(factory)
                , m_patterns(patterns)
            {
            }

            boost::shared_ptr<Async::Job> OpenTransaction(
                std::auto_ptr<ObjectStoreTransaction>& transaction, Async::ActionHandler& handler) override;

        private:
            Por::Construction::UnitFactory& m_factory;
            PatternFactory& m_patterns;
            Table m_table;
        };

        // Works on the store's table directly and remembers how to undo each
        // change: the entry it added and the entry it took out, which keeps
        // its node so that putting it back cannot fail.
        class MemoryObjectStore::Transaction : public IterableObjectStoreTransaction
        {
        public:
            explicit Transaction(MemoryObjectStore& store)
                : m_store(store)
            {
                SetUnitFactory(store.m_factory);
            }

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

            // The log entry of the change about to be made, made first so
            // that a change never goes unlogged; dropped again when the
            // change does not happen.
            Change& BeginChange();
            void DropChange() { m_log.pop_back(); }
            void Undo();

            void Count(const ReportSpecification& specification, ObjectConsumer& consumer) const;
            void SelectUnsorted(ObjectPattern& pattern, std::uint32_t offset, std::uint32_t limit,
                ObjectConsumer& consumer) const;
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

        MemoryObjectStore::Transaction::Change& MemoryObjectStore::Transaction::BeginChange()
        {
            m_log.emplace_back();
            return m_log.back();
        }

        void MemoryObjectStore::Transaction::Undo()
        {
            Table& table = m_store.m_table;
            while (!m_log.empty())
            {
                Change& change = m_log.back();
                if (change.added)
                    table.erase(change.addedId);
                if (!change.removed.empty())
                    table.insert(std::move(change.removed));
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
            Change& change = BeginChange();
            try
            {
                if (result)
                    result->SetBefore(boost::shared_ptr<const Por::View::Unit>());
                table.emplace(id, copy);
            }
            catch (...)
            {
                DropChange();
                throw;
            }
            change.added = true;
            change.addedId = id;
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

            const StoredUnit merged(Por::Util::ApplyDiff(*found->second, patch, m_store.m_factory).release());
            // Before any image: a merged object without a key changes nothing.
            const Common::Guid newId = GetObjectID(*merged);
            // Moving onto another object would drop it without a trace.
            if (newId != found->first && table.count(newId))
                return Async::CompleteWithError(handler, MakeObjectExistsError(*merged));

            // The new node is made aside, so that nothing below can fail
            // once the old one is out.
            Table staging;
            staging.emplace(newId, merged);
            Change& change = BeginChange();
            try
            {
                if (result)
                    result->SetBefore(found->second);
            }
            catch (...)
            {
                DropChange();
                throw;
            }
            change.removed = table.extract(found);
            table.insert(staging.extract(staging.begin()));
            change.added = true;
            change.addedId = newId;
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

            Change& change = BeginChange();
            try
            {
                if (result)
                    result->SetBefore(found->second);
            }
            catch (...)
            {
                DropChange();
                throw;
            }
            change.removed = table.extract(found);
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
                consumer.Consume(*found->second);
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
                    SelectSorted(*pattern, Query::ParseSortingOptions(*specification.GetOptions()), offset, limit,
                        consumer);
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
            for (const Table::value_type& entry : m_store.m_table)
            {
                if (pattern->Match(*entry.second))
                    ++count;
            }
            const std::auto_ptr<Por::Construction::Unit> counter =
                Query::MakeCounterObject(count, counterTemplate, m_store.m_factory);
            consumer.Consume(*counter);
        }

        void MemoryObjectStore::Transaction::SelectUnsorted(
            ObjectPattern& pattern, std::uint32_t offset, std::uint32_t limit, ObjectConsumer& consumer) const
        {
            for (const Table::value_type& entry : m_store.m_table)
            {
                if (!pattern.Match(*entry.second))
                    continue;
                if (offset > 0)
                {
                    --offset;
                    continue;
                }
                consumer.Consume(*entry.second);
                if (--limit == 0)
                    return;
            }
        }

        // The matches with the units their sort keys point at, looked up once
        // each; the position in ObjectID order breaks ties, so the order is
        // that of a stable sort of the matches in table order.
        class SortedMatches
        {
        public:
            explicit SortedMatches(const Por::Util::SortKeys& keys)
                : m_keys(keys)
            {
            }

            void Add(const Por::View::Unit& object)
            {
                m_matches.push_back(Match{&object, static_cast<std::uint32_t>(m_matches.size())});
                for (const Por::Util::SortKey& key : m_keys)
                    m_keyUnits.push_back(Por::Util::FindUnitByTraitPath(key.path, object));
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
            const Por::View::Unit& Get(std::size_t index) const { return *m_matches[index].object; }

        private:
            struct Match
            {
                const Por::View::Unit* object;
                std::uint32_t position;
            };

            struct Less
            {
                const Por::Util::SortKeys& keys;
                const std::vector<const Por::View::Unit*>& keyUnits;

                bool operator()(const Match& left, const Match& right) const
                {
                    const std::size_t count = keys.size();
                    const Por::View::Unit* const* leftKeys = keyUnits.data() + left.position * count;
                    const Por::View::Unit* const* rightKeys = keyUnits.data() + right.position * count;
                    for (std::size_t index = 0; index < count; ++index)
                    {
                        int result = Por::Util::CompareOptionalUnits(leftKeys[index], rightKeys[index]);
                        if (keys[index].descending)
                            result = -result;
                        if (result != 0)
                            return result < 0;
                    }
                    return left.position < right.position;
                }
            };

            const Por::Util::SortKeys& m_keys;
            std::vector<Match> m_matches;
            std::vector<const Por::View::Unit*> m_keyUnits;
        };

        void MemoryObjectStore::Transaction::SelectSorted(ObjectPattern& pattern, const Por::Util::SortKeys& keys,
            std::uint32_t offset, std::uint32_t limit, ObjectConsumer& consumer) const
        {
            SortedMatches matches(keys);
            for (const Table::value_type& entry : m_store.m_table)
            {
                if (pattern.Match(*entry.second))
                    matches.Add(*entry.second);
            }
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
                : m_selection(selection)
                , m_keyObject(*selection, ObjectIDTrait())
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
            explicit UnitSimilarity(const boost::shared_ptr<const Por::View::Unit>& selection)
                : m_selection(selection)
            {
            }

            bool Match(const Por::View::Unit& object) override { return Por::MatchesPattern(object, *m_selection); }

        private:
            boost::shared_ptr<const Por::View::Unit> m_selection;
        };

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
        return std::auto_ptr<ObjectStore>(new MemoryObjectStore(factory, patterns));
    }

    std::auto_ptr<PatternFactory> CreateUnitMatchPatternFactory()
    {
        return std::auto_ptr<PatternFactory>(new UnitMatchPatternFactory);
    }
}
