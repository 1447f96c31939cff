#pragma once

#include "dml/post/PostOffice.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace Dml
{
    // Hears nothing.
    class NullSubscriptionReader : public virtual SubscriptionReader
    {
    public:
        void Appeared(const Por::View::Unit& object) override;
        void Changed(const Por::View::Unit& before, const Por::View::Unit& after) override;
        void Disappeared(const Por::View::Unit& object) override;
    };

    namespace Server
    {
        // The base of the decorators of the read stack: forwards both calls
        // unchanged and shares the inner office.
        class DelegatingPostOffice : public PostOffice
        {
        public:
            explicit DelegatingPostOffice(const boost::shared_ptr<PostOffice>& inner);
            ~DelegatingPostOffice() override;

            boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
                std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;
            boost::shared_ptr<Async::Job> Report(
                const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler) override;

        protected:
            PostOffice& GetInner() const { return m_inner; }

        private:
            boost::shared_ptr<PostOffice> m_share;
            PostOffice& m_inner;
        };

        // Keeps counted subscriptions current: a Subscribe whose options
        // carry "Counter" hands out a subscription that tells its reader only
        // how the counter object changed, at most once per Read.
        class CountingPostOffice : public DelegatingPostOffice
        {
        public:
            // Takes the inner office over.
            CountingPostOffice(std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory);

            // Throws the option errors (0xFA0016 without a template, 0xFA000A
            // for a "FullObjectNotifications" that is no bool, 0xFC000A for a
            // template without key object) before the inner office is called.
            // Completes with 0xFC0001 when no counter object was reported.
            boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
                std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;

        private:
            Por::Construction::UnitFactory& m_factory;
        };
    }
}
