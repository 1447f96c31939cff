/*
 * Tests reading the program's embedded resources through a separately loaded library, and working
 * out the path of the module that holds them. A fixture loads that library, tells it which calls
 * should fail or fall short, and reads its counters back. The file tests then check returned
 * values together with the recorded error, which stays once set. The path tests join and normalise
 * names in fixed buffers. The last two start new processes, because a missing library or a failed
 * initialisation must be met by a fresh load.
 */
#include "common/ErrorChain.h"
#include "common/MessageCatalogue.h"
#include "common/ResourceFile.h"

#include "support/ErrorCode.h"
#include "support/ResourceLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using Common::WString;
using TestSupport::CatalogueMessageIs;
using TestSupport::ErrorIs;

namespace
{
    // Shared by the fixture's files. The library is given a pointer to these bytes, so they have
    // to outlive each file opened over them.
    const std::vector<std::uint8_t> kBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    class ResourceFile : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(library.IsLoaded()); }

        // Takes the faults by value and fills in the data, so callers set only what they want to
        // go wrong. The faults are handed over before the open because failOpen acts on the open
        // itself.
        std::unique_ptr<Common::si_file> OpenWith(VqaResourceFaults faults)
        {
            faults.data = kBytes.data();
            faults.dataSize = static_cast<std::uint32_t>(kBytes.size());
            library.SetFaults(faults);
            return std::unique_ptr<Common::si_file>(Common::OpenResourceFile("data"));
        }

        TestSupport::ResourceLibrary library;
    };
}

TEST_F(ResourceFile, OpensTheNamedEntryOfTheProgramFile)
{
    std::unique_ptr<Common::si_file> file(Common::OpenResourceFile(Common::kCatalogueName));
    ASSERT_NE(nullptr, file);
    const VqaResourceCounters counters = library.GetCounters();
    EXPECT_STREQ(Common::GetModulePath(), counters.lastModulePath);
    EXPECT_STREQ(Common::kCatalogueName, counters.lastName);

    const std::uint64_t size = file->Size();
    EXPECT_GT(size, 8U + 4U * Common::kMessageCount);
    // One byte more than the size, so the first read asks for more than there is and must still
    // succeed with exactly the size.
    std::vector<char> bytes(static_cast<std::size_t>(size) + 1);
    std::uint32_t got = 0;
    EXPECT_TRUE(file->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), got));
    EXPECT_EQ(size, got);
    // At the end a read succeeds with a count of zero; it is not an error, and after Rewind the
    // same request gives 4 bytes.
    EXPECT_TRUE(file->Read(bytes.data(), 4, got));
    EXPECT_EQ(0U, got);
    EXPECT_TRUE(file->Rewind());
    EXPECT_TRUE(file->Read(bytes.data(), 4, got));
    EXPECT_EQ(4U, got);
    EXPECT_TRUE(file->GetError().IsEmpty());

    // Deleting the file closes the library's handle, exactly once.
    file.reset();
    EXPECT_EQ(1U, library.GetCounters().closes);
    EXPECT_EQ(nullptr, Common::OpenResourceFile("resource that is not there"));
}

TEST_F(ResourceFile, FailedOpenGivesNoFile)
{
    VqaResourceFaults faults = TestSupport::ResourceLibrary::NoFaults();
    faults.failOpen = true;
    EXPECT_EQ(nullptr, OpenWith(faults));
    // Nothing was opened, so nothing may be closed.
    EXPECT_EQ(0U, library.GetCounters().closes);
}

TEST_F(ResourceFile, FailuresAreRecordedAndStick)
{
    struct Case
    {
        const char* what;
        // A pointer to member lets each row name the one fault it switches on, and later tells the
        // loop which operation to call.
        bool VqaResourceFaults::*flag;
        std::uint32_t code;
        std::uint32_t text;
    };
    const Case cases[] = {
        {"read", &VqaResourceFaults::failRead, Common::kReadErrorCode, Common::Msg::ReadError},
        {"size", &VqaResourceFaults::failSize, Common::kReadErrorCode, Common::Msg::ReadError},
        {"rewind", &VqaResourceFaults::failRewind, Common::kSeekErrorCode, Common::Msg::SeekError},
    };
    for (const Case& c : cases)
    {
        VqaResourceFaults faults = TestSupport::ResourceLibrary::NoFaults();
        faults.*c.flag = true;
        std::unique_ptr<Common::si_file> file = OpenWith(faults);
        ASSERT_NE(nullptr, file) << c.what;
        char buffer[4];
        // A value no read of this buffer could give, so an untouched count is not mistaken for a
        // result.
        std::uint32_t got = 99;
        if (c.flag == &VqaResourceFaults::failRead)
            EXPECT_FALSE(file->Read(buffer, sizeof buffer, got));
        else if (c.flag == &VqaResourceFaults::failSize)
            EXPECT_EQ(0U, file->Size());
        else
            EXPECT_FALSE(file->Rewind());
        // Size has no failure result of its own: it returns 0, and only the recorded error tells a
        // failure from an empty file.
        EXPECT_THAT(file->GetError(), ErrorIs(c.code, CatalogueMessageIs(c.text))) << c.what;

        // Once an error is recorded nothing reports success any more.
        library.SetFaults(TestSupport::ResourceLibrary::NoFaults());
        // Reset so that the zero expected below must have been written by the refused Read.
        got = 99;
        EXPECT_FALSE(file->Read(buffer, sizeof buffer, got)) << c.what;
        EXPECT_EQ(0U, got) << c.what;
        EXPECT_EQ(0U, file->Size()) << c.what;
        EXPECT_FALSE(file->Rewind()) << c.what;
        // Gives back the code already recorded instead of kNotSupportedCode: the first error is
        // kept.
        EXPECT_EQ(c.code, file->Unsupported()) << c.what;
        EXPECT_THAT(file->GetError(), ErrorIs(c.code, CatalogueMessageIs(c.text))) << c.what;
    }
}

TEST_F(ResourceFile, LibraryErrorChainReplacesOnlyWhenItHoldsAnError)
{
    std::uint32_t length = 0;
    // Serialises a real error so that the library can report it as its own; its code 0x2A0003
    // differs from kReadErrorCode, which shows which of the two was recorded.
    std::unique_ptr<std::uint8_t[]> chain(
        Common::WriteErrorChain(Common::Error(0x77, 0x2A0003, u"the library's own account"), length));
    const std::vector<std::uint8_t> own(chain.get(), chain.get() + length);
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t code;
    };
    // Only the first row decodes to an actual error and supplies the code. An empty chain,
    // undecodable bytes and an error whose code is zero all fall back to the plain read error.
    const Case cases[] = {
        {"a chain", own, 0x2A0003},
        {"no error", {Common::kErrorChainFormat}, Common::kReadErrorCode},
        {"garbage", {0x02, 0xFF, 0xFF}, Common::kReadErrorCode},
        {"zero code", {Common::kErrorChainFormat, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, Common::kReadErrorCode},
    };
    for (const Case& c : cases)
    {
        VqaResourceFaults faults = TestSupport::ResourceLibrary::NoFaults();
        faults.failRead = true;
        // Points into the case table, which lives until the loop is over, so the bytes are still
        // there when the read fails.
        faults.errorChain = c.bytes.data();
        faults.errorChainSize = static_cast<std::uint32_t>(c.bytes.size());
        std::unique_ptr<Common::si_file> file = OpenWith(faults);
        ASSERT_NE(nullptr, file) << c.what;
        char buffer[4];
        std::uint32_t got = 0;
        EXPECT_FALSE(file->Read(buffer, sizeof buffer, got)) << c.what;
        EXPECT_EQ(c.code, file->GetError().GetCode()) << c.what;
    }
}

TEST_F(ResourceFile, ShortReadAndZeroCount)
{
    VqaResourceFaults faults = TestSupport::ResourceLibrary::NoFaults();
    // The library gives at most 3 bytes a call: of 10 available and 8 asked for, 3 arrive. That
    // counts as success, and callers have to go by the returned count.
    faults.readLimit = 3;
    std::unique_ptr<Common::si_file> file = OpenWith(faults);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(kBytes.size(), file->Size());
    char buffer[8] = {};
    std::uint32_t got = 99;
    // Asking for nothing succeeds, but must still overwrite the 99 with 0.
    EXPECT_TRUE(file->Read(buffer, 0, got));
    EXPECT_EQ(0U, got);
    EXPECT_TRUE(file->Read(buffer, sizeof buffer, got));
    EXPECT_EQ(3U, got);
    EXPECT_EQ(3, buffer[2]);
    EXPECT_TRUE(file->GetError().IsEmpty());
}

TEST_F(ResourceFile, UnsupportedOperationIsRecorded)
{
    std::unique_ptr<Common::si_file> file = OpenWith(TestSupport::ResourceLibrary::NoFaults());
    ASSERT_NE(nullptr, file);
    // The call itself records the error, so the Read below fails although the library has no fault
    // set.
    EXPECT_EQ(Common::kNotSupportedCode, file->Unsupported());
    EXPECT_THAT(
        file->GetError(), ErrorIs(Common::kNotSupportedCode, CatalogueMessageIs(Common::Msg::OperationNotSupported)));
    char buffer[2];
    std::uint32_t got = 0;
    EXPECT_FALSE(file->Read(buffer, sizeof buffer, got));
}

TEST(ModulePath, NormalisesJoinedNames)
{
    struct Case
    {
        const char* directory;
        const char* name;
        const char* expected;
    };
    // In the first row "." is dropped and ".." removes "b", giving /x/a/c.so. In the second, two
    // ".." use up /x/y and the third stays at the root. An absolute name ignores the directory,
    // and doubled slashes become one.
    const Case cases[] = {
        {"/x", "a/./b/../c.so", "/x/a/c.so"},
        {"/x/y", "../../../c.so", "/c.so"},
        {"/x//y/", "./c.so", "/x/y/c.so"},
        {"/x", "/abs//lib/./m.so", "/abs/lib/m.so"},
        {"/", "..", "/"},
    };
    for (const Case& c : cases)
    {
        char out[64];
        ASSERT_TRUE(Common::Detail::NormalizeModulePath(c.directory, c.name, out, sizeof out)) << c.name;
        EXPECT_STREQ(c.expected, out) << c.name;
    }

    // The terminator must fit too.
    char small[8];
    // "/abcdef" is 7 characters and a terminator, just filling the 8 bytes; one more letter needs
    // 9 and is refused.
    EXPECT_TRUE(Common::Detail::NormalizeModulePath("/", "abcdef", small, sizeof small));
    EXPECT_FALSE(Common::Detail::NormalizeModulePath("/", "abcdefg", small, sizeof small));
    // "/x/", 5000 letters and the terminator need 5004 bytes, more than the capacity used for
    // module paths.
    const std::string longName(5000, 'n');
    std::vector<char> out(Common::Detail::kModulePathCapacity);
    EXPECT_FALSE(Common::Detail::NormalizeModulePath("/x", longName.c_str(), out.data(), out.size()));
}

TEST(ModulePath, IsTheFileThatHoldsTheCode)
{
    // readlink adds no terminator, so the buffer is zeroed and its last byte is kept out of the
    // call.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(self, Common::GetModulePath());
}

// The child starts afresh from a link to this program in a folder whose run
// path holds the tracked-reference library, which the program needs, but no
// resource library.
TEST(ResourceFileDeathTest, MissingLibraryGivesNoFile)
{
    // The same test body serves parent and child; the variable marks the child. It leaves through
    // _Exit with the result as its status, bypassing the test framework's own reporting.
    if (std::getenv("VQA_MISSING_RESOURCE_CHILD"))
    {
        std::_Exit(Common::OpenResourceFile(Common::kCatalogueName) == nullptr &&
                        Common::GetMessageText(Common::Msg::ReadError) == nullptr
                    ? 0
                    : 1);
    }
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string program(self);
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string name = program.substr(program.rfind('/'));
    // Created beside the program because the hard link made below cannot cross file systems.
    std::string root = folder + "/missing-resource-XXXXXX";
    ASSERT_NE(mkdtemp(&root[0]), nullptr);
    const std::string copyFolder = root + "/tests";
    const std::string copy = copyFolder + name;
    // The run path of the link, beside the folder it sits in.
    const std::string libraries = copyFolder + "/" VQA_RESOURCE_DIR_FROM_TESTS;
    const std::string gc = libraries + "/libgc.so";
    ASSERT_EQ(mkdir(copyFolder.c_str(), 0700), 0);
    std::vector<std::string> made;
    // Creates each missing folder along the library path. With a relative part of "../lib", the
    // prefixes ending in "tests" and ".." already exist, so mkdir fails and they are not listed;
    // "lib" is made after the loop. Only folders listed in made are removed by the clean-up loop.
    for (std::string::size_type slash = root.size(); slash != std::string::npos;
         slash = libraries.find('/', slash + 1))
    {
        const std::string part = libraries.substr(0, slash);
        if (part.size() > root.size() && mkdir(part.c_str(), 0700) == 0)
            made.push_back(part);
    }
    if (mkdir(libraries.c_str(), 0700) == 0)
        made.push_back(libraries);
    // A hard link, since a symbolic one would be resolved and the child would see the original
    // program's folder as its own.
    ASSERT_EQ(link(program.c_str(), copy.c_str()), 0);
    ASSERT_EQ(symlink((folder + "/" VQA_RESOURCE_DIR_FROM_TESTS "/libgc.so").c_str(), gc.c_str()), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Set after the fork, so the parent's environment is unchanged.
        setenv("VQA_MISSING_RESOURCE_CHILD", "1", 1);
        execl(copy.c_str(), copy.c_str(), "--gtest_filter=ResourceFileDeathTest.MissingLibraryGivesNoFile",
            static_cast<char*>(nullptr));
        // Reached only if execl fails; 127 then makes the parent's check for 0 fail.
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Clean-up comes before the status is asserted, so a failing child leaves no folders behind.
    unlink(gc.c_str());
    unlink(copy.c_str());
    // Deepest first, as rmdir takes only empty folders. These paths may lead through copyFolder,
    // which is therefore removed after them.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        rmdir(it->c_str());
    rmdir(copyFolder.c_str());
    rmdir(root.c_str());
    // A child ended by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ResourceFileDeathTest, FailedInitialisationIsTriedAgain)
{
    // In this style the child runs the program again from the start, so its set-up also sees the
    // variable, which has to be set before EXPECT_EXIT. The lookup there fails, and the later open
    // must succeed through a new attempt at initialisation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("VQA_RESOURCE_FAIL_INIT", "1", 1);
    EXPECT_EXIT(
        {
            // The set-up's load met the failing initialisation.
            const bool loadFailed = Common::GetMessageText(Common::Msg::ReadError) == nullptr;
            TestSupport::ResourceLibrary library;
            const bool opened =
                std::unique_ptr<Common::si_file>(Common::OpenResourceFile(Common::kCatalogueName)) != nullptr;
            std::exit(loadFailed && opened && library.GetCounters().inits == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Keeps the failure from reaching processes started by later tests.
    unsetenv("VQA_RESOURCE_FAIL_INIT");
}
