// The add-ons LoadAddons registers, run as the host runs them over its
// inventory fixture: loaded into the host's registrar, initialised, started
// with the one host context, browsed from the root key and stopped.
#include "core/EntryPoints.h"

#include "common/Text.h"
#include "items/ItemProviderAddOn.h"
#include "items/ItemType.h"
#include "por/InMemoryUnitFactory.h"
#include "standins/Inventory.h"
#include "standins/LoaderProvider.h"
#include "standins/Registrar.h"
#include "support/AsyncDoubles.h"
#include "support/BoundedWait.h"
#include "support/RecordingItemConsumers.h"
#include "support/ScopedAsyncService.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    using Qarn::Zel::ItemKey;
    using Qarn::Zel::ItemProvider;
    using Qarn::Zel::ItemProviderAddOn;

    typedef boost::shared_ptr<const Qarn::Zel::Item> ItemHandle;
    typedef boost::shared_ptr<const Qarn::Zel::ItemType> TypeHandle;

    // Itanium C++ ABI spelling of a pointer to Qarn::Zel::ItemProviderAddOn: P marks the pointer,
    // N and E enclose the nested name, and a length precedes each part, as in 17ItemProviderAddOn.
    const char kItemProviderAddOnCast[] = "PN4Qarn3Zel17ItemProviderAddOnE";

    // Loops use this bound to index both the registrar and kRegistered, so the provider rows must
    // stay together at the front of the table.
    const std::size_t kProviderAddOns = 7;

    // The nine in the order of registration, with the interface each is
    // cast to.
    const struct
    {
        // Compared with GetName and, for the providers, also built into the expected trace lines.
        const char* name;
        const char* cast;
    } kRegistered[] = {
        {"Pvk::VirtualFoldersProviderAddOn", kItemProviderAddOnCast},
        {"Pvk::VirtualMachinesProviderAddOn", kItemProviderAddOnCast},
        {"Pvk::VirtualServersProviderAddOn", kItemProviderAddOnCast},
        {"Pvk::VirtualHostsProviderAddOn", kItemProviderAddOnCast},
        {"Pvk::VirtualWorkstationsProviderAddOn", kItemProviderAddOnCast},
        {"Pvk::VirtualClustersProviderAddOn", kItemProviderAddOnCast},
        {"Pvk::VirtualDisksProviderAddOn", kItemProviderAddOnCast},
        {"VirtualMachineProtectionAddOn", "PN4Qarn3Pvk15ProtectionAddonE"},
        {"Addon responsible for human resolving", "PN4Qarn3Zel24ItemProviderFactoryAddOnE"},
    };

    std::string Narrow(const Common::WString& text)
    {
        std::string utf8;
        Common::Utf16ToUtf8(utf8, text.c_str(), static_cast<std::uint32_t>(text.size()));
        return utf8;
    }

    // With VQA_BUILD_DIR unset the path becomes ./host/inventory.txt, relative to the working
    // directory.
    Host::Inventory ReadFixture()
    {
        const char* build = std::getenv("VQA_BUILD_DIR");
        return Host::Inventory::ReadFile(std::string(build ? build : ".") + "/host/inventory.txt");
    }

    // The static_cast from void* is valid only because Cast is asked for this same pointer type. A
    // null result stays null, which the registration test expects for the last two add-ons.
    ItemProviderAddOn* AsItemProviderAddOn(Core::Addon& addon)
    {
        return static_cast<ItemProviderAddOn*>(addon.Cast(kItemProviderAddOnCast));
    }

    // One line of the browsed tree; the root key is depth 0.
    struct TreeRow
    {
        std::size_t depth;
        std::string type;
        Common::WString localID;
    };

    bool operator==(const TreeRow& left, const TreeRow& right)
    {
        return left.depth == right.depth && left.type == right.type && left.localID == right.localID;
    }

    // GoogleTest finds this by argument-dependent lookup and uses it to print rows in failure
    // messages.
    void PrintTo(const TreeRow& row, std::ostream* out)
    {
        *out << row.depth << " " << row.type << " " << Narrow(row.localID);
    }

    // A started provider with the types it reports.
    struct Serving
    {
        std::string addon;
        // Filled in by Start and not deleted here; the test uses it only until the add-ons are
        // stopped.
        ItemProvider* provider;
        std::vector<TypeHandle> types;

        // Lets Browse skip providers that have no type below the given parent type.
        bool ServesChildrenOf(const std::string& type) const
        {
            return std::any_of(
                types.begin(), types.end(), [&type](const TypeHandle& t) { return t->HasParentType(type); });
        }
    };

    // The processor and handler are locals, so the wait must finish before they go out of scope.
    // EXPECT is used because the fatal ASSERT macros cannot appear in a function that returns a
    // value.
    std::vector<TypeHandle> ProvidedTypes(const ItemProvider& provider)
    {
        TestSupport::RecordingTypeProcessor processor;
        TestSupport::RecordingHandler handler;
        const boost::shared_ptr<Async::Job> job = provider.ReportProvidedTypes(processor, handler);
        EXPECT_TRUE(handler.WaitForCompletion());
        EXPECT_TRUE(handler.GetResult().Succeeded());
        return processor.GetTypes();
    }

    // Depth first, the children of each key ordered by key so that the rows
    // do not depend on displayed names; a key already on the path is listed
    // but not entered. A failed call becomes a row of its own.
    void Browse(const std::vector<Serving>& providers, std::vector<ItemKey>& path, std::vector<TreeRow>& rows)
    {
        // The path must not be empty here; BrowseFrom seeds it with the root.
        const ItemKey parent = path.back();
        // Gathered from all the serving providers before sorting, so siblings from different
        // providers are interleaved by key. A key reported twice is listed twice.
        std::vector<ItemKey> children;
        for (const Serving& serving : providers)
        {
            if (!serving.ServesChildrenOf(parent.ItemType))
                continue;
            TestSupport::RecordingItemConsumer consumer;
            TestSupport::RecordingHandler handler;
            const boost::shared_ptr<Async::Job> job =
                serving.provider->ReportChildren(parent, boost::shared_ptr<const Por::View::Unit>(), consumer, handler);
            // Recording a row instead of using EXPECT lets a failure during an early attempt be
            // retried without failing the test. Items delivered before the failure are still kept.
            if (!handler.WaitForCompletion() || !handler.GetResult().Succeeded())
                rows.push_back({path.size(), "failed: " + serving.addon, parent.LocalID});
            for (const ItemHandle& item : consumer.GetItems())
                children.push_back(item->Key());
        }
        std::sort(children.begin(), children.end());
        for (const ItemKey& key : children)
        {
            // The path holds the ancestors including the root, so its size is the child's depth:
            // three entries (root, machines_root, all_machines) put a machine at depth 3.
            rows.push_back({path.size(), key.ItemType, key.LocalID});
            // Only ancestors are checked, not every key seen. This ends cycles, yet a machine
            // reachable by two routes is listed and entered under both.
            if (std::find(path.begin(), path.end(), key) != path.end())
                continue;
            path.push_back(key);
            Browse(providers, path, rows);
            // Restores the path to this key's ancestors before the next sibling is handled.
            path.pop_back();
        }
    }

    std::vector<TreeRow> BrowseFrom(const std::vector<Serving>& providers, const ItemKey& root)
    {
        std::vector<ItemKey> path(1, root);
        std::vector<TreeRow> rows;
        Browse(providers, path, rows);
        return rows;
    }

    // Checks the level, family and index of each captured line, then returns the texts alone so
    // that they can be compared as one list.
    std::vector<Common::WString> Texts(const std::vector<TestSupport::CapturedTrace>& lines)
    {
        std::vector<Common::WString> texts;
        for (const TestSupport::CapturedTrace& line : lines)
        {
            EXPECT_EQ(line.level, 2);
            EXPECT_EQ(line.family, 0x124U);
            EXPECT_EQ(line.index, 0U);
            texts.push_back(line.text);
        }
        return texts;
    }

    // `"<name>" <event>` for each provider add-on, in order.
    std::vector<Common::WString> Lines(const Common::WString& event)
    {
        std::vector<Common::WString> lines;
        for (std::size_t i = 0; i < kProviderAddOns; ++i)
        {
            // Widened character by character, which is correct only while the names are plain
            // ASCII.
            const std::string name = kRegistered[i].name;
            lines.push_back(u"\"" + Common::WString(name.begin(), name.end()) + u"\" " + event);
        }
        return lines;
    }

    TEST(ProviderAddonsTest, TheNineRegisterInTheirOrder)
    {
        Host::Registrar registrar;
        LoadAddons(&registrar);
        // Fatal, because the loop below indexes kRegistered by the registrar's count and would run
        // past the table if there were more add-ons than rows.
        ASSERT_EQ(registrar.GetCount(), sizeof kRegistered / sizeof kRegistered[0]);
        for (std::size_t i = 0; i < registrar.GetCount(); ++i)
        {
            SCOPED_TRACE(kRegistered[i].name);
            Core::Addon& addon = registrar.Get(i);
            EXPECT_EQ(addon.GetName(), kRegistered[i].name);
            EXPECT_EQ(addon.GetAddonNumber(), 1U);
            EXPECT_NE(addon.Cast(kRegistered[i].cast), nullptr);
            // Only the seven providers hand out item providers directly.
            EXPECT_EQ(AsItemProviderAddOn(addon) != nullptr, i < kProviderAddOns);
        }
    }

    TEST(ProviderAddonsTest, TheSevenProvidersStartBrowseTheFixtureAndStop)
    {
        // Declared first and so destroyed last, after the registrar and the context. Work may
        // complete on pool threads, which is why each report is followed by a wait.
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool);
        service->SetAsynchronizerEnabled(true);
        const Host::Inventory inventory = ReadFixture();
        Host::InventoryContext context(inventory, Por::Construction::GetDefaultUnitFactory());
        Host::LoaderProvider loaderProvider;
        Host::Registrar registrar;
        LoadAddons(&registrar);
        ASSERT_GE(registrar.GetCount(), kProviderAddOns);

        // All the providers are initialised in this loop before the first one is started.
        std::vector<ItemProviderAddOn*> addons;
        for (std::size_t i = 0; i < kProviderAddOns; ++i)
        {
            Core::Addon& addon = registrar.Get(i);
            ASSERT_EQ(addon.GetName(), kRegistered[i].name);
            addons.push_back(AsItemProviderAddOn(addon));
            ASSERT_NE(addons.back(), nullptr) << kRegistered[i].name;
            addon.Initialize(Core::AddonParameters{&loaderProvider, 2});
        }

        // Created after initialisation, so the first Take is expected to hold only the lines
        // written by Start. The later checks rely on Take leaving nothing behind.
        TestSupport::TraceCapture capture;
        std::vector<Serving> providers;
        for (std::size_t i = 0; i < kProviderAddOns; ++i)
        {
            // Reset on each pass, so the null check below proves that this Start call set it.
            ItemProvider* provider = nullptr;
            const Common::Error started = addons[i]->Start(&context.GetContext(), provider);
            ASSERT_TRUE(started.IsEmpty()) << kRegistered[i].name << ": 0x" << std::hex << started.GetCode();
            ASSERT_NE(provider, nullptr) << kRegistered[i].name;
            providers.push_back({kRegistered[i].name, provider, ProvidedTypes(*provider)});
        }
        // Comparing whole lists checks the order and also that each add-on wrote exactly one line.
        EXPECT_EQ(Texts(capture.Take()), Lines(u"запущен."));

        // Local IDs are percent-encoded: "Диск%201" is "Диск 1" and "C%3a" is "C:". The part after
        // @ is the local ID of the owning machine. Machine 55555555 appears under both
        // all_machines and its server, so its subtree occurs twice, one level deeper the second
        // time.
        const std::vector<TreeRow> expected = {
            {1, "vok::vm::machines_root", u"21D50E40-6A05-4e7a-91C1-944C1330C693"},
            {2, "vok::vm::all_machines", u"715B0624-FA27-46e5-A2E0-2D30B797775A"},
            {3, "vok::vm::machine", u"44444444-4444-4444-8444-444444444444"},
            {3, "vok::vm::machine", u"55555555-5555-4555-8555-555555555555"},
            {4, "vok::vm::disk", u"Диск%201@55555555-5555-4555-8555-555555555555"},
            {5, "vok::vm::free_space", u"Свободно@55555555-5555-4555-8555-555555555555"},
            {5, "vok::vm::volume", u"C%3a@55555555-5555-4555-8555-555555555555"},
            {5, "vok::vm::volume", u"D%3a@55555555-5555-4555-8555-555555555555"},
            {4, "vok::vm::disk_group", u"A1000000-0000-4000-8000-000000000006@55555555-5555-4555-8555-555555555555"},
            {5, "vok::vm::volume", u"E%3a@55555555-5555-4555-8555-555555555555"},
            {2, "vok::vm::hosts_and_clusters", u"3DEE1443-C0EA-4607-832E-29F80D1AA38F"},
            {3, "vok::vm::cluster", u"11111111-1111-4111-8111-111111111111"},
            {4, "vok::vm::host", u"22222222-2222-4222-8222-222222222222"},
            {4, "vok::vm::machine", u"44444444-4444-4444-8444-444444444444"},
            {3, "vok::vm::server", u"33333333-3333-4333-8333-333333333333"},
            {4, "vok::vm::machine", u"55555555-5555-4555-8555-555555555555"},
            {5, "vok::vm::disk", u"Диск%201@55555555-5555-4555-8555-555555555555"},
            {6, "vok::vm::free_space", u"Свободно@55555555-5555-4555-8555-555555555555"},
            {6, "vok::vm::volume", u"C%3a@55555555-5555-4555-8555-555555555555"},
            {6, "vok::vm::volume", u"D%3a@55555555-5555-4555-8555-555555555555"},
            {5, "vok::vm::disk_group", u"A1000000-0000-4000-8000-000000000006@55555555-5555-4555-8555-555555555555"},
            {6, "vok::vm::volume", u"E%3a@55555555-5555-4555-8555-555555555555"},
            {2, "vok::vm::workstations", u"0A5C51B9-8BF4-4FF0-840C-753E0E12F6E7"},
            {3, "vok::vm::workstation", u"66666666-6666-4666-8666-666666666666"},
        };
        // The instance providers' stores fill after Start has returned.
        std::vector<TreeRow> rows;
        // Repeats the whole browse until it matches or ten seconds pass. The wait's own result is
        // not used: rows keeps the last attempt, and the matcher below gives the verdict and shows
        // the differences.
        TestSupport::WaitUntil(std::chrono::seconds(10), [&] {
            rows = BrowseFrom(providers, inventory.GetRootKey());
            return rows == expected;
        });
        EXPECT_THAT(rows, testing::ElementsAreArray(expected));
        // Browsing writes no trace line.
        EXPECT_TRUE(capture.Take().empty());

        // Stopped in the order they were started, while the execution service is still alive. The
        // lines are taken straight afterwards, so each must have been written by the time the last
        // Stop returns.
        for (ItemProviderAddOn* addon : addons)
            addon->Stop();
        EXPECT_EQ(Texts(capture.Take()), Lines(u"остановлен."));
    }
}
