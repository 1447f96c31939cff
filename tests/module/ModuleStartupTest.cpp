/*
 * Loads the add-on module with dlopen while a ResourceLibrary object counts its resource calls or
 * makes them fail. One test expects a load to open and close the catalogue once, under the
 * module's resolved path; the other expects the process to die when the open fails or the read is
 * cut short. The ResourceLibrary has to exist, with its faults set, before dlopen, because the
 * calls under test happen during the load.
 */
#include "support/ResourceLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace
{
    std::string ModulePath()
    {
        const char* build = std::getenv("VQA_BUILD_DIR");
        return std::string(build ? build : ".") + "/src/virt_qarn_addon.so";
    }
}

TEST(ModuleStartup, ReadsTheCatalogueFromItsOwnFile)
{
    TestSupport::ResourceLibrary library;
    ASSERT_TRUE(library.IsLoaded());
    void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    const VqaResourceCounters counters = library.GetCounters();
    EXPECT_EQ(1U, counters.opens);
    EXPECT_EQ(1U, counters.closes);
    EXPECT_STREQ("virt_qarn_addon.msg", counters.lastName);
    char resolved[4096];
    // The build directory may be relative, so the path is made absolute before it is compared.
    ASSERT_NE(nullptr, realpath(ModulePath().c_str(), resolved));
    EXPECT_STREQ(resolved, counters.lastModulePath);
    dlclose(module);
}

TEST(ModuleStartupDeathTest, AbortsWithoutItsCatalogue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = ModulePath();
    EXPECT_DEATH(
        {
            TestSupport::ResourceLibrary library;
            VqaResourceFaults faults = TestSupport::ResourceLibrary::NoFaults();
            faults.failOpen = true;
            library.SetFaults(faults);
            dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        },
        "");
    EXPECT_DEATH(
        {
            TestSupport::ResourceLibrary library;
            VqaResourceFaults faults = TestSupport::ResourceLibrary::NoFaults();
            faults.readLimit = 100;
            library.SetFaults(faults);
            dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        },
        "");
}
