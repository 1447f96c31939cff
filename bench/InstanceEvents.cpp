// Instance events through the instance tracker into a restrained item set of
// 1k and 10k machine items: events/s, and the time one Notify holds the
// generator's lock (it holds it for its whole run); no peer: neither is to
// grow from 1k to 10k items beyond noise (today 200 and 104 us at both).
// Unpacking an event's payload from its text and binary packet into the two
// instance records, beside libxml2's xmlReadMemory parsing the same text and
// filling the same records from the tree (BM_Libxml2ReadAndFill), checking
// each conversion as the module's reader does. No aim was set: the bar is
// today's ratio, text unpack at most 1.8x the peer and binary unpack at most
// 1.9x.
// BM_Libxml2ReadMemory, the parse alone, shows what the filling costs.
#include "cluster/InstanceAccessor.h"
#include "common/Text.h"
#include "items/ReadOnlyItem.h"
#include "por/InMemoryUnitFactory.h"
#include "providers/base/InventoryConstants.h"
#include "providers/base/MachineAttributes.h"
#include "providers/instances/InstanceEvents.h"
#include "providers/instances/InstanceTracker.h"
#include "serialization/XmlPacketReader.h"
#include "standins/EventManager.h"
#include "standins/InstanceEvents.h"
#include "standins/InstanceManagers.h"
#include "support/XmlPackets.h"
#include "updates/RestrainedItemSet.h"
#include "updates/UpdateRecords.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using InstanceManagement::Instance;
    using Qarn::Zel::ItemKey;

    typedef boost::shared_ptr<const EventManagement::Event> EventPtr;
    typedef Qarn::Pvk::RestrainedItemSetProvider::EngineTemplate<Qarn::Pvk::UpdateNotifier> Engine;

    // One default factory builds the items, the engine and the updates, so units made by the
    // adapter, the tracker and the notifier all come from the same place.
    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    // Each machine item gets this key as its single parent, so all n items hang under one node.
    const ItemKey kParent(u"dc", Qarn::Pvk::kAllMachinesTypeId);

    // Builds the whole record from n and the name. Two calls with the same n and different names
    // give one machine in two states: same ID, type and path, with only the Name parameter
    // changed. The benchmarks rely on this to produce updates that change an existing item and do
    // not add a new one.
    Instance Machine(std::uint32_t n, const Common::WString& name)
    {
        Instance instance;
        // Only this part of the GUID varies with n, so it alone keeps the machines apart: n = 10
        // gives 0xB000000A.
        instance.ID.Data1 = 0xB0000000U + n;
        instance.ID.Data2 = 0x77;
        instance.Type = Qarn::Pvk::kMachineInstanceType;
        instance.FullPath = u"dc/vm" + Common::WidenString(std::to_string(n));
        // BM_Libxml2ReadAndFill checks that it read back exactly eight parameters, so adding or
        // removing one here means changing the count there too.
        instance.Parameters = {{u"Name", name}, {u"Type", u"vmwesx"}, {u"CPUs", u"4"}, {u"Memory", u"8192"},
            {u"State", u"1"}, {u"OperatingSystem", u"linux"}, {u"Uri", u"vm://host/" + instance.FullPath},
            {u"VMHostName", u"esx-01"}};
        instance.LastBackup = 1700000000;
        return instance;
    }

    // The key depends on the GUID alone, not on name or path, so both states of a machine lead to
    // the same item.
    ItemKey KeyOf(const Instance& instance)
    {
        return ItemKey(Common::GuidToWideString(instance.ID), Qarn::Pvk::kMachineTypeId);
    }

    // Turns instance records into machine items. TrackedSet hands one to its tracker, and
    // BM_NotifyHoldsGeneratorLock uses its own to build items without going through the tracker.
    class MachineAdapter : public Qarn::Pvk::InstanceItemAdapter
    {
    public:
        // Names no types; TrackedSet registers the machine type with the engine itself.
        Qarn::Pvk::ItemTypeList GetProvidedItemTypes() override { return {}; }

        std::auto_ptr<Qarn::Zel::Item> CreateItem(const Instance& instance) override
        {
            return Qarn::Pvk::MakeMachineItem(instance, KeyOf(instance), {kParent}, Factory());
        }

        // Restricts the tracker to the type that Machine() puts into its records. If the two
        // constants came apart, the query would no longer ask for the machines in the inventory.
        InstanceManagement::InstanceQuery GetInstanceQuery() override
        {
            InstanceManagement::InstanceQuery query;
            query.Type = optional_type<std::uint32_t>(Qarn::Pvk::kMachineInstanceType);
            return query;
        }
    };

    // n machines written by a tracker's initial pass.
    struct TrackedSet
    {
        // The manager is constructed from the inventory and the event manager, so those two have
        // to be declared ahead of it among the members.
        explicit TrackedSet(std::uint32_t n)
            : manager(inventory, events),
              engine(Qarn::Pvk::RestrainedItemSetProvider::CreateEngine<Qarn::Pvk::UpdateNotifier>(Factory()))
        {
            // The inventory is filled before the tracker exists, so that its initial pass finds
            // all n machines. They start under the name "first", which is why the event sequences
            // below begin with "second".
            for (std::uint32_t i = 0; i < n; ++i)
                inventory.Add(Machine(i, u"first"));
            accessor = InstanceManagement::CreateManagedInstanceAccessor(&manager);
            // The type is registered before the tracker is created, since the tracker's initial
            // pass already writes items of this type through the engine's notifier.
            engine->RegisterItemType(
                Qarn::Zel::ItemType(Qarn::Pvk::kMachineTypeId, false, std::auto_ptr<Por::View::Unit>()));
            tracker =
                Qarn::Pvk::CreateInstanceTracker(adapter, *accessor, &Factory(), events, engine->GetUpdateNotifier());
        }

        // The tracker was given a reference to the engine's notifier, so it is released before the
        // engine.
        ~TrackedSet()
        {
            tracker.reset();
            engine.reset();
        }

        Host::InstanceInventory inventory;
        Host::EventManager events;
        Host::InstanceManager manager;
        std::unique_ptr<InstanceManagement::InstanceAccessor> accessor;
        MachineAdapter adapter;
        std::auto_ptr<Engine> engine;
        boost::shared_ptr<Qarn::Pvk::InstanceTracker> tracker;
    };

    // Sends prepared update events through the tracker's Handle. Filling the set and building the
    // events happen before the loop and are not timed.
    void BM_InstanceEvents(benchmark::State& state)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
        TrackedSet set(n);
        // Two states per machine, so that every event changes its item.
        std::vector<EventPtr> events;
        // Events 2i and 2i + 1 belong to machine i: the even one renames it to "second", the odd
        // one back to "first".
        for (std::uint32_t i = 0; i < n; ++i)
        {
            events.push_back(Host::MakeInstanceUpdateEvent(2, Machine(i, u"second")));
            events.push_back(Host::MakeInstanceUpdateEvent(2, Machine(i, u"first")));
        }
        std::size_t next = 0;
        for (auto _ : state)
        {
            // Walks all machines in one state, then all in the other. With n = 1000, steps 0 to
            // 999 take indexes 0, 2 up to 1998, steps 1000 to 1999 take 1, 3 up to 1999, and step
            // 2000 is back at 0. A machine therefore comes up again only after n events, and
            // always with the other name.
            const std::size_t at = (next % n) * 2 + (next / n) % 2;
            benchmark::DoNotOptimize(set.tracker->Handle(events[at]));
            ++next;
        }
        // Each pass handles one event, so the iteration count is also the item count.
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    }

    // Calls the notifier directly, leaving out the tracker and its event handling, so that the
    // time is that of Notify and not of turning an event into an item.
    void BM_NotifyHoldsGeneratorLock(benchmark::State& state)
    {
        const std::uint32_t n = static_cast<std::uint32_t>(state.range(0));
        TrackedSet set(n);
        MachineAdapter adapter;
        std::vector<Instance> states;
        // Same layout as the events in BM_InstanceEvents: machine i has "second" at 2i and "first"
        // at 2i + 1.
        for (std::uint32_t i = 0; i < n; ++i)
        {
            states.push_back(Machine(i, u"second"));
            states.push_back(Machine(i, u"first"));
        }
        Qarn::Pvk::UpdateNotifier& notifier = set.engine->GetUpdateNotifier();
        std::size_t next = 0;
        for (auto _ : state)
        {
            // Building the item and wrapping it in an update is kept out of the measured time.
            // Both are made anew on each pass.
            state.PauseTiming();
            const Instance& instance = states[(next % n) * 2 + (next / n) % 2];
            std::auto_ptr<Qarn::Zel::Item> item = adapter.CreateItem(instance);
            const Qarn::Pvk::RewriteItem update(instance.ID, item, Factory());
            state.ResumeTiming();
            notifier.Notify(update);
            ++next;
        }
    }

    // Packed once, on first use, and kept for the life of the program, so callers may hold the
    // reference. The two records differ in name, and the current one has characters beyond ASCII,
    // so decoding them is part of the measured work.
    const std::vector<std::uint8_t>& TextPayload()
    {
        static const std::vector<std::uint8_t> packet = [] {
            InstanceManagement::Events::InstanceUpdate payload;
            payload.InstanceObject = Machine(1, u"current \xD0\xBC");
            payload.Previous = Machine(1, u"previous");
            return Host::PackInstanceUpdate(payload);
        }();
        return packet;
    }

    // Made from the text packet by parsing it and writing the same tree in binary form, so both
    // unpack benchmarks fill their records from the same content. A change to TextPayload carries
    // over by itself.
    const std::vector<std::uint8_t>& BinaryPayload()
    {
        static const std::vector<std::uint8_t> packet = [] {
            const std::vector<std::uint8_t>& text = TextPayload();
            Serialization::buf_ifile<char> file(
                reinterpret_cast<const char*>(text.data()), static_cast<std::uint32_t>(text.size()));
            Serialization::xml_document tree;
            std::uint32_t line = 0;
            std::uint32_t column = 0;
            Serialization::parse_xml_packet(tree, file, line, column);
            const std::string bytes = TestSupport::BinaryXmlWriter(2).Element(*tree).Bytes();
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }();
        return packet;
    }

    // The packet arrives as an argument, so its first-time construction is over before the loop
    // starts. Each pass fills a new payload, so nothing left from an earlier pass can hide a field
    // that was not read; creating and destroying the records counts towards the time.
    void Unpack(benchmark::State& state, const std::vector<std::uint8_t>& packet)
    {
        for (auto _ : state)
        {
            InstanceManagement::Events::InstanceUpdate payload;
            EventManagement::UnpackEventPayload(packet, payload);
            benchmark::DoNotOptimize(payload.InstanceObject.ID);
        }
        // Counts the bytes of the packet given, so bytes per second of the text and binary runs
        // refer to different sizes; compare the times instead.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
    }

    void BM_UnpackTextPayload(benchmark::State& state) { Unpack(state, TextPayload()); }
    void BM_UnpackBinaryPayload(benchmark::State& state) { Unpack(state, BinaryPayload()); }

    void BM_Libxml2ReadMemory(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& packet = TextPayload();
        for (auto _ : state)
        {
            // The file name only labels the document, as the input comes from memory, and
            // XML_PARSE_NONET keeps the parser off the network.
            xmlDocPtr document = xmlReadMemory(reinterpret_cast<const char*>(packet.data()),
                static_cast<int>(packet.size()), "event.xml", nullptr, XML_PARSE_NONET);
            benchmark::DoNotOptimize(document);
            // The tree belongs to the caller and is freed on each pass, so freeing is part of the
            // measured time.
            xmlFreeDoc(document);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
    }

    // Looks at the first child only and gives an empty string, not null, for an element without
    // text, so callers can pass the result straight to strlen or strtoull. The pointer leads into
    // the tree and is valid until xmlFreeDoc.
    const char* TextOf(xmlNodePtr element)
    {
        const xmlNodePtr text = element->children;
        return text && text->type == XML_TEXT_NODE ? reinterpret_cast<const char*>(text->content) : "";
    }

    // The type is checked first because the children of an element can also be text nodes, such as
    // white space between tags.
    bool Named(xmlNodePtr node, const char* name)
    {
        return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
    }

    // Converts into a string of its own, so the result outlives the tree.
    Common::WString WideTextOf(xmlNodePtr element)
    {
        const char* text = TextOf(element);
        Common::WString wide;
        Common::Utf8ToUtf16(wide, text, static_cast<std::uint32_t>(std::strlen(text)));
        return wide;
    }

    // Every conversion checked: a GUID as the module's reader checks it, a
    // number read as a 64-bit value and cut to the field's width, as that
    // reader reads it, and also checked to have digits (that reader takes a
    // text without digits as 0). The run fails when a conversion did.
    class Converter
    {
    public:
        // When no digits are found, strtoull returns 0 and leaves end at the start of the text;
        // the comparison then adds one to the count. An empty text gives 0 and is counted, while
        // "12ab" gives 12 and is not.
        std::uint64_t Unsigned(xmlNodePtr element)
        {
            const char* text = TextOf(element);
            char* end = nullptr;
            const std::uint64_t value = std::strtoull(text, &end, 10);
            m_dropped += end == text;
            return value;
        }

        std::int64_t Signed(xmlNodePtr element)
        {
            const char* text = TextOf(element);
            char* end = nullptr;
            const std::int64_t value = std::strtoll(text, &end, 10);
            m_dropped += end == text;
            return value;
        }

        void Guid(xmlNodePtr element, Common::Guid& guid)
        {
            m_dropped += !Common::GuidFromString(guid, TextOf(element));
        }

        // The count covers both records of a pass, since BM_Libxml2ReadAndFill makes one Converter
        // per pass and hands it to both FillInstance calls.
        std::uint32_t GetDropped() const { return m_dropped; }

    private:
        std::uint32_t m_dropped = 0;
    };

    // The fields the module's reader takes, from the children of the
    // element, as it converts them.
    void FillInstance(xmlNodePtr element, Instance& instance, Converter& convert)
    {
        // Fields are found by name, in whatever order they come. Unknown elements are passed over,
        // and a missing one leaves its member as it was.
        for (xmlNodePtr field = element->children; field; field = field->next)
        {
            if (Named(field, "ID"))
                convert.Guid(field, instance.ID);
            else if (Named(field, "Type"))
                instance.Type = static_cast<std::uint32_t>(convert.Unsigned(field));
            else if (Named(field, "HostID"))
                convert.Guid(field, instance.HostID);
            else if (Named(field, "FullPath"))
                instance.FullPath = WideTextOf(field);
            else if (Named(field, "Parameters"))
            {
                // The pairs sit three levels down, as Parameters, multimap, item, each item
                // holding first and second. Starting the inner loop at null for a node that is not
                // a multimap skips it without another branch.
                for (xmlNodePtr map = field->children; map; map = map->next)
                    for (xmlNodePtr item = Named(map, "multimap") ? map->children : nullptr; item; item = item->next)
                    {
                        if (!Named(item, "item"))
                            continue;
                        // Declared inside the loop, so an item lacking one part gets an empty
                        // string and not the text of the item before.
                        Common::WString first;
                        Common::WString second;
                        for (xmlNodePtr part = item->children; part; part = part->next)
                        {
                            if (Named(part, "first"))
                                first = WideTextOf(part);
                            else if (Named(part, "second"))
                                second = WideTextOf(part);
                        }
                        instance.Parameters.emplace(first, second);
                    }
            }
            else if (Named(field, "LastBackup"))
                instance.LastBackup = convert.Signed(field);
            else if (Named(field, "BackupStatus"))
                instance.BackupStatus = static_cast<std::uint32_t>(convert.Unsigned(field));
            else if (Named(field, "NextBackupTime"))
            {
                // Trigger is a direct child, while Time wraps its content in an optional_type
                // element that holds is_null and value separately. Both are copied as read, so the
                // value is stored even when is_null is set.
                for (xmlNodePtr part = field->children; part; part = part->next)
                {
                    if (Named(part, "Trigger"))
                        instance.NextBackupTime.Trigger = static_cast<std::uint32_t>(convert.Unsigned(part));
                    else if (Named(part, "Time"))
                        for (xmlNodePtr optional = part->children; optional; optional = optional->next)
                            for (xmlNodePtr value = Named(optional, "optional_type") ? optional->children : nullptr;
                                 value; value = value->next)
                            {
                                if (Named(value, "is_null"))
                                    instance.NextBackupTime.Time.is_null =
                                        static_cast<std::uint8_t>(convert.Unsigned(value));
                                else if (Named(value, "value"))
                                    instance.NextBackupTime.Time.value = convert.Signed(value);
                            }
                }
            }
            else if (Named(field, "LastBackupTry"))
                instance.LastBackupTry = convert.Signed(field);
        }
    }

    void BM_Libxml2ReadAndFill(benchmark::State& state)
    {
        const std::vector<std::uint8_t>& packet = TextPayload();
        for (auto _ : state)
        {
            xmlDocPtr document = xmlReadMemory(reinterpret_cast<const char*>(packet.data()),
                static_cast<int>(packet.size()), "event.xml", nullptr, XML_PARSE_NONET);
            InstanceManagement::Events::InstanceUpdate payload;
            Converter convert;
            // The fields lie below the root in PackedObject. The root's own name is not checked.
            for (xmlNodePtr packed = xmlDocGetRootElement(document)->children; packed; packed = packed->next)
                for (xmlNodePtr field = Named(packed, "PackedObject") ? packed->children : nullptr; field;
                     field = field->next)
                {
                    if (Named(field, "InstanceObject"))
                        FillInstance(field, payload.InstanceObject, convert);
                    else if (Named(field, "Previous"))
                        FillInstance(field, payload.Previous, convert);
                }
            // The tree can go before the payload is looked at, because FillInstance copied all
            // numbers, GUIDs and strings out of it.
            xmlFreeDoc(document);
            benchmark::DoNotOptimize(payload.InstanceObject.ID);
            // Guards the comparison against a peer that is fast because it read nothing: no failed
            // conversion, the eight parameters of Machine() in the current record, and a path in
            // the previous one to show that the second record was reached.
            if (convert.GetDropped() != 0 || payload.InstanceObject.Parameters.size() != 8U ||
                payload.Previous.FullPath.empty())
                state.SkipWithError("the records were not filled");
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
    }

    // Arg becomes state.range(0), the number of machines. The index arithmetic divides by it, so
    // it must not be 0.
    BENCHMARK(BM_InstanceEvents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_NotifyHoldsGeneratorLock)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_UnpackTextPayload)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_UnpackBinaryPayload)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_Libxml2ReadAndFill)->Unit(benchmark::kMicrosecond);
    BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMicrosecond);
}
// Supplies main, which runs the benchmarks registered above; --benchmark_filter picks some of them
// by name.
BENCHMARK_MAIN();
