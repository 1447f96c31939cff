/*
 * Turns a text of '|'-separated records into an Inventory and builds a working host context from
 * one. Inventory::Read feeds the text line by line to a Parser, which picks a method by the first
 * field, writes straight into the Inventory and checks references against the records read so far,
 * so a scheme must stand above its disks and an instance above its path. Finish then checks what
 * the whole text must settle. The first malformed line throws, and the half-filled Inventory is
 * dropped. InventoryContext copies the Inventory, builds a server core over a memory store, adds
 * the components and stores the clusters as objects.
 */
#include "Inventory.h"

#include "EventManager.h"

#include "async/WaitingHandler.h"
#include "cluster/ClusterSchema.h"
#include "common/Guid.h"
#include "core/ComponentLocator.h"
#include "common/Text.h"
#include "dml/store/MemoryObjectStore.h"
#include "por/PropertyName.h"
#include "por/UnitUtilities.h"
#include "providers/base/InventoryConstants.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Host
{
    namespace
    {
        const std::uint64_t kMalformedTag = 0x1A7E0C3D5B9F2101ULL;
        const std::uint64_t kUnreadableTag = 0x1A7E0C3D5B9F2102ULL;

        typedef std::vector<std::string> Fields;
        // Copying an auto_ptr hands over ownership and leaves the source null, so a unit passed by
        // value must not be used again by the caller.
        typedef std::auto_ptr<Por::Construction::Unit> UnitPtr;

        // Three bytes and the terminating NUL, hence the "sizeof kByteOrderMark - 1" where it is
        // compared and erased.
        const char kByteOrderMark[] = "\xEF\xBB\xBF";
        // The instance parameters that name another instance above.
        const struct
        {
            // The wide form looks the parameter up in an instance, the narrow one goes into the
            // UTF-8 error message.
            const Common::WChar* name;
            const char* text;
        } kReferenceParameters[] = {{u"Server", "Server"}, {u"VirtualCluster", "VirtualCluster"}};

        // The lead byte and the least and greatest second byte of the
        // three-byte forms of U+D800 to U+DFFF, which are no characters.
        const unsigned char kSurrogateLead = 0xED;
        const unsigned char kSurrogateLeast = 0xA0;
        const unsigned char kSurrogateGreatest = 0xBF;

        // Tells whether an encoded surrogate starts at `at`, which must be a valid index. The
        // second byte decides: ED 9F BF is U+D7FF, an ordinary code point, while ED A0 80 is
        // U+D800. The casts matter where char is signed, since 0xED would otherwise compare as a
        // negative number. The third byte is not looked at, so a form cut off after two bytes
        // counts too.
        bool IsEncodedSurrogate(const std::string& text, std::string::size_type at)
        {
            return static_cast<unsigned char>(text[at]) == kSurrogateLead && at + 1 < text.size() &&
                static_cast<unsigned char>(text[at + 1]) >= kSurrogateLeast &&
                static_cast<unsigned char>(text[at + 1]) <= kSurrogateGreatest;
        }

        // Messages quote the inventory as written, so they are made from its
        // UTF-8; a byte that is not shows as U+FFFD, an encoded surrogate as
        // U+FFFD too and a NUL byte as \0, so that the quote is not cut short.
        Common::Error InventoryError(std::uint64_t tag, std::uint32_t code, const std::string& utf8)
        {
            std::string quotable;
            for (std::string::size_type i = 0; i < utf8.size(); ++i)
            {
                if (utf8[i] == '\0')
                    quotable += "\\0";
                else if (IsEncodedSurrogate(utf8, i))
                {
                    quotable += "\xEF\xBF\xBD";
                    // Together with the loop's own ++i this steps over the whole form. With a
                    // surrogate at 2 in 5 bytes, i becomes 4 and then 5; in only 4 bytes the form
                    // is cut short, so i becomes 3 and then 4, the end.
                    i += i + 2 < utf8.size() ? 2 : 1;
                }
                else
                    quotable += utf8[i];
            }
            Common::WString message;
            Common::Utf8ToUtf16(message, quotable.data(), static_cast<std::uint32_t>(quotable.size()));
            return Common::Error(tag, code, message.c_str());
        }

        // The result has one field more than the line has bars, so fields[0] exists even for an
        // empty line. Empty fields are kept: "a||b" gives "a", "" and "b", and a bar at the end
        // adds an empty last field. There is no way to escape a bar inside a field.
        Fields Split(const std::string& line)
        {
            Fields fields;
            std::string::size_type start = 0;
            for (;;)
            {
                const std::string::size_type bar = line.find('|', start);
                fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos)
                    return fields;
                start = bar + 1;
            }
        }

        // The component that hands out the root key.
        class RootKeyComponent : public Component
        {
        public:
            // Offers a pointer to the provider without owning it, so the provider must outlive
            // this component.
            explicit RootKeyComponent(Qarn::Pvk::RootKeyProviderComponent& keys)
            {
                Offer<Qarn::Pvk::RootKeyProviderComponent>(&keys);
            }
        };

        // Takes ownership of `value`, so the caller's pointer is null afterwards. A nested
        // composite is therefore filled completely first and put into its parent last.
        void Put(Por::Construction::Unit& composite, const Common::WString& name, UnitPtr value,
            Por::Construction::UnitFactory& factory)
        {
            Por::Util::AddProperty(composite, Por::PropertyName(name), value, factory);
        }

        UnitPtr Text(const Common::WString& text, Por::Construction::UnitFactory& factory)
        {
            return factory.CreateValue(text);
        }

        // A stored "ClusterManager::Cluster" object, its "Key" the primary key.
        UnitPtr ClusterObject(const InventoryCluster& cluster, Por::Construction::UnitFactory& factory)
        {
            namespace Schema = ClusterManager::Schema;
            UnitPtr object = factory.CreateComposite();
            UnitPtr className = Text(Schema::kClusterClass, factory);
            Por::Util::AddTrait(*object, Por::PropertyName(Schema::kIs), className, factory);

            // The cluster is identified by its id, its type id and the aggregated flag together;
            // the nil trait marks this composite as the primary key.
            UnitPtr key = factory.CreateComposite();
            Por::Util::AddNilTrait(*key, "PrimaryKey", factory);
            Put(*key, Schema::kClusterId, Text(cluster.id, factory), factory);
            Put(*key, Schema::kClusterTypeId, Text(ClusterManager::kFailoverClusterTypeId, factory), factory);
            Put(*key, Schema::kIsAggregated, factory.CreateValue(false), factory);
            Put(*object, Schema::kKey, key, factory);

            Put(*object, Schema::kCluster, Text(cluster.text, factory), factory);
            UnitPtr type = factory.CreateComposite();
            Put(*type, Schema::kClusterTypeName, Text(u"Failover", factory), factory);
            Put(*type, Schema::kClusterTypeId, Text(ClusterManager::kFailoverClusterTypeId, factory), factory);
            Put(*object, Schema::kClusterType, type, factory);

            UnitPtr nodes = factory.CreateComposite();
            // Each node is stored under its own id as the property name, and the id is repeated
            // inside the entry.
            for (const InventoryNode& node : cluster.nodes)
            {
                UnitPtr entry = factory.CreateComposite();
                Put(*entry, Schema::kNodeId, Text(node.id, factory), factory);
                Put(*entry, Schema::kNodeName, Text(node.name, factory), factory);
                Put(*nodes, node.id, entry, factory);
            }
            Put(*object, Schema::kNodes, nodes, factory);
            Put(*object, Schema::kHosts, factory.CreateComposite(), factory);

            UnitPtr resources = factory.CreateComposite();
            UnitPtr applications = factory.CreateComposite();
            // The inventory has no record for applications, so they are derived from the
            // resources, one for each distinct application id. Resources r1 and r2 with
            // application a1 and r3 with a2 give two applications, each with its id as its name
            // too.
            std::set<Common::WString> applicationIds;
            for (const InventoryResource& resource : cluster.resources)
            {
                UnitPtr entry = factory.CreateComposite();
                Put(*entry, Schema::kResource, Text(resource.id, factory), factory);
                Put(*entry, Schema::kResourceName, Text(resource.name, factory), factory);
                Put(*entry, Schema::kApplicationId, Text(resource.applicationId, factory), factory);
                // A resource without an owner node gets no such property at all, rather than one
                // with empty text.
                if (!resource.ownerNode.empty())
                    Put(*entry, Schema::kOwnerNode, Text(resource.ownerNode, factory), factory);
                Put(*entry, Schema::kNodes, factory.CreateComposite(), factory);
                UnitPtr common = factory.CreateComposite();
                Put(*common, u"Type", Text(resource.type, factory), factory);
                Put(*entry, Schema::kResourceCommonProperties, common, factory);
                UnitPtr own = factory.CreateComposite();
                Put(*own, u"VmID", Text(resource.vmId, factory), factory);
                Put(*entry, Schema::kResourcePrivateProperties, own, factory);
                Put(*resources, resource.id, entry, factory);

                // An application already stored ends this pass early. Whatever is to be done for
                // every resource must stand above this line, or it is skipped for the second and
                // later resources of an application.
                if (!applicationIds.insert(resource.applicationId).second)
                    continue;
                UnitPtr application = factory.CreateComposite();
                Put(*application, Schema::kApplicationId, Text(resource.applicationId, factory), factory);
                Put(*application, Schema::kApplicationName, Text(resource.applicationId, factory), factory);
                Put(*application, Schema::kApplicationAttributes, factory.CreateComposite(), factory);
                Put(*application, Schema::kNodes, factory.CreateComposite(), factory);
                Put(*applications, resource.applicationId, application, factory);
            }
            Put(*object, Schema::kResources, resources, factory);
            Put(*object, Schema::kApplications, applications, factory);
            return object;
        }
    }

    // Reads one line at a time into the inventory; throws on the first
    // malformed line.
    class Inventory::Parser
    {
    public:
        explicit Parser(Inventory& inventory) : m_inventory(inventory), m_line(0), m_hasRoot(false) {}

        void Line(const std::string& text)
        {
            // Counted before anything can return, so blank lines and comments count too and the
            // number in a message matches the text. The first line is 1.
            ++m_line;
            m_text = text;
            // A mark is dropped on the first line only. Left in place, it would become part of the
            // first field and make the record kind unknown.
            if (m_line == 1 && m_text.compare(0, sizeof kByteOrderMark - 1, kByteOrderMark) == 0)
                m_text.erase(0, sizeof kByteOrderMark - 1);
            // std::getline removes the line feed but leaves the carriage return of a CRLF ending,
            // which would otherwise end up in the last field.
            if (!m_text.empty() && m_text.back() == '\r')
                m_text.pop_back();
            // Leading blanks are ignored only to find empty lines and comments. Fields are not
            // trimmed, so " root|..." fails as an unknown record.
            const std::string::size_type first = m_text.find_first_not_of(" \t");
            if (first == std::string::npos || m_text[first] == '#')
                return;
            // Either would reach the module as a name it cannot show as written.
            for (std::string::size_type i = 0; i < m_text.size(); ++i)
            {
                if (m_text[i] == '\0')
                    Fail("a NUL byte");
                if (IsEncodedSurrogate(m_text, i))
                    Fail("text is not UTF-8: an encoded surrogate");
            }
            const Fields fields = Split(m_text);
            const std::string& kind = fields[0];
            if (kind == "root")
                Root(fields);
            else if (kind == "instance")
                Instance(fields);
            else if (kind == "path")
                Path(fields);
            else if (kind == "scheme")
                Scheme(fields);
            else if (kind == "disk")
                Disk(fields);
            else if (kind == "volume")
                Volume(fields);
            else if (kind == "free")
                Free(fields);
            else if (kind == "name")
                Name(fields);
            else if (kind == "cluster")
                Cluster(fields);
            else if (kind == "node")
                Node(fields);
            else if (kind == "resource")
                Resource(fields);
            else
                Fail("unknown record \"" + kind + "\"");
        }

        // Checks what no single line can show, so it must run once after the last line. A path
        // record may stand anywhere below its instance, so a missing one is known only at the end.
        void Finish()
        {
            if (!m_hasRoot)
                throw Common::Error(kMalformedTag, kMalformedCode, "inventory: no root record");
            // An item shows its instance's full path as its name.
            for (const InstanceManagement::Instance& instance : m_inventory.m_instances.GetRecords())
            {
                const Listed& listed = m_listed.at(instance.ID);
                if (!listed.hasPath)
                    throw InventoryError(kMalformedTag, kMalformedCode,
                        "inventory line " + std::to_string(listed.line) + ": instance " + listed.id +
                            " has no path record");
            }
        }

    private:
        // Kept for each instance so that Finish can name the line and the GUID as written, long
        // after m_text holds something else.
        struct Listed
        {
            std::size_t line;
            std::string id;
            bool hasPath;
        };

        // Quotes m_text, the current line without byte order mark and carriage return, so it is
        // meant for use while a line is being parsed. Being noreturn, it lets FindScheme and
        // FindCluster end in it without returning a value.
        [[noreturn]] void Fail(const std::string& reason) const
        {
            throw InventoryError(
                kMalformedTag, kMalformedCode, "inventory line " + std::to_string(m_line) + ": " + reason + ": " + m_text);
        }

        // The record kind counts as a field. Without `most` the number must be exactly `least`;
        // Count(fields, 5, 6) takes five or six, and Instance passes the greatest size_t to leave
        // the upper end open.
        void Count(const Fields& fields, std::size_t least, std::size_t most = 0) const
        {
            if (fields.size() < least || fields.size() > (most ? most : least))
                Fail("wrong number of fields");
        }

        Common::WString Wide(const std::string& text) const
        {
            Common::WString wide;
            if (!Common::Utf8ToUtf16(wide, text.data(), static_cast<std::uint32_t>(text.size())))
                Fail("text is not UTF-8");
            return wide;
        }

        // Reads plain decimal digits, so a sign, a blank or an empty text fails. The greatest
        // 64-bit value has 20 digits, and longer texts are refused even if they only have leading
        // zeros.
        std::uint64_t Number(const std::string& text, std::uint64_t most) const
        {
            if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
                Fail("\"" + text + "\" is not a number");
            std::uint64_t value = 0;
            for (const char digit : text)
            {
                const std::uint64_t d = static_cast<std::uint64_t>(digit - '0');
                // Tests before multiplying, because unsigned arithmetic would wrap around
                // unnoticed. With value 1844674407370955161 a next digit 5 still passes and gives
                // 18446744073709551615, the maximum; a 6 lowers the limit to 1844674407370955160
                // and fails.
                if (value > (~0ULL - d) / 10U)
                    Fail("\"" + text + "\" is too large");
                value = value * 10U + d;
            }
            if (value > most)
                Fail("\"" + text + "\" is too large");
            return value;
        }

        std::uint32_t Number32(const std::string& text) const
        {
            // The limit passed to Number ensures that the cast loses nothing; 4294967296 fails
            // instead of becoming 0.
            return static_cast<std::uint32_t>(Number(text, 0xFFFFFFFFULL));
        }

        Common::Guid Guid(const std::string& text) const
        {
            Common::Guid guid = {};
            // The length is tested on the whole string, so a GUID in braces, 38 characters long,
            // is refused.
            if (text.size() != 36 || !Common::IsGuidText(text.c_str()) || !Common::GuidFromString(guid, text.c_str()))
                Fail("\"" + text + "\" is not a GUID");
            return guid;
        }

        void Root(const Fields& fields)
        {
            Count(fields, 3);
            // Exactly one root record is allowed: a second fails here, none at all fails in
            // Finish.
            if (m_hasRoot)
                Fail("a second root");
            if (fields[1].empty() || fields[2].empty())
                Fail("empty root key");
            // The first part is converted to UTF-16, the second is passed on in the bytes it was
            // written in.
            m_inventory.m_rootKey = Qarn::Zel::ItemKey(Wide(fields[1]), fields[2]);
            m_hasRoot = true;
        }

        void Instance(const Fields& fields)
        {
            Count(fields, 3, ~std::size_t(0));
            InstanceManagement::Instance instance;
            instance.ID = Guid(fields[1]);
            instance.Type = Number32(fields[2]);
            for (std::size_t i = 3; i < fields.size(); ++i)
            {
                // The first equals sign divides, so "Uri=a=b" is the name "Uri" with the value
                // "a=b". "Uri=" gives an empty value, while "=b" has no name and fails.
                const std::string::size_type equals = fields[i].find('=');
                if (equals == std::string::npos || equals == 0)
                    Fail("parameter without a name=value form");
                instance.Parameters.emplace(Wide(fields[i].substr(0, equals)), Wide(fields[i].substr(equals + 1)));
            }
            // Path adds an instance with a known ID again on purpose, so a repeated instance
            // record has to be caught here.
            if (m_listed.count(instance.ID))
                Fail("instance listed twice");
            // Each value under a reference name must be the GUID of an instance already in
            // m_listed. This one is added only further down, so it cannot name itself, and
            // references cannot form a circle. An empty value fails on its length.
            for (const auto& reference : kReferenceParameters)
            {
                for (auto value = instance.Parameters.equal_range(reference.name); value.first != value.second;
                     ++value.first)
                {
                    std::string text;
                    Common::Utf16ToUtf8(text, value.first->second.c_str(),
                        static_cast<std::uint32_t>(value.first->second.size()));
                    Common::Guid id = {};
                    if (text.size() != 36 || !Common::IsGuidText(text.c_str()) ||
                        !Common::GuidFromString(id, text.c_str()) || !m_listed.count(id))
                        Fail("\"" + std::string(reference.text) + "=" + text + "\" names no instance above");
                }
            }
            m_inventory.m_instances.Add(instance);
            // Must go along with the Add above: Path and Finish look up in m_listed whatever they
            // find among the instances, and `at` throws for a missing entry.
            m_listed.emplace(instance.ID, Listed{m_line, fields[1], false});
        }

        void Path(const Fields& fields)
        {
            Count(fields, 3, 3);
            const Common::Guid id = Guid(fields[1]);
            const InstanceManagement::Instance* known = m_inventory.m_instances.Find(id);
            if (!known)
                Fail("path of an instance not listed above");
            if (m_listed.at(id).hasPath)
                Fail("a second path of the instance");
            // Find gives a pointer to const, so the path is set on a copy, which is then handed to
            // Add under the same ID.
            InstanceManagement::Instance instance = *known;
            instance.FullPath = Wide(fields[2]);
            m_inventory.m_instances.Add(instance);
            m_listed.at(id).hasPath = true;
        }

        // A new object number of the machine's layout.
        std::uint32_t ObjectNumber(const Common::WString& uri, const std::string& text)
        {
            const std::uint32_t number = Number32(text);
            // Schemes, disks, volumes and free areas of one machine share one set of numbers, so a
            // disk cannot reuse the number of a scheme. The same number under another Uri is
            // allowed.
            if (!m_numbers[uri].insert(number).second)
                Fail("object number " + text + " used twice in one layout");
            // The first layout to use a number stays its owner; a later one only sets `several`.
            // If m1 and then m2 use number 5, the owner remains m1, and a name record for 5 must
            // from then on give the Uri.
            const auto owner = m_owners.emplace(number, Owner{uri, false});
            if (!owner.second)
                owner.first->second.several = true;
            return number;
        }

        // Only schemes are searched, so the number of a disk or volume fails here although it is
        // in use. The reference stays valid while the layout grows, because the layout holds its
        // schemes through pointers.
        PartitionScheme& FindScheme(const Common::WString& uri, const std::string& number)
        {
            const auto layout = m_inventory.m_layouts.find(uri);
            const std::uint32_t wanted = Number32(number);
            if (layout != m_inventory.m_layouts.end())
            {
                for (const auto& scheme : layout->second->Schemes)
                {
                    if (scheme->Number == wanted)
                        return *scheme;
                }
            }
            Fail("no scheme " + number + " of that machine above");
        }

        void Scheme(const Fields& fields)
        {
            Count(fields, 5);
            const Common::WString uri = Wide(fields[1]);
            boost::shared_ptr<PartitionScheme> scheme(new PartitionScheme);
            scheme->Number = ObjectNumber(uri, fields[2]);
            scheme->SchemeType = Wide(fields[3]);
            scheme->Guid = Guid(fields[4]);
            // The lookup creates an empty pointer for a machine seen for the first time, which the
            // next lines fill. Schemes alone create layouts; the other records need one through
            // FindScheme.
            boost::shared_ptr<DiskLayout>& layout = m_inventory.m_layouts[uri];
            if (!layout)
                layout.reset(new DiskLayout);
            layout->Schemes.push_back(scheme);
        }

        void Disk(const Fields& fields)
        {
            Count(fields, 6);
            const Common::WString uri = Wide(fields[1]);
            PartitionScheme& scheme = FindScheme(uri, fields[2]);
            boost::shared_ptr<LayoutDisk> disk(new LayoutDisk);
            disk->Number = ObjectNumber(uri, fields[3]);
            disk->Size = Number(fields[4], ~0ULL);
            // The disk's own number is independent of the object number above, is not checked for
            // duplicates and may use all 64 bits.
            disk->DiskNumber = Number(fields[5], ~0ULL);
            scheme.Disks.push_back(disk);
        }

        void Volume(const Fields& fields)
        {
            Count(fields, 11);
            const Common::WString uri = Wide(fields[1]);
            PartitionScheme& scheme = FindScheme(uri, fields[2]);
            boost::shared_ptr<LayoutVolume> volume(new LayoutVolume);
            volume->Number = ObjectNumber(uri, fields[3]);
            volume->RawSize = Number(fields[4], ~0ULL);
            volume->Partition.reset(new VolumePartition);
            volume->Partition->MountPoint = Wide(fields[5]);
            volume->Partition->IsPrimary = 1;
            volume->Partition->FileSystem.reset(new VolumeFileSystem);
            VolumeFileSystem& fileSystem = *volume->Partition->FileSystem;
            fileSystem.TypeName = Wide(fields[6]);
            fileSystem.UnitSize = Number(fields[7], ~0ULL);
            fileSystem.TotalUnits = Number(fields[8], ~0ULL);
            fileSystem.FreeUnits = Number(fields[9], ~0ULL);
            // Equal counts are allowed and describe an empty volume: 100 free of 100 passes, 101
            // of 100 fails.
            if (fileSystem.FreeUnits > fileSystem.TotalUnits)
                Fail("more free units than units");
            volume->DisplayName = Wide(fields[10]);
            scheme.Volumes.push_back(volume);
        }

        void Free(const Fields& fields)
        {
            Count(fields, 5, 6);
            const Common::WString uri = Wide(fields[1]);
            PartitionScheme& scheme = FindScheme(uri, fields[2]);
            // A free area goes into the same list as the volumes. Unlike Volume, this method sets
            // no Partition, and the display name is set only when a sixth field is given.
            boost::shared_ptr<LayoutVolume> area(new LayoutVolume);
            area->Number = ObjectNumber(uri, fields[3]);
            area->RawSize = Number(fields[4], ~0ULL);
            if (fields.size() == 6)
                area->DisplayName = Wide(fields[5]);
            scheme.Volumes.push_back(area);
        }

        // name|<machine Uri>|<number>|<text>, or name|<number>|<text> for the
        // one layout above with that object number.
        void Name(const Fields& fields)
        {
            Count(fields, 3, 4);
            // The field count alone selects the form: "name|7|Data" has three fields,
            // "name|m1|7|Data" has four. The number and the text therefore move by one place.
            const bool withUri = fields.size() == 4;
            const std::string& numberText = fields[withUri ? 2 : 1];
            const std::uint32_t number = Number32(numberText);
            const Common::WString text = Wide(fields[withUri ? 3 : 2]);
            Common::WString uri;
            if (withUri)
            {
                uri = Wide(fields[1]);
                const auto numbers = m_numbers.find(uri);
                if (numbers == m_numbers.end() || !numbers->second.count(number))
                    Fail("no object " + numberText + " in that machine's layout above");
            }
            else
            {
                // Resolved against the layouts read so far. A layout further down that reuses the
                // number does not change a name already assigned.
                const auto owner = m_owners.find(number);
                if (owner == m_owners.end())
                    Fail("no object " + numberText + " in a layout above");
                if (owner->second.several)
                    Fail("object " + numberText + " is in more than one layout: give the machine Uri, "
                         "name|<machine Uri>|<number>|<text>");
                uri = owner->second.uri;
            }
            // Both forms end up under the machine's Uri, and emplace does not overwrite.
            // "name|7|A" followed by "name|m1|7|B" for the same object therefore fails instead of
            // replacing the first name.
            if (!m_inventory.m_names[uri].emplace(number, text).second)
                Fail("object " + numberText + " named twice");
        }

        // The reference points into a vector and is valid only until the next cluster is added;
        // Node and Resource use it at once and do not keep it.
        InventoryCluster& FindCluster(const std::string& id)
        {
            const Common::WString wanted = Wide(id);
            for (InventoryCluster& cluster : m_inventory.m_clusters)
            {
                if (cluster.id == wanted)
                    return cluster;
            }
            Fail("no cluster " + id + " above");
        }

        void Cluster(const Fields& fields)
        {
            Count(fields, 3);
            if (fields[1].empty())
                Fail("empty cluster id");
            for (const InventoryCluster& cluster : m_inventory.m_clusters)
            {
                // Ids are compared exactly, so two that differ only in case are two clusters.
                if (cluster.id == Wide(fields[1]))
                    Fail("cluster listed twice");
            }
            m_inventory.m_clusters.push_back(InventoryCluster{Wide(fields[1]), Wide(fields[2]), {}, {}});
        }

        void Node(const Fields& fields)
        {
            Count(fields, 4);
            // The id becomes a property name in ClusterObject, so it must not be empty. The node's
            // name may be.
            if (fields[2].empty())
                Fail("empty node id");
            FindCluster(fields[1]).nodes.push_back(InventoryNode{Wide(fields[2]), Wide(fields[3])});
        }

        void Resource(const Fields& fields)
        {
            Count(fields, 8);
            if (fields[2].empty())
                Fail("empty resource id");
            // The values must follow the order in which InventoryResource declares its members.
            // All are wide strings, so swapping two would still compile. Besides the id, the
            // fields may be empty.
            FindCluster(fields[1]).resources.push_back(InventoryResource{
                Wide(fields[2]), Wide(fields[3]), Wide(fields[4]), Wide(fields[5]), Wide(fields[6]), Wide(fields[7])});
        }

        // Filled in place while parsing, so the inventory must outlive the parser.
        Inventory& m_inventory;
        std::size_t m_line;
        std::string m_text;
        bool m_hasRoot;
        // The object numbers in use, by machine Uri; they serve the duplicate check and names
        // given with a Uri.
        std::map<Common::WString, std::set<std::uint32_t>> m_numbers;
        // The layout each object number is in, for names without a Uri.
        struct Owner
        {
            Common::WString uri;
            bool several;
        };
        std::unordered_map<std::uint32_t, Owner> m_owners;
        std::unordered_map<Common::Guid, Listed, GuidHash> m_listed;
    };

    Inventory Inventory::Read(std::istream& text)
    {
        Inventory inventory;
        Parser parser(inventory);
        std::string line;
        while (std::getline(text, line))
            parser.Line(line);
        // The loop ends alike at the end of the text and on a read error. Testing before Finish
        // keeps a text that broke off from being reported as one without a root record.
        if (text.bad())
            throw Common::Error(kUnreadableTag, kUnreadableCode, "inventory: read error");
        parser.Finish();
        return inventory;
    }

    Inventory Inventory::ReadFile(const std::string& path)
    {
        // With an error code the test does not throw; a path that does not exist counts as no
        // directory and fails at the open below. The test comes first because on some platforms a
        // directory can be opened as a stream and fails only when read.
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored))
            throw InventoryError(kUnreadableTag, kUnreadableCode, "inventory: " + path + " is a directory, not a file");
        std::ifstream file(path.c_str());
        if (!file)
            throw InventoryError(kUnreadableTag, kUnreadableCode, "inventory: cannot open " + path);
        try
        {
            return Read(file);
        }
        catch (const Common::Error& error)
        {
            // Malformed text is passed on unchanged, since its message already names the line. A
            // read error leaves the handler and is replaced below by one that names the file,
            // which Read does not know.
            if (error.GetCode() != kUnreadableCode)
                throw;
        }
        throw InventoryError(kUnreadableTag, kUnreadableCode, "inventory: cannot read " + path);
    }

    std::vector<InventoryResource> Inventory::GetClusterOnlyMachines() const
    {
        // The VmID is free text that was never parsed as a GUID, so both sides are compared as
        // lower-case strings. Lowering works on copies, and the resources returned keep their
        // spelling. Two resources with the same unknown VmID are both returned.
        std::set<Common::WString> known;
        for (const InstanceManagement::Instance& instance : m_instances.GetRecords())
        {
            Common::WString id = Common::GuidToWideString(instance.ID);
            Common::ToLower(id);
            known.insert(id);
        }
        std::vector<InventoryResource> machines;
        for (const InventoryCluster& cluster : m_clusters)
        {
            for (const InventoryResource& resource : cluster.resources)
            {
                Common::WString id = resource.vmId;
                Common::ToLower(id);
                if (resource.type == u"Virtual Machine" && !known.count(id))
                    machines.push_back(resource);
            }
        }
        return machines;
    }

    // Members are initialized in the order of their declaration, and each step here uses earlier
    // ones: the store needs the patterns, the storage the store, the core the storage, the editor
    // and the post office the core. Reordering the members in the class would break this. A store
    // given by `inFront` is held by reference and not owned here.
    InventoryContext::InventoryContext(
        const Inventory& inventory, Por::Construction::UnitFactory& factory, const StoreInFront& inFront)
        : m_inventory(inventory),
          m_patterns(Dml::CreateUnitMatchPatternFactory()),
          m_store(Dml::CreateMemoryObjectStore(factory, *m_patterns)),
          m_storage(new Dml::CoreStorageProvider(inFront ? inFront(*m_store) : *m_store, factory)),
          m_core(Dml::CreateServerCore(*m_patterns, factory, *m_storage)),
          m_editor(m_core->CreateObjectEditor()),
          m_postOffice(m_core->CreatePostOffice()),
          m_rootKeys(m_inventory.GetRootKey()),
          m_instances(m_inventory.GetInstances()),
          m_instanceManager(nullptr),
          m_diskManager(nullptr)
    {
        // Added first because the instance manager below takes a reference to it.
        EventManager& events = m_context.Add(
            ComponentManagement::kEventManagerComponentId, std::unique_ptr<EventManager>(new EventManager));
        m_instanceManager =
            &m_context.Add(129, std::unique_ptr<InstanceManager>(new InstanceManager(m_instances, events)));
        m_context.Add(177, std::unique_ptr<CentralizedInstanceManager>(new CentralizedInstanceManager(m_instances)));

        m_diskManager =
            &m_context.Add(ComponentManagement::kDiskManagerComponentId, std::unique_ptr<DiskManager>(new DiskManager));
        // Every machine the browse may reach answers, with nothing when the
        // inventory gives it no layout.
        const boost::shared_ptr<DiskLayout> empty(new DiskLayout);
        m_diskManager->SetLayout(Common::WString(), empty);
        for (const InstanceManagement::Instance& instance : m_inventory.GetInstances().GetRecords())
        {
            for (auto uri = instance.Parameters.equal_range(u"Uri"); uri.first != uri.second; ++uri.first)
                m_diskManager->SetLayout(uri.first->second, empty);
        }
        // Must follow the loop above. A machine with both a Uri parameter and a layout is set
        // twice, first to the shared empty layout and then to its own, which has to be the one
        // that stays.
        for (const auto& layout : m_inventory.GetLayouts())
            m_diskManager->SetLayout(layout.first, layout.second);
        for (const auto& layout : m_inventory.GetNames())
        {
            for (const auto& name : layout.second)
                m_diskManager->SetName(layout.first, name.first, name.second);
        }

        m_context.Add(ComponentManagement::kUnitFactoryProviderComponentId,
            std::unique_ptr<UnitFactoryProvider>(new UnitFactoryProvider(factory)));
        m_context.Add(Qarn::Pvk::kRootKeyProviderComponentId,
            std::unique_ptr<RootKeyComponent>(new RootKeyComponent(m_rootKeys)));
        // A plain component that offers the post office by bare pointer; m_postOffice remains the
        // owner.
        m_context.Add(ComponentManagement::kPostOfficeComponentId, std::make_unique<Component>())
            .Offer<Dml::PostOffice>(m_postOffice.get());
        // Writes through m_editor, so the core must be complete by now. An error thrown here
        // leaves the constructor, and no context comes into being.
        StoreClusters(factory);
    }

    // Runs before any member is destroyed, so the core can still reach its storage and store while
    // it disposes of its objects.
    InventoryContext::~InventoryContext() { m_core->DisposeAll(); }

    void InventoryContext::StoreClusters(Por::Construction::UnitFactory& factory)
    {
        for (const InventoryCluster& cluster : m_inventory.GetClusters())
        {
            // The unit is a temporary that lives to the end of this statement, which is long
            // enough because Store returns only after waiting. The first cluster that fails ends
            // the loop.
            const Common::Error registered = Store(*ClusterObject(cluster, factory));
            if (!registered.Succeeded())
                throw registered;
        }
    }

    Common::Error InventoryContext::Store(const Por::View::Unit& object)
    {
        // The handler is on the stack and is told the outcome of the registration, so this method
        // must not return before the wait is over. The job is held until then as well.
        Async::WaitingHandler waiting;
        const boost::shared_ptr<Async::Job> job = m_editor->Register(object, waiting);
        return waiting.Wait(0U);
    }
}
