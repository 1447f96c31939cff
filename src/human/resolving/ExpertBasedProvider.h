#pragma once

#include "common/Guid.h"
#include "common/Mutex.h"
#include "common/NonCopyable.h"
#include "core/HostContext.h"
#include "human/ResolveJobs.h"
#include "items/Hierarchy.h"
#include "items/ItemProvider.h"
#include "items/human/ResolutionTraits.h"
#include "providers/translating/TranslatingItemProvider.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include <map>
#include <memory>
#include <string>

// A per-session item provider that resolves human paths of one item type:
// the key's local ID is the path, and the type's expert walks the items the
// post office holds for the session.
namespace Qarn
{
    namespace Human
    {
        class ResolutionExpert : public virtual Common::NonCopyable
        {
        public:
            ~ResolutionExpert() override {}

            virtual const ExpertTypeInfo& GetTypeInfo() const = 0;
            virtual boost::shared_ptr<Async::Job> Resolve(const Common::WString& path,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) = 0;
        };

        class ResolutionContext : public virtual Common::NonCopyable
        {
        public:
            ~ResolutionContext() override {}

            virtual Zel::Hierarchy& GetHierarchy() = 0;
            virtual Common::Guid GetBrowsingSession() = 0;
        };

        class ExpertFactory : public virtual Common::NonCopyable
        {
        public:
            ~ExpertFactory() override {}

            virtual std::auto_ptr<ResolutionExpert> CreateExpert(
                ComponentManagement::HostContext* hostContext, ResolutionContext& context) = 0;
            virtual const Common::Guid& GetID() const = 0;
        };

        class ExpertFactoryBase : public ExpertFactory
        {
        public:
            explicit ExpertFactoryBase(const Common::Guid& id) : m_id(id) {}

            const Common::Guid& GetID() const override { return m_id; }
            // Throws what building the type throws.
            virtual ExpertTypeInfo DescribeType(
                ResolutionContext& context, Por::Construction::UnitFactory& factory) = 0;

        private:
            Common::Guid m_id;
        };

        // Makes a typified expert over the context's hierarchy for the type
        // that DescribeType gives.
        class TypifiedExpertFactory : public ExpertFactoryBase
        {
        public:
            explicit TypifiedExpertFactory(const Common::Guid& id) : ExpertFactoryBase(id) {}

            std::auto_ptr<ResolutionExpert> CreateExpert(
                ComponentManagement::HostContext* hostContext, ResolutionContext& context) override;
        };

        class ResolutionExpertBase : public ResolutionExpert
        {
        public:
            explicit ResolutionExpertBase(const ExpertTypeInfo& info) : m_info(info) {}

            const ExpertTypeInfo& GetTypeInfo() const override { return m_info; }

        private:
            ExpertTypeInfo m_info;
        };

        // Starts the path resolving jobs for its type; the hierarchy must
        // outlive every job started.
        class TypifiedResolutionExpert : public ResolutionExpertBase
        {
        public:
            TypifiedResolutionExpert(const ExpertTypeInfo& info, Zel::Hierarchy& hierarchy)
                : ResolutionExpertBase(info), m_hierarchy(hierarchy)
            {
            }

            boost::shared_ptr<Async::Job> Resolve(const Common::WString& path,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) override;

        private:
            Zel::Hierarchy& m_hierarchy;
        };

        typedef std::map<std::string, boost::shared_ptr<const Zel::ItemType>> ItemTypeCache;

        // The session's items and types through a translating provider, with
        // a cache of the types that only grows. Lookups of one hierarchy may
        // run on several threads at once: the cache's mutex is never held
        // across the blocking refresh. The post office and the factory must
        // outlive the hierarchy.
        class DmlBasedHierarchy : public Zel::Hierarchy
        {
        public:
            DmlBasedHierarchy(const Zel::ItemKey& rootKey, const Common::Guid& session, Dml::PostOffice* postOffice,
                Por::Construction::UnitFactory* factory);

            Zel::ItemKey RootKey() override { return m_rootKey; }
            // A miss refreshes the cache, blocking until the provider's
            // report has ended; a failed report is thrown.
            boost::shared_ptr<const Zel::ItemType> FindItemType(const std::string& typeID) override;
            // Always refreshes, then hands the cached types in ID order until
            // the processor answers true.
            void ReportItemTypes(Zel::ItemTypeProcessor& processor) override;
            boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> ReportChildren(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) override;

        private:
            // Whether at least one type was added.
            bool Refresh();
            boost::shared_ptr<const Zel::ItemType> Lookup(const std::string& typeID);

            Zel::ItemKey m_rootKey;
            Pvk::TranslatingItemProvider m_provider;
            Common::Mutex m_cacheLock;
            ItemTypeCache m_cache;
        };

        // One browsing session's hierarchy and the expert made for it.
        class SessionalResolutionExpert : public ResolutionExpert, public ResolutionContext
        {
        public:
            SessionalResolutionExpert(const Common::Guid& session, const Zel::ItemKey& rootKey,
                Dml::PostOffice* postOffice, Por::Construction::UnitFactory* factory);
            ~SessionalResolutionExpert() override;

            // Takes the expert over; it must refer to this hierarchy only.
            void SetExpert(std::auto_ptr<ResolutionExpert> expert) { m_expert = expert; }

            const ExpertTypeInfo& GetTypeInfo() const override { return m_expert->GetTypeInfo(); }
            boost::shared_ptr<Async::Job> Resolve(const Common::WString& path,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) override;
            Zel::Hierarchy& GetHierarchy() override { return m_hierarchy; }
            Common::Guid GetBrowsingSession() override { return m_session; }

        private:
            Common::Guid m_session;
            DmlBasedHierarchy m_hierarchy;
            // Destroyed before the hierarchy it refers to.
            std::auto_ptr<ResolutionExpert> m_expert;
        };

        // Serves the expert's one type: ReportProvidedTypes and ResolveItem;
        // the other operations complete at once with 0x14B0001. A resolve job
        // keeps the expert, so the provider may go while it runs.
        class ExpertBasedProvider : public Zel::ItemProvider
        {
        public:
            explicit ExpertBasedProvider(const boost::shared_ptr<ResolutionExpert>& expert);

            boost::shared_ptr<Async::Job> ReportProvidedTypes(
                Zel::ItemTypeProcessor& processor, Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> ResolveItem(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> SubscribeOnItem(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> FindChild(const Zel::ItemKey& parent, const Zel::ItemName& name,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> ReportChildren(const Zel::ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                Async::ActionHandler& handler) const override;
            boost::shared_ptr<Async::Job> SubscribeOnChildren(const Zel::ItemKey& parent,
                const boost::shared_ptr<const Por::View::Unit>& query, Zel::ItemConsumer& consumer,
                std::auto_ptr<Zel::ItemUpdateSubscription>& subscription, Async::ActionHandler& handler) const override;

        private:
            boost::shared_ptr<Async::Job> Unsupported(
                std::uint64_t lineTag, std::uint32_t operation, Async::ActionHandler& handler) const;

            boost::shared_ptr<ResolutionExpert> m_expert;
            boost::shared_ptr<const Zel::ItemType> m_type;
            Common::WString m_protocol;
        };
    }
}
