/*
 * Lets a test issue an asynchronous call on a real core and get its error back as a return value.
 * CoreSetup owns the store and the core, the helpers wrap their arguments and wait through Waited,
 * and ZoneOffice stands in for an office beside the core's own store.
 */
#pragma once
// A server core over a memory store, and readers and doubles for its tests.

#include "dml/post/LayerSamples.h"

#include "dml/server/ServerCore.h"
#include "dml/store/Errors.h"
#include "por/TypedAccess.h"

#include <atomic>
#include <memory>

namespace CoreSamples
{
    using namespace LayerSamples;

    // A memory store, its storage and a core over them; the core goes first.
    struct CoreSetup
    {
        // The member order matters here: provider is initialised from memory.store, and Open()
        // needs both before it can build the core.
        CoreSetup() : provider(*memory.store, Factory()) { Open(); }

        ~CoreSetup() { core.reset(); }

        // Can be called again for a second core over the same stored objects. Reset core first, or
        // the new one is built while the old one still lives.
        void Open() { core = Dml::CreateServerCore(*memory.patterns, Factory(), provider); }

        MemoryStore memory;
        Dml::CoreStorageProvider provider;
        std::auto_ptr<Dml::ServerCore> core;
    };

    inline Common::Error RegisterObject(Dml::ObjectRegistry& editor, UnitPtr object)
    {
        const SharedUnit unit = Share(object);
        return Waited([&](Async::ActionHandler& h) { return editor.Register(*unit, h); });
    }

    inline Common::Error ReportAll(
        Dml::PostOffice& office, CopyReader& reader, UnitPtr selection = Comp(), UnitPtr options = UnitPtr())
    {
        // Null options become an empty SharedUnit rather than a shared null pointer.
        const Dml::ViewSpec spec(Share(selection), options.get() ? Share(options) : SharedUnit());
        return Waited([&](Async::ActionHandler& h) { return office.Report(spec, reader, h); });
    }

    inline std::int64_t StampOf(const Por::View::Unit& object)
    {
        return Por::Util::GetUnitValue<long long>(Por::Util::GetProperty(object, "DmlTimeStamp").GetUnit());
    }

    // Answers every report with one object of its own.
    class ZoneOffice : public Dml::PostOffice
    {
    public:
        JobPtr Subscribe(const Dml::ViewSpec&, Dml::ReportReader&, std::auto_ptr<Dml::Subscription>&,
            Async::ActionHandler& handler) override
        {
            return Async::CompleteWithError(handler, Common::Error(0x7E570001U, 0xFC0001, "not here"));
        }

        JobPtr Report(const Dml::ViewSpec&, Dml::ReportReader& reader, Async::ActionHandler& handler) override
        {
            // Counted before the handler completes, so a test that has waited for its report sees
            // the new count.
            ++reports;
            const UnitPtr object = Person(900, 9);
            reader.Read(*object);
            return Async::CompleteWithSuccess(handler);
        }

        std::atomic<int> reports{0};
    };
}
