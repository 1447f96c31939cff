/*
 * Builds a working gateway over a memory store for the tests and turns what views and
 * subscriptions receive into short strings to compare. Modifications go through the setup and wait
 * for their result, while a view writes what the gateway hands it into a separate record that the
 * test inspects afterwards. Hooks in that record let a test act at exact points while the view
 * holds the commit gateway. A second setup puts a post office on top of the same parts for tests
 * of subscriptions.
 */
#pragma once
// A data gateway over a memory store, and a view that keeps what it is given.

#include "dml/store/CommitPathSamples.h"

#include "dml/post/DataGateway.h"
#include "support/RecordingTriggerProcessor.h"

#include <gtest/gtest.h>

namespace GatewaySamples
{
    using namespace StoreSamples;

    // Runs a modification, which may wait for the commit gateway, and
    // keeps its job until it has completed.
    inline Common::Error Waited(const std::function<JobPtr(Async::ActionHandler&)>& call)
    {
        TestSupport::RecordingHandler handler;
        // The handle must be kept: letting go of a modification that still waits for the gateway
        // cancels it.
        const JobPtr job = call(handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        return handler.GetResult();
    }

    // Owns everything a gateway needs. A test declares it before its view records, since their
    // readers must not outlive the gateway.
    struct GatewaySetup
    {
        explicit GatewaySetup(const boost::shared_ptr<Dml::Timestamp>& stamps = Dml::IncrementalTimestamp::Create(100))
            : timestamp(stamps),
              provider(*memory.store, Factory()),
              gateway(Dml::CreateDataGateway(*memory.patterns, provider, triggers, timestamp))
        {
        }

        Common::Error Register(std::uint32_t id, std::int32_t score)
        {
            // The object lives in this frame and is passed on by reference, which works because
            // Waited comes back only after its wait. The key and the patch below are handled in
            // the same way.
            const UnitPtr object = Object(id, 0, score);
            return Waited([&](Async::ActionHandler& h) { return gateway->Register(*object, h); });
        }

        Common::Error Update(std::uint32_t id, std::int32_t from, std::int32_t to)
        {
            const UnitPtr key = Key(id);
            // Equal scores give an empty patch, which changes nothing: from 10 to 10 takes no
            // stamp and publishes no change.
            const UnitPtr patch = Patch(id, from, to);
            return Waited([&](Async::ActionHandler& h) { return gateway->Update(*key, *patch, h); });
        }

        Common::Error Unregister(std::uint32_t id)
        {
            const UnitPtr key = Key(id);
            return Waited([&](Async::ActionHandler& h) { return gateway->Unregister(*key, h); });
        }

        // The order of these members matters: the provider is built from the memory store, and the
        // gateway from the members before it. Destruction runs the other way, so the gateway goes
        // first.
        boost::shared_ptr<Dml::Timestamp> timestamp;
        MemoryStore memory;
        TestSupport::RecordingTriggerProcessor triggers;
        Dml::CoreStorageProvider provider;
        std::auto_ptr<Dml::DataGateway> gateway;
    };

    // What a recording view was given; outlives the view, but not the gateway.
    struct ViewRecord
    {
        // One word per call, so an ordinary attach leaves "lock;static;dynamic;".
        std::string calls;
        // The commit gateway is held as long as this is set. Resetting it lets waiting
        // modifications go on.
        std::auto_ptr<Async::Gateway::Flag> hold;
        std::auto_ptr<Dml::ContentReader> staticReader;
        std::auto_ptr<Dml::ContentReader> dynamicReader;
        TestSupport::MessageCollector snapshot;
        // If set, the view reads the snapshot but leaves the reader in the caller's pointer, and
        // staticReader stays null.
        bool leaveStatic = false;
        // Runs in SetStaticContent, while the view holds the commit gateway.
        std::function<void()> onStatic;
        // Runs first in SetDynamicContent.
        std::function<void()> onDynamic;
    };

    // Holds the commit gateway from Lock until SetDynamicContent.
    class RecordingView : public Dml::DataView
    {
    public:
        explicit RecordingView(ViewRecord& record) : m_record(record) {}

        JobPtr Lock(Async::Gateway& gateway, Async::ActionHandler& handler) const override
        {
            // The method is const, but the record is reached through a reference and can still be
            // changed.
            m_record.calls += "lock;";
            return gateway.Capture(m_record.hold, handler);
        }

        JobPtr SetStaticContent(std::auto_ptr<Dml::ContentReader>& reader, Async::ActionHandler& handler) override
        {
            m_record.calls += "static;";
            // Runs before the snapshot is read and with the gateway held, so a modification
            // started here has to wait and is missing from the snapshot.
            if (m_record.onStatic)
                m_record.onStatic();
            if (m_record.leaveStatic)
                return reader->Read(m_record.snapshot, handler);
            // The assignment moves ownership and leaves the caller's pointer null, so the read has
            // to go through the record's own pointer.
            m_record.staticReader = reader;
            return m_record.staticReader->Read(m_record.snapshot, handler);
        }

        JobPtr SetDynamicContent(std::auto_ptr<Dml::ContentReader>& reader, Async::ActionHandler& handler) override
        {
            m_record.calls += "dynamic;";
            if (m_record.onDynamic)
                m_record.onDynamic();
            m_record.dynamicReader = reader;
            // Released last: the change reader is already in the record when waiting modifications
            // begin to commit.
            m_record.hold.reset();
            return Async::CompleteWithSuccess(handler);
        }

    private:
        ViewRecord& m_record;
    };

    inline Common::Error Attach(Dml::DataGateway& gateway, ViewRecord& record, UnitPtr selection = Comp())
    {
        // The gateway gets the view, while the record stays with the test, which can look at it
        // without reaching into the view.
        std::auto_ptr<Dml::DataView> view(new RecordingView(record));
        const Dml::ViewSpec spec(Share(selection), SharedUnit());
        return Done([&](Async::ActionHandler& h) { return gateway.SetView(view, spec, h); });
    }

    // "before>after;" of every change queued for the view since the last call.
    inline std::string Changes(ViewRecord& record)
    {
        TestSupport::MessageCollector changes;
        TestSupport::RecordingHandler handler;
        const JobPtr job = record.dynamicReader->Read(changes, handler);
        // An uncompleted read means that no change was queued. It refers to the two locals above,
        // so it is cancelled before they go out of scope.
        if (!handler.IsCompleted())
        {
            job->Cancel();
            return "waiting";
        }
        return Describe(changes.messages);
    }
}

#include "dml/post/ServerPostOffice.h"
#include "dml/post/ServerView.h"
#include "support/RecordingDisposeManager.h"

namespace GatewaySamples
{
    // "id.score;" per reported object.
    class ReportText : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override
        {
            // The reported object is only lent for the call, and the description takes a shared
            // unit, so a copy is made first.
            text += DescribeImage(Share(Por::Util::CopyUnit(object, Factory()))) + ";";
        }
        std::string text;
    };

    // "+id.score;", "~id.score>id.score;" and "-id.score;" per call; needs
    // full-object notifications.
    class ChangeText : public Dml::SubscriptionReader
    {
    public:
        void Appeared(const Por::View::Unit& object) override { text += "+" + Image(object) + ";"; }
        void Changed(const Por::View::Unit& before, const Por::View::Unit& after) override
        {
            // A score going from 10 to 11 on object 1 adds "~1.10>1.11;".
            text += "~" + Image(before) + ">" + Image(after) + ";";
        }
        void Disappeared(const Por::View::Unit& object) override { text += "-" + Image(object) + ";"; }
        std::string text;

    private:
        static std::string Image(const Por::View::Unit& object)
        {
            return DescribeImage(Share(Por::Util::CopyUnit(object, Factory())));
        }
    };

    // An empty selection takes in all objects. The option asks for whole objects, which a reader
    // needs to describe the image before a change or of a removed object.
    inline Dml::ViewSpec FullSpec(UnitPtr selection = Comp())
    {
        return Dml::ViewSpec(Share(selection), Share(Comp(Prop("FullObjectNotifications", Val(true)))));
    }

    // A data gateway with a server post office over it.
    struct PostOfficeSetup : GatewaySetup
    {
        explicit PostOfficeSetup(
            const boost::shared_ptr<Dml::Timestamp>& stamps = Dml::IncrementalTimestamp::Create(100))
            : GatewaySetup(stamps), office(disposer, *gateway, Factory())
        {
        }

        Common::Error Subscribe(std::auto_ptr<Dml::Subscription>& subscription, ReportText& snapshot,
            const Dml::ViewSpec& spec = FullSpec())
        {
            return Done([&](Async::ActionHandler& h) { return office.Subscribe(spec, snapshot, subscription, h); });
        }

        // The office is built from the disposer and the base's gateway, so the disposer must be
        // declared before it. On destruction the office goes first.
        TestSupport::RecordingDisposeManager disposer;
        Dml::ServerPostOffice office;
    };
}
