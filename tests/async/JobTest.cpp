#include "async/ActionAdaptor.h"
#include "async/Completion.h"
#include "async/Errors.h"
#include "async/Job.h"
#include "async/OperationDescription.h"
#include "common/MessageCatalogue.h"

#include "support/AllocationFailure.h"
#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <boost/weak_ptr.hpp>

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace
{
    using TestSupport::MessageText;
    using TestSupport::RecordingHandler;
    using TestSupport::ThrowKind;

    class PlainEntity : public Async::DescriptiveEntityBase
    {
    public:
        Async::EntityDescription Describe() const override { return Async::EntityDescription(1, u"entity"); }
    };

    class PlainJob : public Async::BaseJob
    {
    public:
        void Cancel() override {}
    };


    Common::Error Convert(Async::OperationDescription& description, ThrowKind kind, const std::string& what = "x")
    {
        try
        {
            TestSupport::Throw(kind, what);
        }
        catch (...)
        {
            return Async::SafeOperationDescription::HandleCurrentException(description);
        }
    }

    TEST(EntityIds, JobsAndEntitiesShareOneIncreasingCounter)
    {
        const std::uint32_t before = Async::NextEntityId();
        PlainJob job;
        PlainEntity entity;
        EXPECT_EQ(job.GetId(), before + 1);
        EXPECT_EQ(entity.GetId(), before + 2);
        EXPECT_EQ(Async::NextEntityId(), before + 3);
    }

    TEST(EntityDescriptions, DefaultsCarryTheirFixedTags)
    {
        PlainJob job;
        const Async::EntityDescription described = job.Describe();
        EXPECT_EQ(described.GetLineTag(), 0xD9612B4AAEBB8E3FULL);
        EXPECT_EQ(described.lineTagLow, 0xAEBB8E3FU);
        EXPECT_EQ(described.lineTagHigh, 0xD9612B4AU);
        if (Common::GetMessageText(Common::Msg::AsyncUnidentifiedJob))
        {
            EXPECT_TRUE(described.text == u"ASYNC: Unidentified job.");
        }

        Async::EntityDescription undefined;
        Async::Detail::UndefinedJobDescription(undefined);
        EXPECT_EQ(undefined.GetLineTag(), 0xD0300D0AB9C42EB0ULL);
        EXPECT_TRUE(undefined.text == u"Undefined job");
    }

    TEST(SharedConstants, AreBuiltOnceWithTheirCodesAndTag)
    {
        struct Case
        {
            const Common::Error& (*accessor)();
            std::uint32_t code;
            const char16_t* text;
        };
        const Case cases[] = {
            {Async::LogicError, 0xF90001, u"ASYNC: The operation result is invalid."},
            {Async::CancelledError, 0xF90002, u"ASYNC: The operation has been cancelled."},
            {Async::StopCompositionError, 0xF90003, u""},
            {Async::StopCyclingError, 0xF9000F, u""},
        };
        for (const Case& c : cases)
        {
            const Common::Error& error = c.accessor();
            EXPECT_EQ(&error, &c.accessor());
            EXPECT_EQ(error.GetCode(), c.code);
            EXPECT_EQ(error.GetLineTag(), 0x67DF8F2F6F61640EULL);
            EXPECT_TRUE(error.GetSubError().IsEmpty());
            EXPECT_THAT(error, TestSupport::CatalogueMessageIs(c.text));
        }
    }

    TEST(SharedConstants, FreshErrorsTakeTheCallersTag)
    {
        const Common::Error logic = Async::MakeLogicError(0x42);
        const Common::Error cancelled = Async::MakeCancelledError(0x43);
        EXPECT_EQ(logic.GetCode(), 0xF90001U);
        EXPECT_EQ(logic.GetLineTag(), 0x42U);
        EXPECT_EQ(cancelled.GetCode(), 0xF90002U);
        EXPECT_EQ(cancelled.GetLineTag(), 0x43U);
        EXPECT_NE(cancelled.GetRecord(), Async::CancelledError().GetRecord());
        EXPECT_THAT(cancelled, TestSupport::CatalogueMessageIs(u"ASYNC: The operation has been cancelled."));
    }

    TEST(ChainHolds, LooksAlongTheCauses)
    {
        Common::Error head(1, 0x10, "head");
        head.SetSubError(Common::Error(2, 0xF90002, "cause"));
        EXPECT_TRUE(Async::ChainHolds(head, 0x10));
        EXPECT_TRUE(Async::ChainHolds(head, 0xF90002));
        EXPECT_FALSE(Async::ChainHolds(head, 0xF90001));
        EXPECT_FALSE(Async::ChainHolds(Common::Error(), 0));
    }

    TEST(ImmediateCompletions, CompleteBeforeReturningWithAnEmptyJob)
    {
        RecordingHandler success;
        EXPECT_FALSE(Async::CompleteWithSuccess(success));
        EXPECT_EQ(success.GetCount(), 1);
        EXPECT_TRUE(success.GetResult().IsEmpty());

        RecordingHandler failure;
        const Common::Error error(1, 0x77, "failed");
        EXPECT_FALSE(Async::CompleteWithError(failure, error));
        EXPECT_EQ(failure.GetResult().GetRecord(), error.GetRecord());

        std::auto_ptr<Async::Action> action = Async::MakeImmediateResultAction(error);
        RecordingHandler first, second;
        EXPECT_FALSE(action->Execute(first));
        EXPECT_FALSE(action->Execute(second));
        EXPECT_THAT(first.GetResult(), TestSupport::ChainIs(0x77U));
        EXPECT_THAT(second.GetResult(), TestSupport::ChainIs(0x77U));

        RecordingHandler immediate;
        Async::MakeImmediateSuccessAction()->Execute(immediate);
        EXPECT_EQ(immediate.GetCount(), 1);
        EXPECT_TRUE(immediate.GetResult().IsEmpty());
    }

    TEST(DescriptionErrors, AreOneTracedRecordNamingTheEntity)
    {
        const Common::Error error = Async::CreateDescriptionError(Async::EntityDescription(0x1234567890ULL, u"my job"));
        EXPECT_EQ(error.GetCode(), 0xF90004U);
        EXPECT_EQ(error.GetLineTag(), 0x1234567890ULL);
        EXPECT_TRUE(error.GetMessage() == u"my job");
        EXPECT_EQ(error.GetNumberParameter("TraceLevel"), 1U);
        EXPECT_TRUE(error.GetSubError().IsEmpty());
    }

    TEST(TextDescriptions, ConvertEachKindOfException)
    {
        const char16_t* errorText = u"error text";
        const char16_t* stdText = u"std '{0}' text";
        const char16_t* unknownText = u"unknown text";
        Async::TextDescription plain(0xAB, 0xF9000B, errorText, stdText, unknownText);
        Async::DebugTraceTextDescription traced(0xAC, 0xF9000C, errorText, stdText, unknownText);
        struct Case
        {
            Async::OperationDescription* description;
            ThrowKind kind;
            std::uint64_t tag;
            std::uint32_t code;
            const char16_t* message;
            std::vector<std::uint32_t> chain;
            std::uint64_t traceLevel;
        };
        const Case cases[] = {
            {&plain, ThrowKind::Error, 0xAB, 0xF9000B, u"error text", {0xF9000B, 0x123456}, 0},
            {&plain, ThrowKind::StdException, 0xAB, 0xF9000B, u"std 'x' text", {0xF9000B}, 0},
            {&plain, ThrowKind::Unknown, 0xAB, 0xF9000B, u"unknown text", {0xF9000B}, 0},
            {&traced, ThrowKind::Error, 0xAC, 0xF9000C, u"error text", {0xF9000C, 0x123456}, 1},
            {&traced, ThrowKind::StdException, 0xAC, 0xF9000C, u"std 'x' text", {0xF9000C}, 1},
            {&traced, ThrowKind::Unknown, 0xAC, 0xF9000C, u"unknown text", {0xF9000C}, 1},
        };
        for (const Case& c : cases)
        {
            const Common::Error error = Convert(*c.description, c.kind);
            EXPECT_EQ(error.GetLineTag(), c.tag);
            EXPECT_TRUE(error.GetMessage() == c.message);
            EXPECT_THAT(error, TestSupport::ChainIs(c.chain));
            EXPECT_EQ(error.GetNumberParameter("TraceLevel"), c.traceLevel);
        }
    }

    TEST(TextDescriptions, FallBackToTheirAnsiTexts)
    {
        Async::TextDescription description(1, 2, nullptr, nullptr, nullptr, "error\xE9", "std {0}", "unknown");
        EXPECT_TRUE(Convert(description, ThrowKind::Error).GetMessage() == u"error\u00E9");
        EXPECT_TRUE(Convert(description, ThrowKind::StdException, "y").GetMessage() == u"std y");
        EXPECT_TRUE(Convert(description, ThrowKind::Unknown).GetMessage() == u"unknown");
    }

    TEST(TextDescriptions, WidenWhatByteByByte)
    {
        Async::TextDescription description(1, 2, u"", u"[{0}]", u"");
        const Common::Error error = Convert(description, ThrowKind::StdException, "x\xC3\xA9");
        EXPECT_TRUE(error.GetMessage() == Common::WString({u'[', u'x', char16_t(0xC3), char16_t(0xA9), u']'}));
    }

    TEST(TextDescriptions, KeepTheThrownChainAndLeaveItUntouched)
    {
        Common::Error a(1, 0xA, "a");
        a.SetSubError(Common::Error(2, 0xB, "b"));
        const Common::Error shared = a;
        Async::TextDescription description(3, 0xF90006, u"wrapped", u"", u"");
        const Common::Error result = Async::SafeOperationDescription(description).OnError(a);
        EXPECT_THAT(result, TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90006, 0xA, 0xB})));
        EXPECT_EQ(result.GetSubError().GetRecord(), a.GetRecord());
        EXPECT_THAT(shared, TestSupport::ChainIs((std::vector<std::uint32_t>{0xA, 0xB})));
    }

    TEST(TextDescriptions, OutOfMemoryNeverModifiesTheSharedRecord)
    {
        const Common::Error thrown(1, 0xA, "a");
        Async::TextDescription description(3, 0xF90006, u"wrapped", u"", u"");
        Common::Error result;
        {
            TestSupport::AllocationFailureInjector failing;
            result = description.OnError(thrown);
        }
        EXPECT_EQ(result.GetCode(), Common::kOutOfMemoryCode);
        EXPECT_TRUE(result.GetSubError().IsEmpty());
        EXPECT_TRUE(Async::OutOfMemoryError().GetSubError().IsEmpty());
    }

    class ThrowingDescription : public Async::OperationDescription
    {
    public:
        Common::Error OnError(const Common::Error&) override { throw Common::Error(9, 0x99, "from description"); }
        Common::Error OnStdException(const std::exception&) override { throw std::bad_alloc(); }
        Common::Error OnUnknownException() override { throw std::bad_alloc(); }
    };

    TEST(SafeOperationDescription, ShieldsADescriptionThatThrows)
    {
        ThrowingDescription description;
        EXPECT_EQ(Convert(description, ThrowKind::Error).GetCode(), TestSupport::ThrowingAction::kThrownCode);
        EXPECT_EQ(Convert(description, ThrowKind::StdException).GetCode(), Common::kOutOfMemoryCode);
        EXPECT_EQ(Convert(description, ThrowKind::Unknown).GetCode(), Common::kOutOfMemoryCode);

        Async::TextDescription plain(1, 2, u"", u"", u"");
        try
        {
            throw std::bad_alloc();
        }
        catch (...)
        {
            EXPECT_EQ(
                Async::SafeOperationDescription::HandleCurrentException(plain).GetCode(), Common::kOutOfMemoryCode);
        }
    }

    TEST(GuardedCalls, CompleteWithTheCallsResultOrTheConvertedException)
    {
        Async::TextDescription description(0x30AD4F7563758C53ULL, 0xF9000B, u"e", u"std {0}", u"u");
        {
            RecordingHandler handler;
            Async::Detail::CompleteWithGuardedCall([] { return Common::Error(1, 0x55, "r"); }, description, handler);
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(0x55u));
        }
        {
            RecordingHandler handler;
            Async::Detail::CompleteWithGuardedCall(
                []() -> Common::Error { throw std::runtime_error("boom"); }, description, handler);
            EXPECT_THAT(handler.GetResult(), TestSupport::ChainIs(0xF9000Bu));
            EXPECT_TRUE(handler.GetResult().GetMessage() == u"std boom");
        }
        {
            RecordingHandler handler;
            Async::Detail::CompleteWithGuardedCall(boost::function<Common::Error()>(), description, handler);
            EXPECT_TRUE(handler.GetResult().GetMessage() == u"std call to empty boost::function");
        }
    }

    TEST(ActionAdaptor, KeepsItsDataAsLongAsTheAdaptorAndThenTheReturnedJob)
    {
        TestSupport::ManualAction inner;
        boost::shared_ptr<int> data(new int(7));
        const boost::weak_ptr<int> watch(data);
        auto call = [&inner](Async::ActionHandler& handler) { return inner.Execute(handler); };
        std::unique_ptr<Async::Action> adaptor(
            new Async::Detail::ActionAdaptor<decltype(call), boost::shared_ptr<int>>(call, data));
        data.reset();
        RecordingHandler handler;
        boost::shared_ptr<Async::Job> job = adaptor->Execute(handler);
        ASSERT_TRUE(job);
        adaptor.reset();
        EXPECT_FALSE(watch.expired()) << "the job handle keeps the data";
        job->Cancel();
        EXPECT_EQ(inner.GetCancelCount(), 1) << "the handle refers to the started job";
        inner.Complete();
        EXPECT_EQ(handler.GetCount(), 1);
        EXPECT_FALSE(watch.expired());
        job.reset();
        EXPECT_TRUE(watch.expired());
    }
}
