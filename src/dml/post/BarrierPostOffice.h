#pragma once

#include "dml/post/CountingPostOffice.h"

namespace Dml
{
    namespace Server
    {
        // Bounds what one delivery hands a subscriber: with the option
        // "Dml::DataStreamLimit" the initial report and each Read pass at most
        // that many objects or notifications; the rest is copied, held back
        // and handed out by the following Reads before the subscription below
        // is read again. Reports are never limited.
        class BarrierPostOffice : public DelegatingPostOffice
        {
        public:
            BarrierPostOffice(const boost::shared_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory);

            // A limit that is no unsigned 32-bit value throws 0xFA000A, a
            // limit of 0 throws 0xFC0001, before anything is subscribed. A
            // Read of the subscription while the Subscribe or another Read
            // is in progress completes with 0xF90001.
            boost::shared_ptr<Async::Job> Subscribe(const ViewSpec& specification, ReportReader& reader,
                std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler) override;

        private:
            Por::Construction::UnitFactory& m_factory;
        };
    }
}
