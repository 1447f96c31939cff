#pragma once

// People, tasks and the selections that extend them, and a reference resolver
// over a server post office on a memory store, for the resolver's tests.

#include "dml/post/DataGatewaySamples.h"
#include "dml/triggers/ExtensionSamples.h"

#include "dml/post/CentralPostOffice.h"
#include "dml/post/CountingPostOffice.h"
#include "dml/post/JoinLayer.h"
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

    inline UnitPtr Task(
        const Common::WString& id, const Common::WString& owner, const Common::WString& team, std::int32_t priority = 1)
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

    // Forwards to the office below and keeps what passed.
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
        explicit RecordingOffice(std::auto_ptr<Dml::PostOffice>& owned) : m_owned(owned), m_inner(*m_owned) {}

        JobPtr Subscribe(const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler) override
        {
            calls.push_back(Call{"Subscribe", specification, &reader, &subscription, &handler});
            return m_inner.Subscribe(specification, reader, subscription, handler);
        }

        JobPtr Report(
            const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler) override
        {
            calls.push_back(Call{"Report", specification, &reader, nullptr, &handler});
            return m_inner.Report(specification, reader, handler);
        }

        std::vector<Call> calls;

    private:
        std::auto_ptr<Dml::PostOffice> m_owned;
        Dml::PostOffice& m_inner;
    };

    // Where the resolver sits: straight over the server post office, or in
    // the read stack as a server core builds it (central post office,
    // counting, resolver, join layer, server post office).
    enum class StackKind
    {
        ResolverOnly,
        ReadStack
    };

    inline std::string Name(StackKind kind) { return kind == StackKind::ReadStack ? "ReadStack" : "ResolverOnly"; }

    struct Layers
    {
        std::auto_ptr<Dml::PostOffice> owned;
        boost::shared_ptr<Dml::Server::CentralPostOffice> central;
        RecordingOffice* recorder;
        Dml::ReferenceResolver* resolver;
        Dml::PostOffice* top;
    };

    // The recorder sits right below the resolver, above the join layer.
    inline Layers BuildLayers(Dml::PostOffice& server, StackKind kind)
    {
        Layers layers;
        std::auto_ptr<Dml::PostOffice> recorder;
        if (kind == StackKind::ResolverOnly)
            recorder.reset(new RecordingOffice(server));
        else
        {
            std::auto_ptr<Dml::PostOffice> bottom(new Dml::Server::DelegatingPostOffice(
                boost::shared_ptr<Dml::PostOffice>(&server, [](Dml::PostOffice*) {})));
            std::auto_ptr<Dml::PostOffice> join(new Dml::JoinLayer(bottom, Factory()));
            recorder.reset(new RecordingOffice(join));
        }
        layers.recorder = static_cast<RecordingOffice*>(recorder.get());
        layers.resolver = new Dml::ReferenceResolver(recorder, Factory(), &FixedClock);
        std::auto_ptr<Dml::PostOffice> resolver(layers.resolver);
        if (kind == StackKind::ResolverOnly)
        {
            layers.owned = resolver;
            layers.top = layers.resolver;
            return layers;
        }
        std::auto_ptr<Dml::PostOffice> counting(new Dml::Server::CountingPostOffice(resolver, Factory()));
        layers.central.reset(new Dml::Server::CentralPostOffice(counting, Factory()));
        layers.top = layers.central.get();
        return layers;
    }

    // A client of the stack, with the data gateway to change the store.
    struct ResolverStack : GatewaySamples::PostOfficeSetup
    {
        explicit ResolverStack(StackKind kind = StackKind::ResolverOnly)
            : kind(kind),
              layers(BuildLayers(office, kind)),
              recording(*layers.recorder),
              resolver(layers.resolver),
              top(layers.top)
        {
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
            return Done([&](Async::ActionHandler& h) { return top->Report(spec, reader, h); });
        }

        Common::Error SubscribeTo(UnitPtr selection, Collected& reader, std::auto_ptr<Dml::Subscription>& holder,
            SharedUnit options = SharedUnit())
        {
            const Dml::ViewSpec spec(Share(std::move(selection)), options);
            return Done([&](Async::ActionHandler& h) { return top->Subscribe(spec, reader, holder, h); });
        }

        const StackKind kind;
        Layers layers;
        RecordingOffice& recording;
        Dml::ReferenceResolver* const resolver;
        Dml::PostOffice* const top;
    };

    // Runs a test over both stacks.
    class OverStacks : public testing::TestWithParam<StackKind>
    {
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
