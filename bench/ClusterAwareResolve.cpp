// A resolve that the inner provider misses, over ten stored failover
// clusters of 1000 virtual-machine resources each, none of them the machine:
// every cluster is deep-copied and every resource's type and id read. Beside
// it nlohmann::json deep-copying and scanning documents of the same shape.
// No aim was set: the bar is today's ratio, at most 1.5x the JSON peer.
#include "cluster/ClusterSchema.h"
#include "dml/post/PostOffice.h"
#include "items/ItemProvider.h"
#include "por/InMemoryUnitFactory.h"
#include "por/PropertyName.h"
#include "por/UnitUtilities.h"
#include "providers/clusteraware/FailoverClusterAwareProvider.h"
#include "support/Completion.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
    const int kClusters = 10;
    const int kResources = 1000;

    typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;
    typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;

    Por::Construction::UnitFactory& Factory() { return Por::Construction::GetDefaultUnitFactory(); }

    std::string Digits(int value)
    {
        std::string text = std::to_string(value);
        return std::string(4 - text.size(), '0') + text;
    }

    Common::WString Wide(const std::string& text) { return Common::WString(text.begin(), text.end()); }

    void Put(Por::Construction::Unit& composite, const std::string& name, UnitPtr value)
    {
        Por::Util::AddProperty(composite, Por::PropertyName(Wide(name)), value, Factory());
    }

    UnitPtr Text(const std::string& text) { return Factory().CreateValue(Wide(text)); }

    std::string VmId(int cluster, int resource)
    {
        return "4D2C7A1B-0000-" + Digits(cluster) + "-" + Digits(resource) + "-00155D011A2B";
    }

    UnitPtr Resource(int cluster, int index)
    {
        UnitPtr resource = Factory().CreateComposite();
        Put(*resource, "Resource", Text("Virtual Machine vm-" + Digits(index)));
        Put(*resource, "ResourceName", Text("vm-" + Digits(index)));
        Put(*resource, "ApplicationId", Text("app-" + Digits(index)));
        Put(*resource, "OwnerNode", Text("N" + std::to_string(index % 3)));
        UnitPtr nodes = Factory().CreateComposite();
        for (int node = 0; node < 3; ++node)
            Put(*nodes, "N" + std::to_string(node), Factory().CreateNil());
        Put(*resource, "Nodes", nodes);
        UnitPtr common = Factory().CreateComposite();
        Put(*common, "Name", Text("Virtual Machine vm-" + Digits(index)));
        Put(*common, "State", Text("Online"));
        Put(*common, "Type", Text("Virtual Machine"));
        Put(*resource, "ResourceCommonProperties", common);
        UnitPtr own = Factory().CreateComposite();
        Put(*own, "ConfigFile", Text("C:\\ClusterStorage\\vm-" + Digits(index) + ".xml"));
        Put(*own, "VmID", Text(VmId(cluster, index)));
        Put(*resource, "ResourcePrivateProperties", own);
        return resource;
    }

    SharedUnit Cluster(int cluster)
    {
        UnitPtr unit = Factory().CreateComposite();
        UnitPtr className = Factory().CreateValue(Common::WString(ClusterManager::Schema::kClusterClass));
        Por::Util::AddTrait(*unit, Por::PropertyName("Is"), className, Factory());
        UnitPtr key = Factory().CreateComposite();
        Put(*key, "ClusterID", Text("CL-" + Digits(cluster)));
        Put(*key, "ClusterTypeID", Factory().CreateValue(Common::WString(ClusterManager::kFailoverClusterTypeId)));
        Put(*key, "IsAggregated", Factory().CreateValue(false));
        Put(*unit, "Key", key);
        Put(*unit, "Cluster", Text("cluster " + Digits(cluster)));
        UnitPtr resources = Factory().CreateComposite();
        for (int index = 0; index < kResources; ++index)
            Put(*resources, "R" + Digits(index), Resource(cluster, index));
        Put(*unit, "Resources", resources);
        Put(*unit, "Nodes", Factory().CreateComposite());
        Put(*unit, "Hosts", Factory().CreateComposite());
        Put(*unit, "Applications", Factory().CreateComposite());
        return SharedUnit(unit.release());
    }

    // Reports the stored clusters to the reader inside the call.
    class ClusterOffice : public Dml::PostOffice
    {
    public:
        ClusterOffice()
        {
            for (int cluster = 0; cluster < kClusters; ++cluster)
                m_clusters.push_back(Cluster(cluster));
        }

        boost::shared_ptr<Async::Job> Report(
            const Dml::ViewSpec&, Dml::ReportReader& reader, Async::ActionHandler& handler) override
        {
            for (const SharedUnit& cluster : m_clusters)
                reader.Read(*cluster);
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }

        boost::shared_ptr<Async::Job> Subscribe(const Dml::ViewSpec&, Dml::ReportReader&,
            std::auto_ptr<Dml::Subscription>&, Async::ActionHandler& handler) override
        {
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }

    private:
        std::vector<SharedUnit> m_clusters;
    };

    // Knows no machine.
    class MissingProvider : public Qarn::Zel::ItemProvider
    {
    public:
        boost::shared_ptr<Async::Job> ReportProvidedTypes(
            Qarn::Zel::ItemTypeProcessor&, Async::ActionHandler& handler) const override
        {
            return Done(handler);
        }
        boost::shared_ptr<Async::Job> ResolveItem(const Qarn::Zel::ItemKey&, const SharedUnit&,
            Qarn::Zel::ItemConsumer&, Async::ActionHandler& handler) const override
        {
            return Done(handler);
        }
        boost::shared_ptr<Async::Job> SubscribeOnItem(const Qarn::Zel::ItemKey&, const SharedUnit&,
            Qarn::Zel::ItemConsumer&, std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>&,
            Async::ActionHandler& handler) const override
        {
            return Done(handler);
        }
        boost::shared_ptr<Async::Job> FindChild(const Qarn::Zel::ItemKey&, const Qarn::Zel::ItemName&,
            const SharedUnit&, Qarn::Zel::ItemConsumer&, Async::ActionHandler& handler) const override
        {
            return Done(handler);
        }
        boost::shared_ptr<Async::Job> ReportChildren(const Qarn::Zel::ItemKey&, const SharedUnit&,
            Qarn::Zel::ItemConsumer&, Async::ActionHandler& handler) const override
        {
            return Done(handler);
        }
        boost::shared_ptr<Async::Job> SubscribeOnChildren(const Qarn::Zel::ItemKey&, const SharedUnit&,
            Qarn::Zel::ItemConsumer&, std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>&,
            Async::ActionHandler& handler) const override
        {
            return Done(handler);
        }

    private:
        static boost::shared_ptr<Async::Job> Done(Async::ActionHandler& handler)
        {
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }
    };

    class CountingConsumer : public Qarn::Zel::ItemConsumer
    {
    public:
        bool Consume(std::auto_ptr<Qarn::Zel::Item>&) override
        {
            ++items;
            return true;
        }
        int items = 0;
    };

    void BM_ClusterAwareResolveMiss(benchmark::State& state)
    {
        ClusterOffice office;
        const boost::shared_ptr<Qarn::Zel::ItemProvider> inner(new MissingProvider);
        const std::auto_ptr<Qarn::Zel::ItemProvider> provider(
            Qarn::Pvk::CreateFailoverClusterAwareProvider(inner, &office, &Factory()));
        const Qarn::Zel::ItemKey key(u"4D2C7A1B-0000-9999-9999-00155D011A2B", "vok::vm::machine");
        CountingConsumer consumer;
        for (auto _ : state)
        {
            BenchSupport::CheckedAtOnce handler;
            const boost::shared_ptr<Async::Job> job = provider->ResolveItem(key, SharedUnit(), consumer, handler);
            if (!handler.completed)
                state.SkipWithError("the resolve did not complete at once");
            benchmark::DoNotOptimize(job);
        }
        if (consumer.items != 0)
            state.SkipWithError("a machine was found");
        state.SetItemsProcessed(state.iterations() * kClusters * kResources);
    }
    BENCHMARK(BM_ClusterAwareResolveMiss)->Unit(benchmark::kMillisecond);

    nlohmann::json JsonCluster(int cluster)
    {
        nlohmann::json resources = nlohmann::json::object();
        for (int index = 0; index < kResources; ++index)
        {
            resources["R" + Digits(index)] = {{"Resource", "Virtual Machine vm-" + Digits(index)},
                {"ResourceName", "vm-" + Digits(index)}, {"ApplicationId", "app-" + Digits(index)},
                {"OwnerNode", "N" + std::to_string(index % 3)},
                {"Nodes", {{"N0", nullptr}, {"N1", nullptr}, {"N2", nullptr}}},
                {"ResourceCommonProperties",
                    {{"Name", "Virtual Machine vm-" + Digits(index)}, {"State", "Online"},
                        {"Type", "Virtual Machine"}}},
                {"ResourcePrivateProperties",
                    {{"ConfigFile", "C:\\ClusterStorage\\vm-" + Digits(index) + ".xml"},
                        {"VmID", VmId(cluster, index)}}}};
        }
        return {{"@Is", "ClusterManager::Cluster"},
            {"Key",
                {{"ClusterID", "CL-" + Digits(cluster)}, {"ClusterTypeID", "94C56055-B971-4ec5-AD6E-86252D459DF0"},
                    {"IsAggregated", false}}},
            {"Cluster", "cluster " + Digits(cluster)}, {"Resources", resources}, {"Nodes", nlohmann::json::object()},
            {"Hosts", nlohmann::json::object()}, {"Applications", nlohmann::json::object()}};
    }

    bool AsciiCaseEqual(const std::string& left, const std::string& right)
    {
        if (left.size() != right.size())
            return false;
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const char a = left[i] >= 'A' && left[i] <= 'Z' ? left[i] - 'A' + 'a' : left[i];
            const char b = right[i] >= 'A' && right[i] <= 'Z' ? right[i] - 'A' + 'a' : right[i];
            if (a != b)
                return false;
        }
        return true;
    }

    void BM_JsonDeepCopyAndScan(benchmark::State& state)
    {
        std::vector<nlohmann::json> clusters;
        for (int cluster = 0; cluster < kClusters; ++cluster)
            clusters.push_back(JsonCluster(cluster));
        const std::string key = "4D2C7A1B-0000-9999-9999-00155D011A2B";
        int found = 0;
        for (auto _ : state)
        {
            for (const nlohmann::json& stored : clusters)
            {
                const nlohmann::json copy = stored;
                for (const auto& resource : copy.at("Resources").items())
                {
                    const nlohmann::json& value = resource.value();
                    const auto type = value.at("ResourceCommonProperties").find("Type");
                    if (type == value.at("ResourceCommonProperties").end() ||
                        type->get_ref<const std::string&>() != "Virtual Machine")
                        continue;
                    const auto id = value.at("ResourcePrivateProperties").find("VmID");
                    const std::string& vmId = id == value.at("ResourcePrivateProperties").end()
                        ? std::string()
                        : id->get_ref<const std::string&>();
                    if (AsciiCaseEqual(vmId, key))
                        ++found;
                }
            }
            benchmark::DoNotOptimize(found);
        }
        if (found != 0)
            state.SkipWithError("a machine was found");
        state.SetItemsProcessed(state.iterations() * kClusters * kResources);
    }
    BENCHMARK(BM_JsonDeepCopyAndScan)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
