#include "updates/TrackedReferences.h"

#include "common/Text.h"
#include "common/Trace.h"
#include "support/ErrorCode.h"
#include "support/GcLibrary.h"
#include "support/TraceCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using TestSupport::CatalogueMessageIs;
using TestSupport::ErrorIs;
using TestSupport::ThrownError;

namespace
{
    // One library call as the tests compare them.
    struct Call
    {
        std::uint32_t function;
        std::uint32_t handle;
        std::uint32_t objectId;
        std::uint32_t flags;

        bool operator==(const Call& other) const
        {
            return function == other.function && handle == other.handle && objectId == other.objectId &&
                flags == other.flags;
        }
    };

    void PrintTo(const Call& call, std::ostream* out)
    {
        static const char* const kNames[] = {"?", "GCAttach", "GCAddObjectDebug", "GCAddMember", "GCResolveMember",
            "GCReleaseMember", "GCResetMember", "GCCleanup", "GCDetach"};
        *out << (call.function < 9 ? kNames[call.function] : "?") << "(" << call.handle << ", object " << call.objectId
             << ", flags " << call.flags << ")";
    }

    std::vector<Call> Calls(const std::vector<VqaGcCall>& log)
    {
        std::vector<Call> calls;
        for (const VqaGcCall& call : log)
            calls.push_back(Call{call.function, call.handle, call.objectId, call.flags});
        return calls;
    }

    Call Resolve(const Processor::MemberReferenceBase& member)
    {
        return Call{VqaGcResolveMember, member.GetHandle(), 0U, 0U};
    }

    Call Reset(const Processor::MemberReferenceBase& member, const std::shared_ptr<Processor::Node>& target)
    {
        return Call{VqaGcResetMember, member.GetHandle(), target ? target->GetObjectId() : 0U, 0U};
    }

    Call AddObject(std::uint32_t handle) { return Call{VqaGcAddObjectDebug, handle, 0U, 0U}; }

    class Counted : public Processor::DeferredDeletion
    {
    public:
        explicit Counted(int& deleted) : m_deleted(deleted) {}
        ~Counted() override { ++m_deleted; }

    private:
        int& m_deleted;
    };
}

// Nothing in the module attaches the library, so its unload calls none of it;
// the deferred objects go all the same.
TEST(TrackedReferences, UnloadWithoutAttachmentCallsNothing)
{
    TestSupport::GcLibrary gc;
    ASSERT_TRUE(gc.IsLoaded());
    ASSERT_EQ(0U, Processor::Detail::GetLibraryHandle());
    const TestSupport::TraceLevelScope level(Common::GetTraceLevel());
    const std::int32_t before = Common::GetTraceLevel();
    int deleted = 0;
    Processor::Detail::DeferDeletion(new Counted(deleted));
    Processor::Detail::DeferDeletion(new Counted(deleted));

    Processor::Detail::Unload();

    EXPECT_TRUE(gc.GetLog().empty());
    EXPECT_EQ(2, deleted);
    EXPECT_EQ(before, Common::GetTraceLevel());
    Processor::Detail::Unload();
    EXPECT_EQ(2, deleted);
}

// The member callback keeps the cached target as the library drives it:
// reset with a target exchanges it (1), reset without one clears it (2),
// resolve hands out a strong reference (3).
TEST(TrackedReferences, MemberReferencesFollowTheLibrary)
{
    TestSupport::GcLibrary gc;
    ASSERT_TRUE(gc.IsLoaded());
    const std::shared_ptr<Processor::Node> first = std::make_shared<Processor::Node>();
    const std::shared_ptr<Processor::Node> second = std::make_shared<Processor::Node>();
    ASSERT_NE(0U, first->GetObjectId());
    ASSERT_NE(first->GetObjectId(), second->GetObjectId());

    VqaGcMember member = {};
    ASSERT_TRUE(gc.GetMember(first->Next().GetHandle(), member));
    EXPECT_EQ(first->GetObjectId(), member.owner);
    EXPECT_EQ(Processor::kNodeMemberFlags, member.flags);
    EXPECT_EQ(0U, member.target);
    EXPECT_EQ(static_cast<const void*>(&first->Next()), member.reference);
    EXPECT_EQ(&Processor::MemberReferenceBase::MemberCallback, member.callback);

    gc.ClearLog();
    first->Next().Reset(second);
    EXPECT_EQ(second, first->Next().Get());
    EXPECT_EQ(2, second.use_count()); // ours and the member's
    ASSERT_TRUE(gc.GetMember(first->Next().GetHandle(), member));
    EXPECT_EQ(second->GetObjectId(), member.target);
    EXPECT_THAT(Calls(gc.GetLog()), testing::ElementsAre(Reset(first->Next(), second), Resolve(first->Next())));

    // The old target comes back in the caller's slot on an exchange.
    first->Next().Reset(first);
    EXPECT_EQ(1, second.use_count());
    EXPECT_EQ(first, first->Next().Resolve());

    first->Next().Reset(nullptr);
    EXPECT_EQ(1, first.use_count());
    EXPECT_EQ(nullptr, first->Next().Resolve());
    const Common::Error error = ThrownError<Processor::Error>([&] { first->Next().Get(); });
    EXPECT_THAT(error,
        ErrorIs(Processor::kNullReferenceCode, CatalogueMessageIs(Common::Msg::ProcessorNullReference),
            CatalogueMessageIs(Common::WidenString("Attempt to use null reference."))));

    // The callback itself: an exchange without a slot clears the target.
    Processor::StrongReference slot = second;
    Processor::MemberReferenceBase::MemberCallback(&first->Previous(), 1U, &slot);
    EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(second, first->Previous().Resolve());
    Processor::MemberReferenceBase::MemberCallback(&first->Previous(), 1U, nullptr);
    EXPECT_EQ(nullptr, first->Previous().Resolve());
    EXPECT_EQ(1, second.use_count());
}

// Unlinking a node in the middle joins its neighbours and leaves the root
// alone.
TEST(TrackedReferences, UnlinkJoinsTheNeighbours)
{
    TestSupport::GcLibrary gc;
    std::vector<std::shared_ptr<Processor::Node>> nodes;
    for (int i = 0; i < 3; ++i)
        nodes.push_back(std::make_shared<Processor::Node>());
    for (int i = 0; i < 2; ++i)
    {
        nodes[i]->Next().Reset(nodes[i + 1]);
        nodes[i + 1]->Previous().Reset(nodes[i]);
    }

    Processor::Unlink(*nodes[1]);

    EXPECT_EQ(nodes[2], nodes[0]->Next().Resolve());
    EXPECT_EQ(nodes[0], nodes[2]->Previous().Resolve());
    EXPECT_EQ(nullptr, nodes[1]->Previous().Resolve());
    EXPECT_EQ(nullptr, nodes[1]->Next().Resolve());
    EXPECT_EQ(0U, Processor::Detail::GetLibraryHandle());
    for (const VqaGcCall& call : gc.GetLog())
        EXPECT_NE(static_cast<std::uint32_t>(VqaGcAttach), call.function);
    nodes[0]->Next().Reset(nullptr);
    nodes[2]->Previous().Reset(nullptr);
}

// A hook attaches and two nodes join the root list; the unload routine then
// walks the list, cleans up and detaches, each once, at threshold 6.
TEST(TrackedReferences, UnloadDetachesWhatWasAttached)
{
    static bool checked = false;
    if (checked)
        GTEST_SKIP() << "the root state that the first run's unload left stays with the process";
    checked = true;
    TestSupport::GcLibrary gc;
    ASSERT_TRUE(gc.IsLoaded());
    ASSERT_EQ(0U, Processor::Detail::GetLibraryHandle());
    ASSERT_EQ(0U, Processor::Detail::GetRootState());
    const TestSupport::TraceLevelScope level(Common::kInitialTraceLevel);

    Processor::Detail::Attach();
    const std::uint32_t handle = Processor::Detail::GetLibraryHandle();
    ASSERT_EQ(1U, handle);
    Processor::MemberReference<Processor::Node>& root = Processor::Detail::GetRoot();
    const std::shared_ptr<Processor::Node> a = std::make_shared<Processor::Node>();
    const std::shared_ptr<Processor::Node> b = std::make_shared<Processor::Node>();
    root.Reset(a);
    a->Next().Reset(b);
    b->Previous().Reset(a);

    VqaGcMember member = {};
    ASSERT_TRUE(gc.GetMember(root.GetHandle(), member));
    EXPECT_EQ(0U, member.owner);
    EXPECT_EQ(5U, member.flags);
    EXPECT_EQ(a->GetObjectId(), member.target);

    std::vector<std::int32_t> levelsAtCleanup;
    gc.SetObserver([&](const VqaGcCall& call) {
        if (call.function == VqaGcCleanup)
            levelsAtCleanup.push_back(Common::GetTraceLevel());
    });
    Processor::Detail::Unload();
    gc.SetObserver(nullptr);

    const std::vector<Call> expected = {
        {VqaGcAttach, 0U, 0U, 0U},
        {VqaGcAddMember, handle, 0U, Processor::kRootMemberFlags},
        AddObject(handle),
        {VqaGcAddMember, handle, a->GetObjectId(), Processor::kNodeMemberFlags},
        {VqaGcAddMember, handle, a->GetObjectId(), Processor::kNodeMemberFlags},
        AddObject(handle),
        {VqaGcAddMember, handle, b->GetObjectId(), Processor::kNodeMemberFlags},
        {VqaGcAddMember, handle, b->GetObjectId(), Processor::kNodeMemberFlags},
        Reset(root, a),
        Reset(a->Next(), b),
        Reset(b->Previous(), a),
        // The walk: the first node, then its unlinking moves the root on.
        Resolve(root),
        Resolve(a->Previous()),
        Resolve(a->Next()),
        Reset(a->Previous(), nullptr),
        Reset(a->Next(), nullptr),
        Reset(b->Previous(), nullptr),
        Resolve(root),
        Reset(root, b),
        Resolve(root),
        Resolve(root),
        Resolve(b->Previous()),
        Resolve(b->Next()),
        Reset(b->Previous(), nullptr),
        Reset(b->Next(), nullptr),
        Resolve(root),
        Reset(root, nullptr),
        Resolve(root),
        Resolve(root),
        {VqaGcCleanup, 0U, 0U, 0U},
        {VqaGcDetach, handle, 0U, 0U},
    };
    EXPECT_THAT(Calls(gc.GetLog()), testing::ElementsAreArray(expected));
    EXPECT_THAT(levelsAtCleanup, testing::ElementsAre(Processor::kUnloadTraceLevel));
    EXPECT_EQ(0U, Processor::Detail::GetLibraryHandle());
    EXPECT_EQ(1U, Processor::Detail::GetRootState());
    // The walk broke every link: only the test holds the nodes.
    EXPECT_EQ(1, a.use_count());
    EXPECT_EQ(1, b.use_count());

    gc.ClearLog();
    Processor::Detail::Unload();
    EXPECT_TRUE(gc.GetLog().empty());

    EXPECT_THAT(ThrownError<Processor::Error>([&] { a->Next().Get(); }), ErrorIs(Processor::kNullReferenceCode));
    EXPECT_THAT(ThrownError<Processor::Error>([&] { root.Get(); }), ErrorIs(Processor::kNullReferenceCode));
}

// A node linked to itself is unlinked like one without neighbours, and the
// walk ends. In a child process, since it attaches.
TEST(TrackedReferencesDeathTest, SelfLinkedNodeEndsTheWalk)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Processor::Detail::Attach();
            const std::shared_ptr<Processor::Node> node = std::make_shared<Processor::Node>();
            Processor::Detail::GetRoot().Reset(node);
            node->Next().Reset(node);
            node->Previous().Reset(node);
            Processor::Detail::Unload();
            const bool unlinked =
                Processor::Detail::GetRootState() == 1U && !node->Next().Resolve() && node.use_count() == 1;
            std::_Exit(unlinked ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
