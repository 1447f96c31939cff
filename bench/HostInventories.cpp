// The host program over generated inventories of 200, 2000 and 20000
// machines (or the counts given), each machine with two disk schemes and
// every record kind of the shipped inventory: the browse time per item the
// host reports, the share of it spent waiting for the module's calls, and
// the program's peak memory per item. Run from the release build:
//   build/release/bench/bench_HostInventories [machines...]
// No peer and no aim was set: the bar is today's, neither the time nor the
// peak memory per item to grow from 200 to 2000 machines (today 129 and
// 125 us, 15.1 and 12.0 KB, on a loaded machine).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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
    std::string Generate(unsigned machines)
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

    Result RunHost(const std::string& build, const std::string& inventory, const std::string& work)
    {
        const std::string host = build + "/host/vqa_host";
        const std::string out = work + "/out.txt";
        const std::string err = work + "/err.txt";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> environment{"LD_LIBRARY_PATH=" + build + "/host/resource"};
        for (char** e = environ; *e; ++e)
        {
            if (std::string(*e).compare(0, 16, "LD_LIBRARY_PATH=") != 0)
                environment.push_back(*e);
        }
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string arguments[] = {host, "--inventory", inventory};
        char* argv[] = {&arguments[0][0], &arguments[1][0], &arguments[2][0], nullptr};

        Result result;
        const auto started = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, host.c_str(), &files, nullptr, argv, envp.data()) != 0)
        {
            std::fprintf(stderr, "cannot run %s\n", host.c_str());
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

int main(int argc, char** argv)
{
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty())
        sizes = {200U, 2000U, 20000U};
    const std::string build = Directory(Directory(argv[0]));
    char pattern[] = "/tmp/vqa_host_bench_XXXXXX";
    const char* work = mkdtemp(pattern);
    if (!work)
        return 1;
    int status = 0;
    std::printf("%9s %11s %10s %9s %12s %13s  %s\n", "machines", "tree items", "wall s", "status", "peak MB",
        "peak KB/item", "the host's own figures (stderr)");
    for (const unsigned machines : sizes)
    {
        const std::string inventory = std::string(work) + "/inventory-" + std::to_string(machines) + ".txt";
        std::ofstream(inventory) << Generate(machines);
        const Result result = RunHost(build, inventory, work);
        const double perItem =
            result.treeLines ? static_cast<double>(result.peakKb) / static_cast<double>(result.treeLines) : 0.0;
        std::printf("%9u %11zu %10.2f %9d %12.1f %13.2f  %s\n", machines, result.treeLines, result.wall, result.status,
            static_cast<double>(result.peakKb) / 1024.0, perItem, result.summary.c_str());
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
