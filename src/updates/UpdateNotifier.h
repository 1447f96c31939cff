#pragma once

#include "common/Guid.h"
#include "common/Mutex.h"
#include "common/NonCopyable.h"
#include "common/OrderedDrainer.h"
#include "items/Item.h"
#include "por/UnitFactory.h"
#include "updates/ObjectWriter.h"
#include "updates/ObjectWriterCommands.h"
#include "updates/UpdateRecords.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

// The face of an item set that its owner feeds: the last computed state of
// every item it was told about, turned into the writes that bring the
// private store in line.
namespace Qarn
{
    namespace Pvk
    {
        class UpdateNotifier : public virtual Common::NonCopyable
        {
        public:
            virtual void Notify(const Update& update) = 0;
            virtual void Remove(const Common::Guid& itemID) = 0;
        };

        // Stamps each item with the version of its last update, so that one
        // call can forget whatever the latest feed did not report again.
        class VersionedUpdateNotifier : public virtual Common::NonCopyable
        {
        public:
            virtual void Notify(const Update& update, std::uint32_t version) = 0;
            virtual void RemoveOutdated(std::uint32_t version) = 0;
        };

        // The bookkeeping behind a notifier. Every operation returns the
        // command that brings the store in line with its view, or nothing.
        class CommandGenerator
        {
        public:
            class UpdateController;
            typedef std::map<Common::Guid, boost::shared_ptr<UpdateController>> ControllerMap;

            // The entries a removal's cascade has to visit, kept in step with
            // the map: by parent key, the IDs whose items list it, and the IDs
            // that hold no item yet, each in map order. It may name more than
            // that (after an allocation failed), never fewer.
            class ParentIndex : private Common::NonCopyable
            {
            private:
                typedef std::set<Common::Guid> Ids;
                typedef std::map<Zel::ItemKey, Ids> Children;

            public:
                // The sorted, distinct parents of an item, read in place
                // where the item holds them; valid while the item lives.
                class Parents : private Common::NonCopyable
                {
                public:
                    explicit Parents(const Zel::Item& item);

                    typedef std::vector<const Zel::ItemKey*>::const_iterator const_iterator;
                    const_iterator begin() const { return m_sorted.begin(); }
                    const_iterator end() const { return m_sorted.end(); }
                    std::size_t size() const { return m_sorted.size(); }
                    bool empty() const { return m_sorted.empty(); }

                private:
                    // Only for an item that does not hold its parents.
                    std::vector<Zel::ItemKey> m_copy;
                    std::vector<const Zel::ItemKey*> m_sorted;
                };

                // Where one entry is filed under one parent key, so that it
                // leaves again without looking either up.
                struct Filing
                {
                    Children::iterator parent;
                    Ids::iterator id;
                };
                // In the order of the keys.
                typedef std::vector<Filing> Filed;

                ParentIndex();

                void FileItemless(const Common::Guid& id);
                // From where an entry is filed (and, when it held no item,
                // from the itemless) to the sorted, distinct parents of its
                // new item. Should that fail, the entry stays filed as it was.
                void Refile(const Common::Guid& id, bool hadItem, Filed& filed, const Parents& parents);
                void Forget(const Common::Guid& id, const Filed& filed) noexcept;

                // The IDs that list the key or hold no item, in map order.
                std::vector<Common::Guid> Candidates(const Zel::ItemKey& key) const;

                static bool Lists(const Filed& filed, const Zel::ItemKey& key);

            private:
                void Unfile(const Filed& filed, const Filed& kept) noexcept;

                Children m_children;
                Ids m_itemless;
            };

            class CommandFactory : private Common::NonCopyable
            {
            public:
                CommandFactory(
                    ControllerMap& controllers, const ParentIndex& index, Por::Construction::UnitFactory& factory);

                std::auto_ptr<ObjectWriterCommand> MakeRegister(const Zel::Item& item) const;
                std::auto_ptr<ObjectWriterCommand> MakeUnregister(const Zel::ItemKey& key) const;
                std::auto_ptr<ObjectWriterCommand> MakeUpdate(const Zel::Item& oldItem, const Zel::Item& newItem) const;
                std::auto_ptr<ObjectWriterCommand> MakeReplace(
                    const ControllerMap::iterator& entry, const Zel::Item& newItem) const;
                // Appends what removes the entry's item: its key leaves the
                // parents of every other item, then the item leaves the store.
                void AddRemoval(
                    ObjectWriterCmd::CompositeCommand& composite, const ControllerMap::iterator& entry) const;

            private:
                ControllerMap& m_controllers;
                const ParentIndex& m_index;
                Por::Construction::UnitFactory& m_factory;
            };

            class UpdateController
            {
            public:
                UpdateController(const CommandFactory& factory, ParentIndex& index);
                UpdateController(const UpdateController&) = delete;
                UpdateController& operator=(const UpdateController&) = delete;

                // Set right after the controller is put into the map.
                void SetEntry(const ControllerMap::iterator& entry) { m_entry = entry; }

                bool HasItem() const { return m_item.get() != nullptr; }
                const Zel::Item& GetItem() const { return *m_item; }
                void SetItem(std::auto_ptr<Zel::Item> item);
                // Only for a controller that holds an item.
                bool ListsParent(const Zel::ItemKey& key) const;
                // Before the entry leaves the map.
                void Unfile() noexcept;
                std::uint32_t GetVersion() const { return m_version; }
                void SetVersion(std::uint32_t version) { m_version = version; }

                // Only for a controller that holds an item.
                std::auto_ptr<ObjectWriterCommand> Apply(const Update& update);

            private:
                // The parents are the item's.
                void SetItem(std::auto_ptr<Zel::Item> item, const ParentIndex::Parents& parents);

                ControllerMap::iterator m_entry;
                const CommandFactory& m_factory;
                std::auto_ptr<Zel::Item> m_item;
                std::uint32_t m_version;
                ParentIndex& m_index;
                // Where the index holds this entry: under the item's parents.
                ParentIndex::Filed m_filed;
            };

            explicit CommandGenerator(Por::Construction::UnitFactory& factory);
            CommandGenerator(const CommandGenerator&) = delete;
            CommandGenerator& operator=(const CommandGenerator&) = delete;

            std::auto_ptr<ObjectWriterCommand> Process(const Update& update, std::uint32_t version);
            std::auto_ptr<ObjectWriterCommand> Remove(const Common::Guid& itemID);
            std::auto_ptr<ObjectWriterCommand> RemoveOutdated(std::uint32_t version);

            // Recursive. Commands queued for their start under it start in
            // the order of the view.
            Common::Mutex& GetMutex() { return m_mutex; }

        private:
            // Returns the entry's successor.
            ControllerMap::iterator Erase(const ControllerMap::iterator& entry);

            Common::Mutex m_mutex;
            ControllerMap m_controllers;
            ParentIndex m_index;
            const std::auto_ptr<CommandFactory> m_factory;
        };

        // An item counts as stored when its key is not empty and it has a
        // parent, or the update at hand lets it do without.
        bool CountsAsStored(const Zel::Item& item, bool allowsNoParents);

        namespace Testing
        {
            // Called by a notifier operation between deciding its command
            // and starting it, where writes could be reordered. Null but in
            // tests, which set it before their threads start.
            void SetBeforeCommandStart(void (*hook)());
        }

        // The commands start in the order the generator decided them, outside
        // its lock and on one thread at a time: a call that finds another one
        // starting commands leaves its own to that one and returns, so what a
        // consumer of the store's changes does from inside a change (notify
        // again, or wait for a notify on another thread) comes after it. What
        // a start throws reaches the call that ran it, unless the writer
        // watches the deciding thread (ObjectWriter::WatchWrites): such a
        // start is awaited and its failure told there, whoever runs it.
        class DmlBasedUpdateNotifier : public UpdateNotifier, public VersionedUpdateNotifier
        {
        public:
            // The writer is not owned and must outlive the notifier.
            DmlBasedUpdateNotifier(ObjectWriter& writer, Por::Construction::UnitFactory& factory);

            void Notify(const Update& update) override;
            void Remove(const Common::Guid& itemID) override;
            void Notify(const Update& update, std::uint32_t version) override;
            void RemoveOutdated(std::uint32_t version) override;

        private:
            // Under the generator's lock.
            void Queue(std::auto_ptr<ObjectWriterCommand> command);

            ObjectWriter& m_writer;
            CommandGenerator m_generator;
            Common::OrderedDrainer m_starts;
        };
    }
}
