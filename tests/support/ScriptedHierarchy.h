#pragma once

// Header only: the test programs, the concurrency tests and the walk
// benchmark each build it into their own program.
#include "async/Completion.h"
#include "async/ExecuteWork.h"
#include "async/Work.h"
#include "items/Hierarchy.h"
#include "items/ReadOnlyItem.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace TestSupport
{
    // A hierarchy given as parent to children lists and item types. It
    // delivers inside the call, or, given a service, as work on the service
    // (a thread pool, or a manual queue that holds each report until it is
    // run); either way it records every ResolveItem and ReportChildren call
    // and honours a consumer's stop.
    class ScriptedHierarchy : public Qarn::Zel::Hierarchy
    {
    public:
        explicit ScriptedHierarchy(Async::Service* service = nullptr) : m_service(service), m_recording(true) {}

        // Every key that is a child somewhere resolves; the root only when set resolvable.
        void SetRoot(const Qarn::Zel::ItemKey& root, bool resolvable = true)
        {
            m_root = root;
            if (resolvable)
                m_resolvable.insert(root);
        }
        void AddType(const std::string& id, const std::vector<std::string>& parentTypes)
        {
            m_types[id].reset(new Qarn::Zel::ItemType(id, false, parentTypes, std::auto_ptr<Por::View::Unit>()));
        }
        void AddChildren(const Qarn::Zel::ItemKey& parent, const std::vector<Qarn::Zel::ItemKey>& children)
        {
            std::vector<Qarn::Zel::ItemKey>& list = m_children[parent];
            list.insert(list.end(), children.begin(), children.end());
            m_resolvable.insert(children.begin(), children.end());
        }
        // Deliveries of the key hand out clones of the item (names and data);
        // other keys become items named by their LocalID, without data.
        void SetItem(std::auto_ptr<Qarn::Zel::Item> item)
        {
            const Qarn::Zel::ItemKey key = item->Key();
            m_items[key].reset(item.release());
        }
        // The report delivers the children first, then fails.
        void FailReport(const Qarn::Zel::ItemKey& parent, const Common::Error& error)
        {
            m_reportFailures[parent] = error;
        }
        void FailResolve(const Common::Error& error) { m_resolveFailure = error; }
        // FindItemType throws the error for the ID.
        void ThrowOnType(const std::string& id, const Common::Error& error) { m_typeErrors[id] = error; }
        // Off for benchmarks.
        void SetRecording(bool recording) { m_recording = recording; }
        // Given a service, the report of this key is still delivered inside
        // the call.
        void DeliverInside(const Qarn::Zel::ItemKey& parent) { m_inside.insert(parent); }
        // Work on the service runs and completes as if no cancel had come.
        void IgnoreCancels() { m_ignoreCancels = true; }

        std::vector<Qarn::Zel::ItemKey> Resolved() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_resolved;
        }
        std::vector<Qarn::Zel::ItemKey> Reported() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_reported;
        }

        Qarn::Zel::ItemKey RootKey() override { return m_root; }

        boost::shared_ptr<const Qarn::Zel::ItemType> FindItemType(const std::string& typeID) override
        {
            const std::map<std::string, Common::Error>::const_iterator error = m_typeErrors.find(typeID);
            if (error != m_typeErrors.end())
                throw error->second;
            const TypeMap::const_iterator found = m_types.find(typeID);
            return found == m_types.end() ? boost::shared_ptr<const Qarn::Zel::ItemType>() : found->second;
        }

        void ReportItemTypes(Qarn::Zel::ItemTypeProcessor& processor) override
        {
            for (const TypeMap::value_type& type : m_types)
            {
                if (processor.Process(type.second))
                    return;
            }
        }

        boost::shared_ptr<Async::Job> ResolveItem(const Qarn::Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>&, Qarn::Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) override
        {
            Record(m_resolved, key);
            if (m_resolveFailure.GetCode() != 0)
                return Deliver(nullptr, consumer, m_resolveFailure, handler);
            // The set's own copy: pool work outlives the caller's argument.
            const std::set<Qarn::Zel::ItemKey>::const_iterator known = m_resolvable.find(key);
            if (known == m_resolvable.end())
                return Deliver(nullptr, consumer, Common::Error(), handler);
            return Deliver(&*known, 1, consumer, Common::Error(), handler);
        }

        boost::shared_ptr<Async::Job> ReportChildren(const Qarn::Zel::ItemKey& key,
            const boost::shared_ptr<const Por::View::Unit>&, Qarn::Zel::ItemConsumer& consumer,
            Async::ActionHandler& handler) override
        {
            Record(m_reported, key);
            const std::map<Qarn::Zel::ItemKey, Common::Error>::const_iterator failure = m_reportFailures.find(key);
            const Common::Error result = failure == m_reportFailures.end() ? Common::Error() : failure->second;
            const ChildMap::const_iterator found = m_children.find(key);
            const bool inside = m_inside.count(key) != 0;
            if (found == m_children.end() || found->second.empty())
                return Deliver(nullptr, 0, consumer, result, handler, inside);
            return Deliver(&found->second[0], found->second.size(), consumer, result, handler, inside);
        }

    private:
        typedef std::map<std::string, boost::shared_ptr<const Qarn::Zel::ItemType>> TypeMap;
        typedef std::map<Qarn::Zel::ItemKey, std::vector<Qarn::Zel::ItemKey>> ChildMap;
        typedef std::map<Qarn::Zel::ItemKey, boost::shared_ptr<const Qarn::Zel::Item>> ItemMap;

        // The items of a range of keys, until the consumer has had enough.
        struct Delivery
        {
            const ScriptedHierarchy* owner;
            const Qarn::Zel::ItemKey* keys;
            std::size_t count;
            Qarn::Zel::ItemConsumer* consumer;
            Common::Error result;

            Common::Error operator()() const
            {
                for (std::size_t index = 0; index < count; ++index)
                {
                    std::auto_ptr<Qarn::Zel::Item> item = owner->MakeItem(keys[index]);
                    if (consumer->Consume(item))
                        break;
                }
                return result;
            }
        };

        // Holds the work's job and lets no cancel reach it.
        class DeafJob : public Async::BaseJob
        {
        public:
            explicit DeafJob(const boost::shared_ptr<Async::Job>& job) : m_job(job) {}
            void Cancel() override {}

        private:
            boost::shared_ptr<Async::Job> m_job;
        };

        boost::shared_ptr<Async::Job> Deliver(const Qarn::Zel::ItemKey* keys, std::size_t count,
            Qarn::Zel::ItemConsumer& consumer, const Common::Error& result, Async::ActionHandler& handler,
            bool inside = false)
        {
            const Delivery delivery{this, keys, count, &consumer, result};
            if (!m_service || inside)
                return Async::CompleteWithError(handler, delivery());
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<Delivery>(delivery));
            const boost::shared_ptr<Async::Job> job = Async::ExecuteWork(*m_service, work, handler);
            if (!m_ignoreCancels)
                return job;
            return boost::shared_ptr<Async::Job>(new DeafJob(job));
        }

        boost::shared_ptr<Async::Job> Deliver(std::nullptr_t, Qarn::Zel::ItemConsumer& consumer,
            const Common::Error& result, Async::ActionHandler& handler)
        {
            return Deliver(static_cast<const Qarn::Zel::ItemKey*>(nullptr), 0, consumer, result, handler);
        }

        std::auto_ptr<Qarn::Zel::Item> MakeItem(const Qarn::Zel::ItemKey& key) const
        {
            const ItemMap::const_iterator found = m_items.find(key);
            if (found != m_items.end())
                return found->second->Clone();
            return std::auto_ptr<Qarn::Zel::Item>(
                new Qarn::Zel::ReadOnlyItem(key, Common::WString(), std::auto_ptr<Por::View::Unit>()));
        }

        void Record(std::vector<Qarn::Zel::ItemKey>& calls, const Qarn::Zel::ItemKey& key)
        {
            if (!m_recording)
                return;
            std::lock_guard<std::mutex> lock(m_lock);
            calls.push_back(key);
        }

        Async::Service* m_service;
        bool m_recording;
        bool m_ignoreCancels = false;
        std::set<Qarn::Zel::ItemKey> m_inside;
        Qarn::Zel::ItemKey m_root;
        std::set<Qarn::Zel::ItemKey> m_resolvable;
        TypeMap m_types;
        ChildMap m_children;
        ItemMap m_items;
        std::map<Qarn::Zel::ItemKey, Common::Error> m_reportFailures;
        std::map<std::string, Common::Error> m_typeErrors;
        Common::Error m_resolveFailure;
        mutable std::mutex m_lock;
        std::vector<Qarn::Zel::ItemKey> m_resolved;
        std::vector<Qarn::Zel::ItemKey> m_reported;
    };
}
