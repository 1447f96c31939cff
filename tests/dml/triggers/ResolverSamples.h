#pragma once

// People, tasks and the selections that extend them, and a reference resolver
// over a server post office on a memory store, for the resolver's tests.

#include "dml/post/DataGatewaySamples.h"
#include "dml/triggers/ExtensionSamples.h"

#include "dml/triggers/ReferenceResolver.h"
#include "por/TraitPaths.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitDiff.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ResolverSamples
{
    using namespace ExtensionSamples;
    using StoreSamples::Done;
    using StoreSamples::JobPtr;

    // The time every test clock tells: 2100-01-01, past the 32-bit end.
    const std::int64_t kNow = 4102444800LL;
    inline std::int64_t FixedClock() { return kNow; }

    // A person is its own key: a reference to it is a part of it carrying
    // "ForeignKey", which the attach extension looks up as "PrimaryKey".
    inline UnitPtr Person(const Common::WString& id, const Common::WString& name)
    {
        return PrimaryKey(Comp(Prop("ID", Str(id)), Prop("kind", Str(u"person")), Prop("name", Str(name))));
    }
    inline UnitPtr OwnerRef(const Common::WString& owner) { return ForeignKey(Comp(Prop("ID", Str(owner)))); }

    // A team is keyed by its "ID"; tasks name it by that value.
    inline UnitPtr Team(const Common::WString& id, const Common::WString& name)
    {
        return Comp(Prop("ID", PrimaryKey(Str(id))), Prop("kind", Str(u"team")), Prop("name", Str(name)));
    }

    inline UnitPtr Task(const Common::WString& id, const Common::WString& owner, const Common::WString& team,
        std::int32_t priority = 1)
    {
        return Comp(Prop("ID", PrimaryKey(Str(id))), Prop("kind", Str(u"task")), Prop("Owner", OwnerRef(owner)),
            Prop("TeamID", Str(team)), Prop("priority", Val(priority)));
    }
    inline UnitPtr KeyOf(const Common::WString& id) { return PrimaryKey(Str(id)); }

    // Tasks with their owner attached; strict unless told otherwise.
    inline UnitPtr TasksWithOwners(bool strict = true)
    {
        UnitPtr attach = strict ? Comp() : With(Comp(), "Strict", Val(false));
        return Comp(Prop("kind", Str(u"task")), Prop("Owner", With(Comp(), "ResolveAttach", attach)));
    }

    // The tasks of the object in hand; the placeholder's unit has the kind
    // of the value it is compared with.
    inline UnitPtr TasksOfTeam()
    {
        return Comp(Prop("kind", Str(u"task")), Prop("TeamID", With(Str(u""), "ObjectIDPlaceholder", Nil())));
    }

    // Teams with the number of their tasks in "tasks".
    inline UnitPtr TeamsWithTaskCounts()
    {
        return Comp(Prop("kind", Str(u"team")), Prop("tasks", With(Nil(), "Count", TasksOfTeam())));
    }

    // A copy without "DmlTimeStamp" at any depth: the stamps differ per run.
    inline void StripStamps(Por::Construction::Unit& unit)
    {
        if (!Por::Util::IsComposite(unit))
            return;
        Por::Util::DeleteProperty(unit, "DmlTimeStamp");
        struct Strip : Por::ItemProcessor<Por::Construction::Property>
        {
            bool Process(Por::Construction::Property& property) override
            {
                StripStamps(property.GetUnit());
                return false;
            }
        } strip;
        Por::Util::EnumerateProperties(unit, strip);
    }
    inline SharedUnit Unstamped(const Por::View::Unit& unit)
    {
        UnitPtr copy = Por::Util::CopyUnit(unit, Factory());
        StripStamps(*copy);
        return Share(std::move(copy));
    }

    // Keeps unstamped copies of what it is given.
    class Collected : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override { objects.push_back(Unstamped(object)); }
        std::vector<SharedUnit> objects;
    };

    // Forwards to the server post office and keeps what passed.
    class RecordingOffice : public Dml::PostOffice
    {
    public:
        struct Call
        {
            std::string kind;
            Dml::ViewSpec specification;
            Dml::ReportReader* reader;
            std::auto_ptr<Dml::Subscription>* holder;
            Async::ActionHandler* handler;
        };

        explicit RecordingOffice(Dml::PostOffice& inner) : m_inner(inner) {}

        JobPtr Subscribe(const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler) override
        {
            calls.push_back(Call{"Subscribe", specification, &reader, &subscription, &handler});
            return m_inner.Subscribe(specification, reader, subscription, handler);
        }

        JobPtr Report(const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler) override
        {
            calls.push_back(Call{"Report", specification, &reader, nullptr, &handler});
            return m_inner.Report(specification, reader, handler);
        }

        std::vector<Call> calls;

    private:
        Dml::PostOffice& m_inner;
    };

    // The stack a client of the resolver sees: resolver, a recorder, the
    // server post office, the data gateway and the memory store.
    struct ResolverStack : GatewaySamples::PostOfficeSetup
    {
        ResolverStack() : recorder(new RecordingOffice(office)), recording(*recorder)
        {
            std::auto_ptr<Dml::PostOffice> inner(recorder.release());
            resolver.reset(new Dml::ReferenceResolver(inner, Factory(), &FixedClock));
        }

        Common::Error Store(UnitPtr object)
        {
            return GatewaySamples::Waited([&](Async::ActionHandler& h) { return gateway->Register(*object, h); });
        }
        Common::Error Change(UnitPtr key, UnitPtr before, UnitPtr after)
        {
            const UnitPtr patch = Por::Util::MakePackedDiff(*before, *after, Factory());
            return GatewaySamples::Waited([&](Async::ActionHandler& h) { return gateway->Update(*key, *patch, h); });
        }
        Common::Error Remove(UnitPtr key)
        {
            return GatewaySamples::Waited([&](Async::ActionHandler& h) { return gateway->Unregister(*key, h); });
        }

        Common::Error ReportAll(UnitPtr selection, Collected& reader, SharedUnit options = SharedUnit())
        {
            const Dml::ViewSpec spec(Share(std::move(selection)), options);
            return Done([&](Async::ActionHandler& h) { return resolver->Report(spec, reader, h); });
        }

        Common::Error SubscribeTo(UnitPtr selection, Collected& reader, std::auto_ptr<Dml::Subscription>& holder,
            SharedUnit options = SharedUnit())
        {
            const Dml::ViewSpec spec(Share(std::move(selection)), options);
            return Done([&](Async::ActionHandler& h) { return resolver->Subscribe(spec, reader, holder, h); });
        }

        std::auto_ptr<RecordingOffice> recorder;
        RecordingOffice& recording;
        std::auto_ptr<Dml::ReferenceResolver> resolver;
    };

    inline SharedUnit FullObjects() { return Share(Comp(Prop("FullObjectNotifications", Val(true)))); }

    // A client read; the handler tells whether and how it completed.
    struct ClientRead
    {
        ClientRead(Dml::Subscription& subscription, RecordingSubscriptionReader& reader)
            : job(subscription.Read(reader, handler))
        {
        }

        TestSupport::RecordingHandler handler;
        JobPtr job;
    };
}
