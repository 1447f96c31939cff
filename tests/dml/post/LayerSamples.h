#pragma once
// Objects of two kinds, a recording decorator and readers for the tests of
// the layers above the server post office.

#include "dml/post/DataGatewaySamples.h"

#include "dml/post/CountingPostOffice.h"
#include "dml/post/ServerPostOffice.h"
#include "dml/store/QueryOptions.h"
#include "por/ArrayAccess.h"
#include "support/RecordingDisposeManager.h"

#include <algorithm>
#include <mutex>

namespace LayerSamples
{
    using namespace GatewaySamples;

    inline UnitPtr Person(std::uint32_t id, std::uint32_t team)
    {
        return Comp(Prop("ID", Key(id)), Prop("kind", Str(u"person")), Prop("team", Val(team)));
    }

    inline UnitPtr Task(std::uint32_t id, std::uint32_t owner, std::uint32_t team, std::int32_t size)
    {
        return Comp(Prop("ID", Key(id)), Prop("kind", Str(u"task")), Prop("owner", Val(owner)), Prop("team", Val(team)),
            Prop("size", Val(size)));
    }

    struct Request
    {
        bool subscribe;
        SharedUnit selection;
        SharedUnit options;
        // The handle the layer above passed down.
        SharedUnit optionsHandle;
    };

    // Copies every request as it arrives, then forwards it.
    class RecordingOffice : public Dml::Server::DelegatingPostOffice
    {
    public:
        explicit RecordingOffice(const boost::shared_ptr<Dml::PostOffice>& inner) : DelegatingPostOffice(inner) {}

        JobPtr Subscribe(const Dml::ViewSpec& specification, Dml::ReportReader& reader,
            std::auto_ptr<Dml::Subscription>& subscription, Async::ActionHandler& handler) override
        {
            Record(specification, true);
            return DelegatingPostOffice::Subscribe(specification, reader, subscription, handler);
        }

        JobPtr Report(
            const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler) override
        {
            Record(specification, false);
            return DelegatingPostOffice::Report(specification, reader, handler);
        }

        std::vector<Request> Requests() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_requests;
        }

    private:
        void Record(const Dml::ViewSpec& specification, bool subscribe)
        {
            const Request request = {subscribe,
                specification.selection ? Share(Por::Util::CopyUnit(*specification.selection, Factory()))
                                        : SharedUnit(),
                specification.options ? Share(Por::Util::CopyUnit(*specification.options, Factory())) : SharedUnit(),
                specification.options};
            std::lock_guard<std::mutex> lock(m_lock);
            m_requests.push_back(request);
        }

        mutable std::mutex m_lock;
        std::vector<Request> m_requests;
    };

    // The "ID" of every object, in delivery order.
    class IdReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override { ids.push_back(IdOf(object)); }
        std::vector<std::uint32_t> ids;
    };

    // Copies of the objects reported.
    class CopyReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override
        {
            objects.push_back(Por::Util::CopyUnitShared(object, Factory()));
        }
        std::vector<SharedUnit> objects;
    };

    // Each notification as its kind and copies of its units.
    class NotificationReader : public Dml::SubscriptionReader
    {
    public:
        struct Call
        {
            char kind;
            SharedUnit first;
            SharedUnit second;
        };

        void Appeared(const Por::View::Unit& object) override { calls.push_back({'+', Copy(object), SharedUnit()}); }
        void Changed(const Por::View::Unit& before, const Por::View::Unit& after) override
        {
            calls.push_back({'~', Copy(before), Copy(after)});
        }
        void Disappeared(const Por::View::Unit& object) override { calls.push_back({'-', Copy(object), SharedUnit()}); }

        // "+id;", "~id>id;" and "-id;", each id the object's "ID" or the
        // key's own value.
        std::string Text() const
        {
            std::string text;
            for (const Call& call : calls)
            {
                text += call.kind + Id(*call.first);
                if (call.second)
                    text += ">" + Id(*call.second);
                text += ";";
            }
            return text;
        }

        std::vector<Call> calls;

    private:
        static SharedUnit Copy(const Por::View::Unit& unit) { return Por::Util::CopyUnitShared(unit, Factory()); }

        static std::string Id(const Por::View::Unit& unit)
        {
            if (Por::Util::IsComposite(unit))
                return std::to_string(IdOf(unit));
            return std::to_string(Por::Util::GetUnitValue<std::uint32_t>(unit));
        }
    };

    // The elements of the array unit.
    inline std::vector<const Por::View::Unit*> Elements(const Por::View::Unit& array)
    {
        std::vector<const Por::View::Unit*> elements;
        for (std::uint32_t index = 0; index < Por::GetArraySize(array); ++index)
            elements.push_back(Por::GetArrayElement(array, index));
        return elements;
    }

    // Options that sort by "ID", ascending.
    inline UnitPtr ById(UnitPtr options = Comp())
    {
        Dml::Query::AddSort(*options, *Comp(Prop("ID", Val(std::uint32_t(0)))), "Ascending ", Factory());
        return options;
    }

    inline UnitPtr Counted(UnitPtr options = Comp())
    {
        Dml::Query::AddCounter(*options, Factory());
        return options;
    }

    inline Dml::ViewSpec ViewRequest(UnitPtr selection, UnitPtr options = UnitPtr())
    {
        return Dml::ViewSpec(Share(selection), options.get() ? Share(options) : SharedUnit());
    }

    // A gateway over a memory store with a server post office over it,
    // behind a recording decorator.
    struct ServerSetup : GatewaySetup
    {
        ServerSetup()
            : server(new Dml::ServerPostOffice(disposer, *gateway, Factory())), recorder(new RecordingOffice(server))
        {
        }

        Common::Error Store(UnitPtr object)
        {
            const SharedUnit stored = Share(object);
            return Waited([&](Async::ActionHandler& h) { return gateway->Register(*stored, h); });
        }

        // Takes the recorder, to hand it to the layer under test.
        std::auto_ptr<Dml::PostOffice> TakeRecorder()
        {
            std::auto_ptr<Dml::PostOffice> taken(new Dml::Server::DelegatingPostOffice(recorder));
            return taken;
        }

        TestSupport::RecordingDisposeManager disposer;
        boost::shared_ptr<Dml::PostOffice> server;
        boost::shared_ptr<RecordingOffice> recorder;
    };
}
