#include "Options.h"

#include "common/Text.h"

#include <cstdio>
#include <filesystem>

namespace HostProgram
{
    namespace
    {
        std::string Directory(const char* program)
        {
            const std::string path(program);
            const std::string::size_type slash = path.rfind('/');
            return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
        }

        void Usage(std::FILE* to, const std::string& program)
        {
            std::fprintf(to,
                "usage: %s [--inventory FILE] [--resolve PATH] [MODULE]\n"
                "Loads the module as a host would, serves it the inventory and reports what\n"
                "its add-ons show.\n"
                "  MODULE            the module to load; by default ../src/virt_qarn_addon.so\n"
                "                    beside this program\n"
                "  --inventory FILE  the inventory to serve; by default inventory.txt beside\n"
                "                    this program, whose head describes the format\n"
                "  --resolve PATH    the disk-view path to resolve, machine/disk number/mount\n"
                "                    point; by default that of the first volume on a disk of\n"
                "                    a machine the tree shows whose path can be written\n"
                "  -h, --help        print this and exit\n"
                "An option's value may also follow it after \"=\", as in --inventory=FILE.\n"
                "The report goes to stdout, the progress of a long browse to stderr. Status 0:\n"
                "every step done, or skipped with the reason; 1: a step failed; 2: a bad option.\n",
                program.c_str());
        }
    }

    int ParseOptions(int argc, char** argv, Options& options)
    {
        const std::string directory = Directory(argv[0]);
        const std::string program = std::string(argv[0]).substr(directory == "." ? 0 : directory.size() + 1);
        options.module = std::filesystem::path(directory + "/../src/virt_qarn_addon.so").lexically_normal().string();
        options.inventory = directory + "/inventory.txt";
        bool modulePathGiven = false;
        for (int i = 1; i < argc; ++i)
        {
            std::string argument = argv[i];
            if (argument == "--help" || argument == "-h")
            {
                Usage(stdout, program);
                return 0;
            }
            // --name=value is --name value.
            std::string value;
            bool hasValue = false;
            const std::string::size_type equals = argument.find('=');
            if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos)
            {
                value = argument.substr(equals + 1);
                argument.erase(equals);
                hasValue = true;
            }
            const bool takesValue = argument == "--inventory" || argument == "--resolve";
            if (hasValue && !takesValue)
            {
                std::fprintf(stderr, "host: unknown option %s\n", argv[i]);
                Usage(stderr, program);
                return 2;
            }
            if (takesValue && !hasValue)
            {
                if (i + 1 >= argc)
                {
                    std::fprintf(stderr, "host: %s needs a value\n", argument.c_str());
                    Usage(stderr, program);
                    return 2;
                }
                value = argv[++i];
            }
            if (argument == "--inventory")
                options.inventory = value;
            else if (argument == "--resolve")
            {
                if (value.empty() ||
                    !Common::Utf8ToUtf16(options.resolve, value.data(), static_cast<std::uint32_t>(value.size())))
                {
                    std::fprintf(stderr, "host: --resolve needs a UTF-8 path\n");
                    return 2;
                }
            }
            else if (argument.empty() || argument[0] != '-')
            {
                if (modulePathGiven)
                {
                    std::fprintf(stderr, "host: a second module: %s\n", argument.c_str());
                    Usage(stderr, program);
                    return 2;
                }
                options.module = argument;
                modulePathGiven = true;
            }
            else
            {
                std::fprintf(stderr, "host: unknown option %s\n", argument.c_str());
                Usage(stderr, program);
                return 2;
            }
        }
        return -1;
    }
}
