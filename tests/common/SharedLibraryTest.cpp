#include "common/SharedLibrary.h"

#include "common/Error.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>

using Common::Error;
using Common::WString;

namespace
{
    const WString kLibc = u"libc.so.6";

    // Runs `action`, which must throw a Common::Error, and returns that error.
    template <class Action>
    Error Thrown(Action action)
    {
        try
        {
            action();
        }
        catch (const Error& error)
        {
            return error;
        }
        ADD_FAILURE() << "no Common::Error was thrown";
        return Error();
    }
}

TEST(SharedLibraryTest, FindsAndCallsSymbols)
{
    std::unique_ptr<Common::SharedLibrary> library(Common::LoadSharedLibrary(kLibc, 0));
    ASSERT_TRUE(library);
    EXPECT_EQ(kLibc, library->GetFileName());

    typedef int (*AbsFunction)(int);
    const AbsFunction found = reinterpret_cast<AbsFunction>(library->FindSymbol("abs"));
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(5, found(-5));
    EXPECT_EQ(reinterpret_cast<void*>(found), library->GetSymbol("abs"));
    EXPECT_EQ(nullptr, library->FindSymbol("NoSuchSymbolAnywhere"));
    EXPECT_EQ(nullptr, library->FindSymbol(nullptr));
    EXPECT_EQ(Common::kSymbolNotFoundCode, Thrown([&] { library->GetSymbol(nullptr); }).GetCode());
}

TEST(SharedLibraryTest, MissingLibraryThrowsCodeOneWithNameAndLoaderText)
{
    const WString name = u"libнет_такой.so";
    const Error error = Thrown([&] { delete Common::LoadSharedLibrary(name, 0); });
    EXPECT_EQ(Common::kSharedLibraryLoadFailedCode, error.GetCode());
    EXPECT_EQ(0x71B8BFE1E576DC3FULL, error.GetLineTag());
    EXPECT_STREQ("token,dltoken,$module", error.GetParameterNames());
    ASSERT_NE(nullptr, error.GetWideParameter("token"));
    EXPECT_EQ(name, WString(error.GetWideParameter("token")));
    // The loader was given the UTF-8 form and names it in its own text.
    ASSERT_NE(nullptr, error.GetAnsiParameter("dltoken"));
    EXPECT_NE(nullptr, std::strstr(error.GetAnsiParameter("dltoken"), "libнет_такой.so"));
    EXPECT_STREQ(Common::kModuleName, error.GetAnsiParameter("$module"));
    EXPECT_EQ(0U, error.GetNumberParameter("token"));
    EXPECT_EQ(0U, error.GetNumberParameter("dltoken"));
}

TEST(SharedLibraryTest, MissingSymbolThrowsCode23WithSymbolName)
{
    std::unique_ptr<Common::SharedLibrary> library(Common::LoadSharedLibrary(kLibc, 0));
    const Error error = Thrown([&] { library->GetSymbol("NoSuchSymbolAnywhere"); });
    EXPECT_EQ(Common::kSymbolNotFoundCode, error.GetCode());
    EXPECT_EQ(0x71B8BFE1E576DC62ULL, error.GetLineTag());
    EXPECT_STREQ("token,subtoken,dltoken,$module", error.GetParameterNames());
    ASSERT_NE(nullptr, error.GetWideParameter("token"));
    EXPECT_EQ(kLibc, WString(error.GetWideParameter("token")));
    EXPECT_STREQ("NoSuchSymbolAnywhere", error.GetAnsiParameter("subtoken"));
    ASSERT_NE(nullptr, error.GetAnsiParameter("dltoken"));
    EXPECT_NE(nullptr, std::strstr(error.GetAnsiParameter("dltoken"), "NoSuchSymbolAnywhere"));
    EXPECT_EQ(0U, error.GetNumberParameter("subtoken"));
}

TEST(SharedLibraryTest, GlobalFlagMakesSymbolsVisibleToEveryone)
{
    static bool checked = false;
    if (checked)
        GTEST_SKIP() << "the first run's global load stays with the process";
    checked = true;
    // A library the test programs do not link.
    const WString name = u"libssl.so.3";
    std::unique_ptr<Common::SharedLibrary> local(Common::LoadSharedLibrary(name, 0));
    EXPECT_NE(nullptr, local->FindSymbol("SSL_new"));
    EXPECT_EQ(nullptr, dlsym(RTLD_DEFAULT, "SSL_new"));

    std::unique_ptr<Common::SharedLibrary> global(Common::LoadSharedLibrary(name, Common::kSharedLibraryGlobal));
    EXPECT_NE(nullptr, dlsym(RTLD_DEFAULT, "SSL_new"));
}

TEST(SharedLibraryTest, OutOfMemoryThrowsTheOutOfMemoryError)
{
    std::unique_ptr<Common::SharedLibrary> library(Common::LoadSharedLibrary(kLibc, 0));
    const WString missing = u"libnothing_here.so";
    Error load;
    Error symbol;
    {
        TestSupport::AllocationFailureInjector failing;
        load = Thrown([&] { delete Common::LoadSharedLibrary(missing, 0); });
        symbol = Thrown([&] { library->GetSymbol("NoSuchSymbolAnywhere"); });
    }
    EXPECT_EQ(Common::kOutOfMemoryCode, load.GetCode());
    EXPECT_EQ(Common::kOutOfMemoryCode, symbol.GetCode());

    Error opened;
    {
        TestSupport::AllocationFailureInjector failing;
        opened = Thrown([&] { delete Common::LoadSharedLibrary(kLibc, 0); });
    }
    EXPECT_EQ(Common::kOutOfMemoryCode, opened.GetCode());
}
