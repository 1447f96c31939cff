// The host program run as a user runs it: its options, and inventories of
// the shapes the shipped one lacks, each ending with its status and the
// lines that name what it skipped or left out.
#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using testing::HasSubstr;
    using testing::Not;

    struct HostRun
    {
        int status = -1;
        std::string out;
        std::string err;
    };

    std::string BuildDir()
    {
        const char* build = std::getenv("VQA_BUILD_DIR");
        return build ? build : ".";
    }

    std::string Slurp(const std::string& path)
    {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string Quote(const std::string& text) { return "'" + text + "'"; }

    // The scratch files of this process, removed when it ends.
    struct ScratchFiles
    {
        ~ScratchFiles()
        {
            for (const std::string& path : paths)
                std::remove(path.c_str());
        }
        std::vector<std::string> paths;
    };

    std::string Scratch(const std::string& name);

    std::string NewScratch(const std::string& name)
    {
        static ScratchFiles files;
        const std::string path = Scratch(name);
        files.paths.push_back(path);
        return path;
    }

    std::string Scratch(const std::string& name)
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs of the same test in other build trees apart.
        return testing::TempDir() + "vqa_host_" + std::to_string(getpid()) + "_" + test->test_suite_name() + "_" +
            test->name() + "_" + name;
    }

    // Runs the host program from `directory` with the arguments.
    HostRun RunHost(const std::vector<std::string>& arguments, const std::string& directory = testing::TempDir())
    {
        const std::string out = NewScratch("out.txt");
        const std::string err = NewScratch("err.txt");
        std::string command = "cd " + Quote(directory) + " && LD_LIBRARY_PATH=" + Quote(BuildDir() + "/host/resource") +
            " " + Quote(BuildDir() + "/host/vqa_host");
        for (const std::string& argument : arguments)
            command += " " + Quote(argument);
        command += " >" + Quote(out) + " 2>" + Quote(err);
        HostRun run;
        const int waited = std::system(command.c_str());
        run.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
        run.out = Slurp(out);
        run.err = Slurp(err);
        return run;
    }

    // Writes the text beside the runs; returns its name, relative to there.
    std::string WriteInventory(const std::string& text)
    {
        const std::string path = NewScratch("inventory.txt");
        std::ofstream(path) << text;
        return path.substr(testing::TempDir().size());
    }

    std::string Id(int n)
    {
        char text[40];
        std::snprintf(text, sizeof text, "AAAAAAAA-0000-4000-8000-%012d", n);
        return text;
    }

    std::string Instance(int n, int type, const std::string& parameters, const std::string& path)
    {
        return "instance|" + Id(n) + "|" + std::to_string(type) + "|" + parameters + "\npath|" + Id(n) + "|" + path +
            "\n";
    }

    // One disk with its volume C:, named in the machine's own layout with
    // the numbers every layout here uses.
    std::string Layout(const std::string& uri, const std::string& suffix)
    {
        return "scheme|" + uri + "|1|PS_MBR|A1000000-0000-4000-8000-00000000000" + suffix + "\n" + "disk|" + uri +
            "|1|2|107374182400|0\n" + "volume|" + uri + "|1|3|53687091200|C:|NTFS|4096|13107200|6553600|System " +
            suffix + "\n" + "name|" + uri + "|2|Disk " + suffix + "\n" + "name|" + uri + "|3|C:\n";
    }

    const std::string kRoot = "\xEF\xBB\xBFroot|C0FFEE00-0000-4000-8000-000000000001|kos::root\n  # indented\n";

    TEST(HostProgramTest, OptionsAndUnreadableInventoriesGiveTheirMessageAndStatus)
    {
        const std::string malformed = WriteInventory(kRoot + "volume|Система\n");
        const struct
        {
            const char* name;
            std::vector<std::string> arguments;
            int status;
            std::string out;
            std::string err;
        } cases[] = {
            {"--help", {"--help"}, 0, "usage: vqa_host [--inventory FILE] [--resolve PATH] [MODULE]", ""},
            {"-h", {"-h"}, 0, "--resolve PATH    the disk-view path to resolve", ""},
            {"an unknown option", {"--frobnicate"}, 2, "", "host: unknown option --frobnicate\nusage: vqa_host"},
            {"an option without its value", {"--inventory"}, 2, "", "host: --inventory needs a value"},
            {"a second module", {"a.so", "b.so"}, 2, "", "host: a second module: b.so"},
            {"a directory", {"--inventory", "/"}, 1, "", "host: inventory: / is a directory, not a file\n"},
            {"a missing file", {"--inventory", "/nonexistent/inventory.txt"}, 1, "",
                "host: inventory: cannot open /nonexistent/inventory.txt\n"},
            {"a malformed line, quoted as written", {"--inventory", malformed}, 1, "",
                "host: inventory line 3: wrong number of fields: volume|Система\n"},
            {"a value after \"=\"", {"--inventory=/nonexistent/inventory.txt"}, 1, "",
                "host: inventory: cannot open /nonexistent/inventory.txt\n"},
            {"an empty value after \"=\"", {"--resolve="}, 2, "", "host: --resolve needs a UTF-8 path\n"},
            {"a value after \"=\" for an option without one", {"--help=x"}, 2, "", "host: unknown option --help=x\n"},
            {"one module, named the module", {"other.so"}, 1, "host: inventory ", "host: cannot load other.so: "},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const HostRun run = RunHost(c.arguments);
            EXPECT_EQ(run.status, c.status);
            EXPECT_THAT(run.out, HasSubstr(c.out));
            EXPECT_THAT(run.err, HasSubstr(c.err));
            if (c.out.empty())
            {
                EXPECT_EQ(run.out, "");
            }
            if (c.err.empty())
            {
                EXPECT_EQ(run.err, "");
            }
        }
    }

    // Inventories the module shows only in part, or that offer a step no
    // subject: each runs to status 0, naming what it skips and leaves out.
    TEST(HostProgramTest, EveryShapeOfInventoryRunsToTheEndNamingItsSkipsAndWhatTheTreeLeavesOut)
    {
        const std::string leftOut = kRoot + Instance(1, 7, "Type=mshyperv", "hv-cluster") +
            Instance(2, 9, "Type=vmwesx", "odd-one") + Instance(3, 5, "Type=vmwesx", "esx-01") +
            Instance(4, 5, "Type=vmwesx|VirtualCluster=" + Id(3), "esx-02") +
            Instance(5, 4, "Type=mshyperv|Server=" + Id(3) + "|Uri=vm:a|State=Stopped", "vm-a") +
            Instance(6, 4, "Type=mshyperv|Uri=vm:b|State=Running", "vm-b") + Layout("vm:a", "a") + Layout("vm:b", "b");
        const std::string noLayout =
            kRoot + Instance(11, 5, "Type=vmwesx", "esx") + Instance(12, 4, "Type=vmwesx|Server=" + Id(11), "vm-c");
        const std::string noMachine = kRoot + Instance(21, 5, "Type=vmww", "ws");
        // The path holds the resolving's separator, so the machine goes by
        // the other name it answers to, its ID.
        const std::string separator =
            kRoot + Instance(31, 4, "Type=mshyperv|Uri=vm:s|State=Running", "dc/folder/m") + Layout("vm:s", "s");
        // The one element with a separator the resolving reads, "/", first
        // and last in the path.
        const std::string rootNamed =
            kRoot + Instance(32, 4, "Type=mshyperv|Uri=vm:r|State=Running", "/") + Layout("vm:r", "r");
        std::string rootMounted = kRoot + Instance(33, 4, "Type=mshyperv|Uri=vm:t|State=Running", "m") + Layout("vm:t", "t");
        rootMounted.replace(rootMounted.find("|C:|"), 4, "|/|");
        rootMounted.replace(rootMounted.rfind("|C:"), 3, "|/");
        // A mount point with a backslash cannot be written: it would end the
        // element.
        std::string backslash = kRoot + Instance(34, 4, "Type=mshyperv|Uri=vm:u|State=Running", "m") + Layout("vm:u", "u");
        backslash.replace(backslash.find("|C:|"), 4, "|C:\\|");
        backslash.replace(backslash.rfind("|C:"), 3, "|C:\\");
        // Without name records the module shows no disk.
        std::string unnamed = kRoot + Instance(35, 4, "Type=mshyperv|Uri=vm:v|State=Running", "m");
        for (const char* line : {"scheme|vm:v|1|PS_MBR|A1000000-0000-4000-8000-000000000001\n",
                 "disk|vm:v|1|2|107374182400|0\n", "volume|vm:v|1|3|53687091200|C:|NTFS|4096|13107200|6553600|System\n"})
            unnamed += line;
        const std::string noClusterSkip =
            "host: resolve the machines only a failover cluster knows: skipped, the inventory has none\n";
        const struct
        {
            const char* name;
            std::string inventory;
            std::vector<std::string> arguments;
            std::vector<std::string> lines;
        } cases[] = {
            {"instances the module leaves out, two layouts with the same object numbers", leftOut, {},
                {"host: inventory " + Scratch("inventory.txt").substr(testing::TempDir().size()) +
                        ": 6 instances, 2 disk layouts, 0 failover clusters\n",
                    "host: the tree does not show 3 instances of the inventory\n",
                    "  hv-cluster [instance type 7] " + Id(1) +
                        ": no add-on shows instances of type 7 with \"Type\" = \"mshyperv\"\n",
                    "  odd-one [instance type 9] " + Id(2) +
                        ": no add-on shows instances of type 9 with \"Type\" = \"vmwesx\"\n",
                    "  esx-02 [instance type 5] " + Id(4) + ": its \"VirtualCluster\" names esx-01 " + Id(3) +
                        ", which the tree shows as [vok::vm::server], not as [vok::vm::cluster]\n",
                    "[vok::vm::disk] Disk%20a@" + Id(5) + "\n", "[vok::vm::disk] Disk%20b@" + Id(6) + "\n",
                    "host: instance manager (component 129): vm-a \"State\" = \"Running\", published to",
                    "host: ItemChanged vm-a [vok::vm::machine] " + Id(5) + ": \"State\" = 1 (Running)\n",
                    "host: path \"vm-a/0/C:\" [vok::vm::disk_view] resolved to System a [vok::vm::volume]"}},
            {"a path chosen with --resolve", leftOut, {"--resolve", "vm-b/0/C:"},
                {"host: path \"vm-b/0/C:\" [vok::vm::disk_view] resolved to System b [vok::vm::volume]"}},
            {"a path chosen with --resolve=", leftOut, {"--resolve=vm-b/0/C:"},
                {"host: path \"vm-b/0/C:\" [vok::vm::disk_view] resolved to System b [vok::vm::volume]"}},
            {"no machine with a layout", noLayout, {},
                {"host: ItemChanged vm-c [vok::vm::machine] " + Id(12) + ": \"State\" = 2 (Stopped)\n",
                    "host: resolve a disk-view path: skipped, the tree shows no volume on a disk of a machine under "
                    "[vok::vm::all_machines]\n"}},
            {"a separator in a machine's path, no failover cluster", separator, {},
                {noClusterSkip, "host: ItemChanged dc/folder/m [vok::vm::machine] " + Id(31),
                    "host: path \"" + Id(31) + "/0/C:\" [vok::vm::disk_view] resolved to System s [vok::vm::volume]"}},
            {"a machine named \"/\"", rootNamed, {},
                {"host: path \"/0/C:\" [vok::vm::disk_view] resolved to System r [vok::vm::volume]"}},
            {"a volume mounted at \"/\"", rootMounted, {},
                {"host: path \"m/0///\" [vok::vm::disk_view] resolved to System t [vok::vm::volume] %2f@" + Id(33)}},
            {"a mount point with a backslash", backslash, {},
                {"host: resolve a disk-view path: skipped, no volume the tree shows on a disk of a machine has a path "
                 "the resolving can read: the name \"C:\\\" of System u [vok::vm::volume] C%3a%5c@" +
                        Id(34) + " holds a separator\n"}},
            {"no name records", unnamed, {},
                {noClusterSkip, "host: ItemChanged m [vok::vm::machine] " + Id(35),
                    "host: resolve a disk-view path: skipped, the tree shows no volume on a disk of a machine under "
                    "[vok::vm::all_machines]\n"}},
            {"no machine", noMachine, {},
                {"host: subscribe: skipped, the tree shows no machine of the inventory under a parent\n",
                    "host: include: skipped, the tree shows no machine\n", "host: resolve a disk-view path: skipped"}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::vector<std::string> arguments{"--inventory", WriteInventory(c.inventory)};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            const HostRun run = RunHost(arguments);
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            for (const std::string& line : c.lines)
                EXPECT_THAT(run.out, HasSubstr(line));
            EXPECT_THAT(run.out, Not(HasSubstr("failed with")));
            EXPECT_THAT(run.out, Not(HasSubstr("did not settle")));
        }
    }

    // A virtual-machine resource without a VmID is named by the resource in
    // the line of its resolve, whatever the module answers for it.
    TEST(HostProgramTest, AClusterResourceWithoutAVmIdIsNamedByTheResource)
    {
        const std::string inventory = kRoot + Instance(41, 4, "Type=mshyperv|State=Running", "m") +
            "cluster|FC|Cluster\nnode|FC|N1|node-01\nresource|FC|R1|Virtual Machine lost|lost|N1|Virtual Machine|\n";
        const HostRun run = RunHost({"--inventory", WriteInventory(inventory)});
        EXPECT_THAT(run.out, HasSubstr("host: resolve"));
        EXPECT_THAT(run.out, HasSubstr(" resource \"Virtual Machine lost\" without a VmID"));
        EXPECT_THAT(run.out, Not(HasSubstr("resolved  through")));
        EXPECT_THAT(run.out, Not(HasSubstr("resolve : ")));
    }
}
