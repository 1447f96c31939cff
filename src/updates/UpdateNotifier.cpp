/*
 * Turns item updates into register, unregister and update commands for an object writer. An entry
 * per item id keeps the current item, its version and its filings in a parent index; an update is
 * applied to that item, and the command follows from whether the item counted as stored before and
 * after. Removing an item or changing its key also strikes the old key from the items that list it
 * as a parent, which the index finds without a walk of the map. The notifier holds the generator's
 * lock to decide and queue a command, releases it, and then drains the queue.
 */
#include "updates/UpdateNotifier.h"

#include "common/MakeShared.h"
#include "items/ReadOnlyItem.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

namespace Qarn
{
    namespace Pvk
    {
        namespace
        {
            const Zel::ItemKey kEmptyKey;

            // An item's key, read in place where the item holds one.
            class KeyOf
            {
            public:
                explicit KeyOf(const Zel::Item& item) : m_key(Zel::HeldKey(item))
                {
                    if (!m_key)
                    {
                        m_copy = item.Key();
                        m_key = &m_copy;
                    }
                }
                // m_key may point at this object's own m_copy, so a copy would point into the
                // object it came from. The item has to outlive a KeyOf, and a key read through a
                // temporary one lasts only for that full expression.
                KeyOf(const KeyOf&) = delete;
                KeyOf& operator=(const KeyOf&) = delete;

                const Zel::ItemKey& operator*() const { return *m_key; }

            private:
                Zel::ItemKey m_copy;
                const Zel::ItemKey* m_key;
            };

            std::atomic<void (*)()> g_beforeCommandStart(nullptr);

            void Start(ObjectWriterCommand& command, ObjectWriter& writer)
            {
                if (void (*const hook)() = g_beforeCommandStart.load(std::memory_order_acquire))
                    hook();
                // Run once and freed afterwards, so a composite may give up
                // each command as it goes.
                if (ObjectWriterCmd::CompositeCommand* const composite =
                        dynamic_cast<ObjectWriterCmd::CompositeCommand*>(&command))
                    composite->ExecuteOnce(writer);
                else
                    command.Execute(writer);
            }
        }

        void Testing::SetBeforeCommandStart(void (*hook)()) { g_beforeCommandStart.store(hook); }

        // Apply repeats this rule from the lists it has at hand, so the two have to change
        // together. An item with a key but no parents is stored only if the update allows that.
        bool CountsAsStored(const Zel::Item& item, bool allowsNoParents)
        {
            if (*KeyOf(item) == kEmptyKey)
                return false;
            return allowsNoParents || !item.Parents().empty();
        }

        CommandGenerator::ParentIndex::ParentIndex() {}

        void CommandGenerator::ParentIndex::FileItemless(const Common::Guid& id) { m_itemless.insert(id); }

        // Walks the old filings and the new parents side by side, which needs both sorted by key
        // and free of duplicates. From filings {A, C} and parents {B, C}, B gets a new filing, C
        // keeps its old one and Unfile takes the id out of A. Filings hold map and set iterators,
        // which stay valid while other elements come and go.
        void CommandGenerator::ParentIndex::Refile(
            const Common::Guid& id, bool hadItem, Filed& filed, const Parents& parents)
        {
            // Filed under the new keys first: should that fail, the index
            // names too many entries, which the cascade checks anyway.
            Filed refiled;
            refiled.reserve(parents.size());
            Filed::const_iterator known = filed.begin();
            for (const Zel::ItemKey* const key : parents)
            {
                const Zel::ItemKey& parent = *key;
                while (known != filed.end() && known->parent->first < parent)
                    ++known;
                if (known != filed.end() && known->parent->first == parent)
                {
                    refiled.push_back(*known);
                    continue;
                }
                Children::iterator children = m_children.lower_bound(parent);
                if (children == m_children.end() || parent < children->first)
                    children = m_children.emplace_hint(children, parent, Ids());
                refiled.push_back(Filing{children, children->second.insert(id).first});
            }
            // Struck off only once the new filings exist, so the entry stays a candidate if filing
            // fails before.
            if (!hadItem)
                m_itemless.erase(id);
            Unfile(filed, refiled);
            filed.swap(refiled);
        }

        // Leaves filed with iterators to erased elements, so the caller has to discard it, as
        // Erase does with the whole entry.
        void CommandGenerator::ParentIndex::Forget(const Common::Guid& id, const Filed& filed) noexcept
        {
            m_itemless.erase(id);
            Unfile(filed, Filed());
        }

        // Takes the id out of the parents in filed that kept does not share; an empty kept removes
        // it from all of them. Both are sorted, so one pass pairs them.
        void CommandGenerator::ParentIndex::Unfile(const Filed& filed, const Filed& kept) noexcept
        {
            Filed::const_iterator keep = kept.begin();
            for (const Filing& filing : filed)
            {
                while (keep != kept.end() && keep->parent->first < filing.parent->first)
                    ++keep;
                if (keep != kept.end() && keep->parent == filing.parent)
                    continue;
                filing.parent->second.erase(filing.id);
                // An empty set means that no other entry has a filing here, so no iterator held
                // elsewhere is lost with the element.
                if (filing.parent->second.empty())
                    m_children.erase(filing.parent);
            }
        }

        // Joins the ids that list the key with those that have no item, in id order and without
        // duplicates: {1, 3} and {2, 3} give 1, 2, 3. The result is a copy, because visiting the
        // entries refiles them and changes the sets.
        std::vector<Common::Guid> CommandGenerator::ParentIndex::Candidates(const Zel::ItemKey& key) const
        {
            std::vector<Common::Guid> ids;
            const std::map<Zel::ItemKey, std::set<Common::Guid>>::const_iterator children = m_children.find(key);
            if (children == m_children.end())
                ids.assign(m_itemless.begin(), m_itemless.end());
            else
                std::set_union(children->second.begin(), children->second.end(), m_itemless.begin(), m_itemless.end(),
                    std::back_inserter(ids));
            return ids;
        }

        bool CommandGenerator::ParentIndex::Lists(const Filed& filed, const Zel::ItemKey& key)
        {
            const Filed::const_iterator found = std::lower_bound(filed.begin(), filed.end(), key,
                [](const Filing& filing, const Zel::ItemKey& parent) { return filing.parent->first < parent; });
            return found != filed.end() && found->parent->first == key;
        }

        // Yields pointers to the distinct parents in key order: C, A, C becomes A, C. They point
        // into the item's own list or into m_copy, so the item has to live as long as they are
        // used.
        CommandGenerator::ParentIndex::Parents::Parents(const Zel::Item& item)
        {
            const Zel::ReadOnlyItem* const held = Zel::AsReadOnly(item);
            if (!held)
                m_copy = item.Parents();
            const std::vector<Zel::ItemKey>& parents = held ? held->HeldParents() : m_copy;
            m_sorted.reserve(parents.size());
            for (const Zel::ItemKey& parent : parents)
                m_sorted.push_back(&parent);
            std::sort(m_sorted.begin(), m_sorted.end(),
                [](const Zel::ItemKey* left, const Zel::ItemKey* right) { return *left < *right; });
            m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end(),
                               [](const Zel::ItemKey* left, const Zel::ItemKey* right) { return *left == *right; }),
                m_sorted.end());
        }

        CommandGenerator::CommandFactory::CommandFactory(
            ControllerMap& controllers, const ParentIndex& index, Por::Construction::UnitFactory& factory)
            : m_controllers(controllers), m_index(index), m_factory(factory)
        {
        }

        std::auto_ptr<ObjectWriterCommand> CommandGenerator::CommandFactory::MakeRegister(const Zel::Item& item) const
        {
            return std::auto_ptr<ObjectWriterCommand>(new ObjectWriterCmd::Register(item, m_factory));
        }

        std::auto_ptr<ObjectWriterCommand> CommandGenerator::CommandFactory::MakeUnregister(
            const Zel::ItemKey& key) const
        {
            return std::auto_ptr<ObjectWriterCommand>(new ObjectWriterCmd::Unregister(key, m_factory));
        }

        std::auto_ptr<ObjectWriterCommand> CommandGenerator::CommandFactory::MakeUpdate(
            const Zel::Item& oldItem, const Zel::Item& newItem) const
        {
            return std::auto_ptr<ObjectWriterCommand>(new ObjectWriterCmd::Update(oldItem, newItem, m_factory));
        }

        // Has to run while the entry still holds the old item, since AddRemoval reads the key to
        // unregister from it. The old key goes before the new item is registered.
        std::auto_ptr<ObjectWriterCommand> CommandGenerator::CommandFactory::MakeReplace(
            const ControllerMap::iterator& entry, const Zel::Item& newItem) const
        {
            std::auto_ptr<ObjectWriterCmd::CompositeCommand> composite(new ObjectWriterCmd::CompositeCommand);
            AddRemoval(*composite, entry);
            composite->Add(MakeRegister(newItem));
            return std::auto_ptr<ObjectWriterCommand>(composite.release());
        }

        // With P listed as a parent by X and Y, the commands for X and Y come before the
        // unregister of P. An entry without an item adds nothing. The entry itself stays in the
        // map; Remove and RemoveOutdated erase it afterwards.
        void CommandGenerator::CommandFactory::AddRemoval(
            ObjectWriterCmd::CompositeCommand& composite, const ControllerMap::iterator& entry) const
        {
            UpdateController& removed = *entry->second;
            if (!removed.HasItem())
                return;
            // A copy, because a reference got from the temporary KeyOf may not outlive this
            // statement.
            const Zel::ItemKey key = *KeyOf(removed.GetItem());
            // Only the entries that list the key or hold no item change, so
            // only they are visited, in map order as a walk of the map would.
            // Visiting one changes only its own item: the list stays valid.
            for (const Common::Guid& id : m_index.Candidates(key))
            {
                // An id can be in the index without an entry, since Process files it before an
                // insertion that may throw. An entry that lists its own key is skipped too.
                const ControllerMap::iterator other = m_controllers.find(id);
                if (other == m_controllers.end() || other == entry)
                    continue;
                UpdateController& controller = *other->second;
                // An item that does not list the key would come back
                // unchanged: no command, the current item kept.
                if (controller.HasItem() && !controller.ListsParent(key))
                    continue;
                const RemoveParent record(other->first, key, m_factory);
                // An entry stays without an item when making its first one threw in Process. It
                // gets one from the record here, and no command follows.
                if (!controller.HasItem())
                    controller.SetItem(record.MakeNewItem());
                else
                    composite.Add(controller.Apply(record));
            }
            composite.Add(MakeUnregister(key));
        }

        // SetEntry has to follow before an item is set, because filing uses the id held in the
        // entry.
        CommandGenerator::UpdateController::UpdateController(const CommandFactory& factory, ParentIndex& index)
            : m_factory(factory), m_version(0U), m_index(index)
        {
        }

        void CommandGenerator::UpdateController::SetItem(std::auto_ptr<Zel::Item> item)
        {
            const ParentIndex::Parents parents(*item);
            SetItem(item, parents);
        }

        // Refile comes first: if it throws, the old item stays, and it needs HasItem as it was
        // before the assignment. The parents may point into the item, which only changes owner
        // here.
        void CommandGenerator::UpdateController::SetItem(
            std::auto_ptr<Zel::Item> item, const ParentIndex::Parents& parents)
        {
            m_index.Refile(m_entry->first, HasItem(), m_filed, parents);
            m_item = item;
        }

        bool CommandGenerator::UpdateController::ListsParent(const Zel::ItemKey& key) const
        {
            return ParentIndex::Lists(m_filed, key);
        }

        void CommandGenerator::UpdateController::Unfile() noexcept { m_index.Forget(m_entry->first, m_filed); }

        // Needs a current item, and judges the old and the new one by the same AllowsNoParents
        // value. When key K goes from parents {P} to none, the command is an update if that value
        // is true and an unregister if not; a new key with both states stored gives a replace. If
        // neither state is stored, the new item is kept without a command.
        std::auto_ptr<ObjectWriterCommand> CommandGenerator::UpdateController::Apply(const Update& update)
        {
            std::auto_ptr<Zel::Item> newItem = update.Apply(*m_item);
            if (!Zel::ItemsDiffer(*m_item, *newItem))
                return std::auto_ptr<ObjectWriterCommand>();
            const bool allowsNoParents = update.AllowsNoParents();
            // The parent lists are empty exactly when their sorted, distinct
            // forms are: the current one is at hand, the new one is needed
            // for the index anyway.
            const ParentIndex::Parents parents(*newItem);
            const bool was = !(*KeyOf(*m_item) == kEmptyKey) && (allowsNoParents || !m_filed.empty());
            const bool is = !(*KeyOf(*newItem) == kEmptyKey) && (allowsNoParents || !parents.empty());
            std::auto_ptr<ObjectWriterCommand> command;
            // The entry keeps its item after an unregister, so a later update can register it
            // again.
            if (was && !is)
                command = m_factory.MakeUnregister(*KeyOf(*m_item));
            else if (!was && is)
                command = m_factory.MakeRegister(*newItem);
            else if (was && is)
            {
                if (*KeyOf(*m_item) == *KeyOf(*newItem))
                    command = m_factory.MakeUpdate(*m_item, *newItem);
                else
                    command = m_factory.MakeReplace(m_entry, *newItem);
            }
            // Comes last, because the commands above are made from the old item and AddRemoval
            // reads its key through the entry.
            SetItem(newItem, parents);
            return command;
        }

        CommandGenerator::CommandGenerator(Por::Construction::UnitFactory& factory)
            : m_factory(new CommandFactory(m_controllers, m_index, factory))
        {
        }

        // Unfile needs the entry's id and controller, so it goes before the erase. The result is
        // the following entry, which lets RemoveOutdated carry on from there.
        CommandGenerator::ControllerMap::iterator CommandGenerator::Erase(const ControllerMap::iterator& entry)
        {
            entry->second->Unfile();
            return m_controllers.erase(entry);
        }

        std::auto_ptr<ObjectWriterCommand> CommandGenerator::Process(const Update& update, std::uint32_t version)
        {
            const Common::Guid itemID = update.GetItemID();
            Common::MutexLock lock(m_mutex);
            ControllerMap::iterator entry = m_controllers.find(itemID);
            if (entry == m_controllers.end())
            {
                // One block with its count, beside which the walks read it.
                const boost::shared_ptr<UpdateController> controller =
                    Common::MakeShared<UpdateController>(*m_factory, m_index);
                // Filed first: an entry is never missing from the index.
                m_index.FileItemless(itemID);
                entry = m_controllers.insert(ControllerMap::value_type(itemID, controller)).first;
                controller->SetEntry(entry);
            }
            UpdateController& controller = *entry->second;
            // Set even when no command results, so an item seen unchanged still counts as current
            // for RemoveOutdated.
            controller.SetVersion(version);
            if (controller.HasItem())
                return controller.Apply(update);
            // A first item that does not count as stored remains in the map without a command;
            // Apply can register it once a later update completes it.
            controller.SetItem(update.MakeNewItem());
            if (CountsAsStored(controller.GetItem(), update.AllowsNoParents()))
                return m_factory->MakeRegister(controller.GetItem());
            return std::auto_ptr<ObjectWriterCommand>();
        }

        std::auto_ptr<ObjectWriterCommand> CommandGenerator::Remove(const Common::Guid& itemID)
        {
            Common::MutexLock lock(m_mutex);
            const ControllerMap::iterator entry = m_controllers.find(itemID);
            if (entry == m_controllers.end())
                return std::auto_ptr<ObjectWriterCommand>();
            std::auto_ptr<ObjectWriterCmd::CompositeCommand> composite(new ObjectWriterCmd::CompositeCommand);
            m_factory->AddRemoval(*composite, entry);
            Erase(entry);
            return std::auto_ptr<ObjectWriterCommand>(composite.release());
        }

        // Entries below the given version go: with 5, version 4 is removed and 5 stays, and with 0
        // nothing is. The cascade in AddRemoval changes items but neither versions nor the set of
        // entries, so the iterator holds and a child is still judged by its own version.
        std::auto_ptr<ObjectWriterCommand> CommandGenerator::RemoveOutdated(std::uint32_t version)
        {
            Common::MutexLock lock(m_mutex);
            if (m_controllers.empty())
                return std::auto_ptr<ObjectWriterCommand>();
            std::auto_ptr<ObjectWriterCmd::CompositeCommand> composite(new ObjectWriterCmd::CompositeCommand);
            for (ControllerMap::iterator entry = m_controllers.begin(); entry != m_controllers.end();)
            {
                if (entry->second->GetVersion() >= version)
                {
                    ++entry;
                    continue;
                }
                m_factory->AddRemoval(*composite, entry);
                entry = Erase(entry);
            }
            return std::auto_ptr<ObjectWriterCommand>(composite.release());
        }

        DmlBasedUpdateNotifier::DmlBasedUpdateNotifier(ObjectWriter& writer, Por::Construction::UnitFactory& factory)
            : m_writer(writer), m_generator(factory)
        {
        }

        // Version 0 also replaces a higher one the item had, so a RemoveOutdated above 0 drops it
        // unless a versioned update comes first.
        void DmlBasedUpdateNotifier::Notify(const Update& update) { Notify(update, 0U); }

        void DmlBasedUpdateNotifier::Queue(std::auto_ptr<ObjectWriterCommand> command)
        {
            if (!command.get())
                return;
            // A shared pointer lets the closure be copied and keeps the command alive until it has
            // run. The writer is held by reference and has to outlive the queued starts.
            const boost::shared_ptr<ObjectWriterCommand> queued(command.release());
            ObjectWriter& writer = m_writer;
            // Decided here, whichever thread starts it.
            const ObjectWriter::Decision decision = writer.Decide();
            m_starts.Append([queued, &writer, decision] { decision.Run([&] { Start(*queued, writer); }); });
        }

        // Queued under the lock, the commands start in the order the
        // generator decided them, so an unregister cannot overtake the
        // register it undoes; started outside it, they reach the store's
        // consumers with no lock of the generator held.
        void DmlBasedUpdateNotifier::Remove(const Common::Guid& itemID)
        {
            Common::MutexLock lock(m_generator.GetMutex());
            Queue(m_generator.Remove(itemID));
            lock.Unlock();
            m_starts.Drain();
        }

        void DmlBasedUpdateNotifier::Notify(const Update& update, std::uint32_t version)
        {
            Common::MutexLock lock(m_generator.GetMutex());
            Queue(m_generator.Process(update, version));
            lock.Unlock();
            m_starts.Drain();
        }

        void DmlBasedUpdateNotifier::RemoveOutdated(std::uint32_t version)
        {
            Common::MutexLock lock(m_generator.GetMutex());
            Queue(m_generator.RemoveOutdated(version));
            lock.Unlock();
            m_starts.Drain();
        }
    }
}
