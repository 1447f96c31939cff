// The host program over generated inventories of 200, 2000 and 20000
// machines (or the counts given), each machine with two disk schemes and
// every record kind of the shipped inventory (--no-disks leaves the disk
// layouts out): the browse time per item the host reports, the share of it
// spent waiting for the module's calls, and the program's peak memory per
// item and per machine. Run from the release build:
//   build/release/bench/bench_HostInventories [--no-disks] [machines...]
// No peer and no aim was set for the time: the bar is today's, neither the
// time nor the peak memory per item to grow from 200 to 2000 machines
// (today 129 and 125 us, 15.1 and 12.0 KB, on a loaded machine).
// Aims for the peak: at 20000 machines with disks at most 1.0 GB for the
// whole host program; without disks at most 20 KB per machine; from 2000 to
// 20000 machines the peak per machine grows by at most 1.1x. Today, on a
// loaded machine: 2963 MB at 20000 machines with disks (152 KB per machine,
// 10.7 KB per tree item; 156 KB per machine at 2000, so 0.98x), 64.5 KB per
// machine without disks (68.5 at 2000, 0.94x): the growth aim is met, the
// two peak aims are not.
//
// With --attribute (valgrind's massif; by default 2000 machines) the heap's
// peak is charged to its holders: the host's own tree and its post office
// (component 272), and in the module the disk provider's per-machine cache,
// the browsing sessions, the instance tracker, the update notifier's entries,
// the translating provider's caches, the item-set engines with their stores,
// and the rest, each per machine and per tree item. The holders are charged
// from a profile with each unit a block of its own (VQA_UNIT_MEMORY=global);
// the unit pool's slack is what the pooled profile's peak holds beyond it.
// A site goes to the first holder of the list one of whose frames it passes,
// so the figures tell where the memory was made, which for a unit handed on
// is not always where it is kept.
#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    std::string Id(unsigned group, unsigned n)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012u", group, n);
        return text;
    }

    // Machines under Hyper-V servers and under ESX hosts of ESX clusters,
    // twenty to a server, one workstation per server, one failover cluster
    // that knows a machine no instance is.
    std::string Generate(unsigned machines, bool disks)
    {
        std::ostringstream out;
        out << "root|C0FFEE00-0000-4000-8000-000000000001|kos::root\n";
        const unsigned servers = (machines + 19U) / 20U;
        for (unsigned s = 0; s < servers; ++s)
        {
            const bool esx = s % 2U == 1U;
            if (esx)
            {
                out << "instance|" << Id(1, s) << "|7|Name=cluster-" << s << "|Type=vmwesx\n";
                out << "path|" << Id(1, s) << "|cluster-" << s << "\n";
                out << "instance|" << Id(2, s) << "|5|Name=esx-" << s << "|Type=vmwesx|VirtualCluster=" << Id(1, s)
                    << "|Version=7.0\n";
                out << "path|" << Id(2, s) << "|esx-" << s << "\n";
            }
            else
            {
                out << "instance|" << Id(2, s) << "|5|Name=hyperv-" << s << "|Type=mshyperv|Version=10.0\n";
                out << "path|" << Id(2, s) << "|hyperv-" << s << "\n";
            }
            out << "instance|" << Id(3, s) << "|5|Name=ws-" << s << "|Type=vmww|Version=17.0\n";
            out << "path|" << Id(3, s) << "|ws-" << s << "\n";
        }
        for (unsigned m = 0; m < machines; ++m)
        {
            const unsigned s = m / 20U;
            const bool esx = s % 2U == 1U;
            const std::string id = Id(4, m);
            const std::string uri = "vm:" + id + (esx ? "?type=vmwesx" : "?type=mshyperv");
            out << "instance|" << id << "|4|Name=vm-" << m << (esx ? "|Type=vmwesx|VirtualCluster=" + Id(1, s) : "|Type=mshyperv")
                << "|Server=" << Id(2, s) << "|Uri=" << uri << "|State=Running|CPUs=2|Memory=4096\n";
            out << "path|" << id << "|vm-" << m << "\n";
            if (!disks)
                continue;
            out << "scheme|" << uri << "|1|PS_MBR|" << Id(5, m) << "\n";
            out << "disk|" << uri << "|1|2|107374182400|0\n";
            out << "volume|" << uri << "|1|3|53687091200|C:|NTFS|4096|13107200|6553600|System\n";
            out << "volume|" << uri << "|1|4|42949672960|D:|NTFS|4096|10485760|9437184|Data\n";
            out << "free|" << uri << "|1|5|10737418240|Free space\n";
            out << "scheme|" << uri << "|6|PS_DYNAMIC|" << Id(6, m) << "\n";
            out << "disk|" << uri << "|6|7|21474836480|1\n";
            out << "volume|" << uri << "|6|8|21474836480|E:|NTFS|4096|5242880|5000000|Archive\n";
            const char* const names[] = {"", "", "Disk 1", "C:", "D:", "Free", "Dynamic group", "Disk 2", "E:"};
            for (unsigned number = 2; number <= 8; ++number)
                out << "name|" << uri << "|" << number << "|" << names[number] << "\n";
        }
        out << "cluster|FC-01|Failover cluster\n";
        out << "node|FC-01|N1|node-01\n";
        out << "resource|FC-01|R1|Virtual Machine clustered|clustered|N1|Virtual Machine|" << Id(7, 0) << "\n";
        return out.str();
    }

    struct Result
    {
        int status = -1;
        double wall = 0.0;
        long peakKb = 0;
        std::string summary;
        std::size_t treeLines = 0;
    };

    std::string Directory(const std::string& path)
    {
        const std::string::size_type slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }

    // The host program over the inventory, run by `wrapper` (a tool and its
    // options) when one is given.
    Result RunHost(const std::string& build, const std::string& inventory, const std::string& work,
        const std::vector<std::string>& wrapper = std::vector<std::string>(),
        const std::vector<std::string>& variables = std::vector<std::string>())
    {
        const std::string host = build + "/host/vqa_host";
        const std::string out = work + "/out.txt";
        const std::string err = work + "/err.txt";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> environment{"LD_LIBRARY_PATH=" + build + "/host/resource"};
        environment.insert(environment.end(), variables.begin(), variables.end());
        for (char** e = environ; *e; ++e)
        {
            if (std::string(*e).compare(0, 16, "LD_LIBRARY_PATH=") != 0)
                environment.push_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::vector<std::string> arguments(wrapper);
        arguments.insert(arguments.end(), {host, "--inventory", inventory});
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);

        Result result;
        const auto started = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
        {
            std::fprintf(stderr, "cannot run %s\n", argv[0]);
            return result;
        }
        int waited = 0;
        rusage usage = {};
        wait4(child, &waited, 0, &usage);
        result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        posix_spawn_file_actions_destroy(&files);
        result.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
        result.peakKb = usage.ru_maxrss;
        std::ifstream errors(err);
        for (std::string line; std::getline(errors, line);)
        {
            if (line.find(" us per item") != std::string::npos)
                result.summary = line;
        }
        // The settled tree: the lines between the browse and what follows it.
        std::ifstream report(out);
        bool inTree = false;
        for (std::string line; std::getline(report, line);)
        {
            if (line.compare(0, 6, "(root)") == 0)
                inTree = true;
            else if (inTree && line.compare(0, 6, "host: ") == 0)
                break;
            if (inTree)
                ++result.treeLines;
        }
        return result;
    }
}

namespace
{
    // The function symbols of a 32-bit ELF file, to name the frames a heap
    // profile of the host left unnamed: the module is unloaded before the
    // profile is written.
    class Symbols
    {
    public:
        bool Load(const std::string& path)
        {
            std::ifstream file(path, std::ios::binary);
            const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (image.size() < sizeof(Elf32_Ehdr))
                return false;
            Elf32_Ehdr header;
            std::memcpy(&header, image.data(), sizeof header);
            if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
                header.e_shoff + std::size_t(header.e_shnum) * sizeof(Elf32_Shdr) > image.size())
                return false;
            std::vector<Elf32_Shdr> sections(header.e_shnum);
            std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf32_Shdr));
            const Elf32_Shdr& names = sections.at(header.e_shstrndx);
            for (const Elf32_Shdr& section : sections)
            {
                if (std::strcmp(image.c_str() + names.sh_offset + section.sh_name, ".text") == 0)
                    m_text = section.sh_addr;
                if (section.sh_type != SHT_SYMTAB)
                    continue;
                const Elf32_Shdr& strings = sections.at(section.sh_link);
                for (std::size_t offset = section.sh_offset; offset + sizeof(Elf32_Sym) <= section.sh_offset + section.sh_size;
                     offset += sizeof(Elf32_Sym))
                {
                    Elf32_Sym symbol;
                    std::memcpy(&symbol, image.data() + offset, sizeof symbol);
                    if (ELF32_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0)
                        continue;
                    const char* const mangled = image.c_str() + strings.sh_offset + symbol.st_name;
                    int failed = 0;
                    char* const plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &failed);
                    m_functions.emplace_back(symbol.st_value, failed == 0 && plain ? plain : mangled);
                    std::free(plain);
                }
            }
            std::sort(m_functions.begin(), m_functions.end());
            return m_text != 0 && !m_functions.empty();
        }

        std::uint32_t Text() const { return m_text; }

        std::string Name(std::uint32_t address) const
        {
            auto after = std::upper_bound(m_functions.begin(), m_functions.end(),
                std::make_pair(address, std::string("\xff")));
            return after == m_functions.begin() ? std::string("???") : std::prev(after)->second;
        }

    private:
        std::uint32_t m_text = 0;
        std::vector<std::pair<std::uint32_t, std::string>> m_functions;
    };

    // One allocation site of the peak: its bytes and its frames, from the
    // allocation out to the thread's start, each marked when it is the
    // module's.
    struct Frame
    {
        std::string name;
        bool module;
    };

    struct Site
    {
        std::uint64_t bytes;
        std::vector<Frame> frames;
    };

    struct Peak
    {
        std::uint64_t heap = 0;
        std::uint64_t extra = 0;
        std::vector<Site> sites;
    };

    // The peak snapshot of a massif file; frames in [low, high) are named
    // from the module's symbols, loaded `bias` above their file addresses.
    Peak ReadPeak(const std::string& path, const Symbols& module, std::uint32_t low, std::uint32_t high)
    {
        Peak peak;
        std::ifstream file(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        std::size_t at = 0;
        while (at < lines.size() && lines[at] != "heap_tree=peak")
            ++at;
        for (std::size_t back = at; back > 0 && back + 6 > at; --back)
        {
            const std::string& line = lines[back - 1];
            if (line.compare(0, 11, "mem_heap_B=") == 0)
                peak.heap = std::strtoull(line.c_str() + 11, nullptr, 10);
            if (line.compare(0, 17, "mem_heap_extra_B=") == 0)
                peak.extra = std::strtoull(line.c_str() + 17, nullptr, 10);
        }
        const std::uint32_t bias = low - module.Text();
        std::vector<Frame> stack;
        for (++at; at < lines.size(); ++at)
        {
            const std::string& line = lines[at];
            const std::size_t depth = line.find_first_not_of(' ');
            if (depth == std::string::npos || line[depth] != 'n')
                break;
            char* rest = nullptr;
            const unsigned long children = std::strtoul(line.c_str() + depth + 1, &rest, 10);
            if (*rest != ':')
                break;
            const std::uint64_t bytes = std::strtoull(rest + 1, &rest, 10);
            Frame frame{rest + 1, false};
            if (frame.name.compare(0, 2, "0x") == 0)
            {
                const std::uint32_t address = static_cast<std::uint32_t>(std::strtoul(frame.name.c_str(), nullptr, 16));
                const std::string::size_type name = frame.name.find(": ");
                frame.name = name == std::string::npos ? frame.name : frame.name.substr(name + 2);
                frame.module = address >= low && address < high;
                if (frame.module && frame.name.compare(0, 3, "???") == 0)
                    frame.name = module.Name(address - bias);
            }
            stack.resize(depth);
            stack.push_back(frame);
            if (children == 0)
                peak.sites.push_back(Site{bytes, stack});
        }
        return peak;
    }

    // The holders, each named by frames of the module or of the host program
    // that only its own paths pass through. A site goes to the first holder
    // one of whose frames it passes, so that a holder that keeps an engine
    // of its own (the disk provider) comes before the engines, and the
    // module's holders before the host's, which call into them.
    struct Holder
    {
        const char* name;
        bool module;
        std::vector<const char*> frames;
        // Frames of the host program of which one must be passed as well.
        std::vector<const char*> within;
    };

    const std::vector<Holder>& Holders()
    {
        static const std::vector<Holder> holders = {
            // Items made for the host's browse, which its tree keeps.
            {"host: its own tree", true, {"Qarn::Zel::UnitToItem(", "Qarn::Zel::ReadOnlyItem::"},
                {"(anonymous namespace)::Browse(", "(anonymous namespace)::SettledTree("}},
            {"disk provider's per-machine cache", true, {"Disk"}, {}},
            {"browsing sessions", true, {"BrowsingSession"}, {}},
            {"instance tracker", true, {"InstanceTracker"}, {}},
            {"update notifier's entries", true, {"UpdateNotifier", "CommandGenerator", "UpdateController"}, {}},
            {"translating provider's caches", true, {"ObjectUnitCache", "TranslatingItemProvider"}, {}},
            {"item-set engines and their stores", true, {"RestrainedItemSet", "Dml::"}, {}},
            {"host: post office 272", false, {"Dml::", "Host::InventoryContext::Store("}, {}},
            {"host: its own tree", false,
                {"(anonymous namespace)::Browse(", "(anonymous namespace)::SettledTree(",
                    "(anonymous namespace)::ItemLine(", "(anonymous namespace)::StoreBrowsed("}, {}},
            {"host: inventory and instances", false, {"Host::Inventory", "Host::InstanceInventory", "Host::DiskManager",
                                                         "Host::InstanceManager", "Host::EventManager"}, {}},
        };
        return holders;
    }

    bool Passes(const Site& site, bool module, const std::vector<const char*>& names)
    {
        for (const Frame& frame : site.frames)
            if (frame.module == module)
                for (const char* name : names)
                    if (frame.name.find(name) != std::string::npos)
                        return true;
        return false;
    }

    std::string HolderOf(const Site& site)
    {
        for (const Holder& holder : Holders())
            if (Passes(site, holder.module, holder.frames) &&
                (holder.within.empty() || Passes(site, false, holder.within)))
                return holder.name;
        return "the rest";
    }

    // Runs the host under massif with units in `memory` ("pooled" or
    // "global") and returns its peak by holder.
    bool ProfileHost(const std::string& build, const std::string& inventory, const std::string& work,
        const char* memory, Peak& peak, std::size_t& treeLines)
    {
        const std::string profile = work + "/massif.out";
        const std::string module = build + "/src/virt_qarn_addon.so";
        const Result result = RunHost(build, inventory, work,
            {"valgrind", "--tool=massif", "-v", "--depth=150", "--threshold=0.05", "--massif-out-file=" + profile},
            {std::string("VQA_UNIT_MEMORY=") + memory});
        treeLines = result.treeLines;
        // Where the module's code lay: valgrind tells it when it unloads.
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::ifstream errors(work + "/err.txt");
        for (std::string line; std::getline(errors, line);)
        {
            const std::string::size_type at = line.find(" syms at 0x");
            if (at != std::string::npos && line.find("virt_qarn_addon.so") != std::string::npos)
            {
                char* rest = nullptr;
                low = static_cast<std::uint32_t>(std::strtoul(line.c_str() + at + 9, &rest, 16));
                high = static_cast<std::uint32_t>(std::strtoul(rest + 1, nullptr, 16));
            }
        }
        // A step that ran out of time under the profiler fails the run but
        // leaves its peak as good as any.
        if (result.status != 0)
            std::fprintf(stderr, "the host ended with status %d under the profiler (units %s)\n", result.status,
                memory);
        Symbols symbols;
        if (!symbols.Load(module) || low == 0)
        {
            std::fprintf(stderr, "the profile of the host could not be read\n");
            std::remove(profile.c_str());
            return false;
        }
        peak = ReadPeak(profile, symbols, low, high);
        std::remove(profile.c_str());
        return true;
    }

    // The peak of the host at each size, by holder: from a profile with each
    // unit its own block, so that every holder is charged its own objects,
    // and the pool's slack as the difference to the pooled profile's peak.
    int Attribute(const std::string& build, const std::string& work, const std::vector<unsigned>& sizes, bool disks)
    {
        int status = 0;
        for (const unsigned machines : sizes)
        {
            const std::string inventory = work + "/inventory-" + std::to_string(machines) + ".txt";
            std::ofstream(inventory) << Generate(machines, disks);
            // Both profiles at once, each in a folder of its own.
            const std::string globalWork = work + "/global";
            const std::string pooledWork = work + "/pooled";
            mkdir(globalWork.c_str(), 0700);
            mkdir(pooledWork.c_str(), 0700);
            Peak global;
            Peak pooled;
            std::size_t items = 0;
            std::size_t pooledItems = 0;
            bool pooledDone = false;
            std::thread second([&] { pooledDone = ProfileHost(build, inventory, pooledWork, "pooled", pooled, pooledItems); });
            const bool globalDone = ProfileHost(build, inventory, globalWork, "global", global, items);
            second.join();
            for (const std::string& folder : {globalWork, pooledWork})
            {
                std::remove((folder + "/out.txt").c_str());
                std::remove((folder + "/err.txt").c_str());
                rmdir(folder.c_str());
            }
            if (!globalDone || !pooledDone)
            {
                status = 1;
                std::remove(inventory.c_str());
                continue;
            }
            std::map<std::string, std::uint64_t> held;
            std::vector<const Site*> rest;
            for (const Site& site : global.sites)
            {
                const std::string holder = HolderOf(site);
                held[holder] += site.bytes;
                if (holder == "the rest")
                    rest.push_back(&site);
            }
            std::printf("\n%u machines%s, %zu tree items: heap peak %.1f MB pooled, %.1f MB with a block per unit\n",
                machines, disks ? "" : " without disks", items, static_cast<double>(pooled.heap) / 1e6,
                static_cast<double>(global.heap) / 1e6);
            std::printf("%-40s %10s %14s %14s\n", "holder", "MB", "KB per machine", "B per item");
            auto row = [machines, items](const char* name, double bytes) {
                std::printf("%-40s %10.1f %14.2f %14.0f\n", name, bytes / 1e6, bytes / 1024.0 / machines,
                    items ? bytes / static_cast<double>(items) : 0.0);
            };
            std::vector<std::string> shown;
            for (const Holder& holder : Holders())
                if (std::find(shown.begin(), shown.end(), holder.name) == shown.end())
                {
                    shown.push_back(holder.name);
                    row(holder.name, static_cast<double>(held[holder.name]));
                }
            row("the rest", static_cast<double>(held["the rest"]));
            row("unit pool's slack (pooled less per-unit)",
                static_cast<double>(pooled.heap) - static_cast<double>(global.heap));
            // Where the rest comes from: its largest sites, by their frames
            // nearest the allocation.
            std::sort(rest.begin(), rest.end(), [](const Site* a, const Site* b) { return a->bytes > b->bytes; });
            for (std::size_t n = 0; n < rest.size() && n < 6; ++n)
            {
                std::string frames;
                std::size_t shown = 0;
                for (std::size_t f = 1; f < rest[n]->frames.size() && shown < 4; ++f, ++shown)
                    frames += (shown ? " < " : "") + rest[n]->frames[f].name.substr(0, 70);
                std::printf("  rest %8.1f KB: %s\n", static_cast<double>(rest[n]->bytes) / 1024.0, frames.c_str());
            }
            std::fflush(stdout);
            std::remove(inventory.c_str());
        }
        return status;
    }
}

int main(int argc, char** argv)
{
    std::vector<unsigned> sizes;
    bool attribute = false;
    bool disks = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--attribute")
            attribute = true;
        else if (argument == "--no-disks")
            disks = false;
        else
            sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    }
    if (sizes.empty())
        sizes = attribute ? std::vector<unsigned>{2000U} : std::vector<unsigned>{200U, 2000U, 20000U};
    const std::string build = Directory(Directory(argv[0]));
    char pattern[] = "/tmp/vqa_host_bench_XXXXXX";
    const char* work = mkdtemp(pattern);
    if (!work)
        return 1;
    if (attribute)
    {
        const int status = Attribute(build, work, sizes, disks);
        std::remove((std::string(work) + "/out.txt").c_str());
        std::remove((std::string(work) + "/err.txt").c_str());
        rmdir(work);
        return status;
    }
    int status = 0;
    std::printf("%9s %6s %11s %10s %9s %12s %13s %16s  %s\n", "machines", "disks", "tree items", "wall s", "status",
        "peak MB", "peak KB/item", "peak KB/machine", "the host's own figures (stderr)");
    for (const unsigned machines : sizes)
    {
        const std::string inventory = std::string(work) + "/inventory-" + std::to_string(machines) + ".txt";
        std::ofstream(inventory) << Generate(machines, disks);
        const Result result = RunHost(build, inventory, work);
        const double perItem =
            result.treeLines ? static_cast<double>(result.peakKb) / static_cast<double>(result.treeLines) : 0.0;
        std::printf("%9u %6s %11zu %10.2f %9d %12.1f %13.2f %16.2f  %s\n", machines, disks ? "yes" : "no",
            result.treeLines, result.wall, result.status, static_cast<double>(result.peakKb) / 1024.0, perItem,
            static_cast<double>(result.peakKb) / machines, result.summary.c_str());
        std::fflush(stdout);
        if (result.status != 0)
            status = 1;
        std::remove(inventory.c_str());
    }
    std::remove((std::string(work) + "/out.txt").c_str());
    std::remove((std::string(work) + "/err.txt").c_str());
    rmdir(work);
    return status;
}
