#include "support/GcLibrary.h"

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

// The module links the tracked-reference library but attaches nothing, so
// neither its load nor its unload routine calls it.
TEST(ModuleUnload, LeavesTheTrackedReferenceLibraryUntouched)
{
    TestSupport::GcLibrary gc;
    ASSERT_TRUE(gc.IsLoaded());
    void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << dlerror();
    EXPECT_TRUE(gc.GetLog().empty());
    ASSERT_EQ(0, dlclose(module));
    // Really gone, so its unload routine has run.
    EXPECT_EQ(nullptr, dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD));
    EXPECT_TRUE(gc.GetLog().empty());
}
