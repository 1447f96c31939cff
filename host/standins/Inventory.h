#pragma once

#include "DiskManager.h"
#include "HostContext.h"
#include "InstanceManagers.h"
#include "RootKeyProvider.h"
#include "UnitFactoryProvider.h"
#include "common/Error.h"
#include "common/Types.h"
#include "dml/post/PostOffice.h"
#include "dml/server/ServerCore.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/ObjectStore.h"
#include "items/ItemKey.h"
#include "por/UnitFactory.h"
#include "providers/base/DiskLayout.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Host
{
    // A virtual-machine resource of a failover cluster.
    struct InventoryResource
    {
        Common::WString id;
        Common::WString name;
        Common::WString applicationId;
        // Empty: the resource has no owner node.
        Common::WString ownerNode;
        // The common property "Type" and the private property "VmID".
        Common::WString type;
        Common::WString vmId;
    };

    struct InventoryNode
    {
        Common::WString id;
        Common::WString name;
    };

    // A stored failover cluster of the one cluster type the module reads.
    struct InventoryCluster
    {
        Common::WString id;
        Common::WString text;
        std::vector<InventoryNode> nodes;
        std::vector<InventoryResource> resources;
    };

    // What the host knows of the virtual infrastructure, read from a
    // line-based text (host/program/inventory.txt states the format).
    class Inventory
    {
    public:
        // Malformed text throws a Common::Error with kMalformedCode whose
        // message names the line and quotes it as written; nothing is kept of
        // a text that fails.
        static const std::uint32_t kMalformedCode = 0x7F0001;
        static const std::uint32_t kUnreadableCode = 0x7F0002;

        static Inventory Read(std::istream& text);
        // kUnreadableCode, naming the file, when it cannot be opened or read.
        static Inventory ReadFile(const std::string& path);

        const Qarn::Zel::ItemKey& GetRootKey() const { return m_rootKey; }
        const InstanceInventory& GetInstances() const { return m_instances; }
        // By machine URI.
        const std::map<Common::WString, boost::shared_ptr<DiskLayout>>& GetLayouts() const { return m_layouts; }
        // By machine URI, object number to name within that machine's layout.
        typedef std::map<Common::WString, std::map<std::uint32_t, Common::WString>> NameTable;
        const NameTable& GetNames() const { return m_names; }
        const std::vector<InventoryCluster>& GetClusters() const { return m_clusters; }
        // The virtual-machine resources of the clusters whose VmID no
        // instance's ID names, an empty VmID among them.
        std::vector<InventoryResource> GetClusterOnlyMachines() const;

    private:
        class Parser;

        Qarn::Zel::ItemKey m_rootKey;
        InstanceInventory m_instances;
        std::map<Common::WString, boost::shared_ptr<DiskLayout>> m_layouts;
        NameTable m_names;
        std::vector<InventoryCluster> m_clusters;
    };

    // One host context over an inventory: 129 and 177 over a copy of its
    // instances, which ChangeInstance of 129 changes and 132 publishes, 149 with its layouts (an empty one for every other machine URI) and
    // names, 298 over the factory, 317 with its root key, and 272, the post
    // office of a server core over a memory store holding its clusters.
    // The factory must outlive it.
    class InventoryContext
    {
    public:
        // Throws the store's error when a cluster cannot be registered. The
        // core works over the store `inFront` gives for its memory store,
        // the memory store itself without one.
        typedef std::function<Dml::ObjectStore&(Dml::ObjectStore&)> StoreInFront;
        InventoryContext(const Inventory& inventory, Por::Construction::UnitFactory& factory,
            const StoreInFront& inFront = StoreInFront());
        ~InventoryContext();
        InventoryContext(const InventoryContext&) = delete;
        InventoryContext& operator=(const InventoryContext&) = delete;

        HostContext& GetContext() { return m_context; }
        const Inventory& GetInventory() const { return m_inventory; }
        DiskManager& GetDiskManager() { return *m_diskManager; }
        Dml::PostOffice& GetPostOffice() { return *m_postOffice; }
        // Component 129; its changes must not run while a call reads it.
        InstanceManager& GetInstanceManager() { return *m_instanceManager; }
        // Registers the object through the core's editor, waiting for the
        // write; returns its result.
        Common::Error Store(const Por::View::Unit& object);

    private:
        void StoreClusters(Por::Construction::UnitFactory& factory);

        const Inventory m_inventory;
        std::auto_ptr<Dml::PatternFactory> m_patterns;
        std::auto_ptr<Dml::ObjectStore> m_store;
        std::auto_ptr<Dml::CoreStorageProvider> m_storage;
        std::auto_ptr<Dml::ServerCore> m_core;
        std::auto_ptr<Dml::ObjectRegistry> m_editor;
        std::auto_ptr<Dml::PostOffice> m_postOffice;
        RootKeyProvider m_rootKeys;
        InstanceInventory m_instances;
        InstanceManager* m_instanceManager;
        DiskManager* m_diskManager;
        // Last, so the components go before what they serve.
        HostContext m_context;
    };
}
