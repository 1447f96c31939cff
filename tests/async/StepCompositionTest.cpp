#include "async/StepComposition.h"

#include "support/AsyncDoubles.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using TestSupport::FunctionAction;
    using TestSupport::ManualAction;
    using TestSupport::RecordingHandler;
    using TestSupport::SyncAction;

    const std::uint32_t kFailureCode = 0x5150;

    Common::Error Failure() { return Common::Error(7, kFailureCode, "step failed"); }


    // A composition whose steps are given by the test: each entry is the
    // action of one step and what the handler of its result does.
    class Scripted : public Async::JobComposition<Scripted>
    {
    public:
        enum class Form
        {
            WithResult,
            WithoutResult,
            Plain
        };

        struct Step
        {
            Async::Action* action;
            Form form;
            std::function<Common::Error(const Common::Error&)> handle;
        };

        void Run(Async::ActionHandler& client, const std::vector<Step>& steps, bool withFinal = false)
        {
            m_steps = steps;
            GetControl().Initialize(client, withFinal ? &m_finalStep : nullptr, this);
            if (withFinal)
                m_finalStep.Set(this, &Scripted::OnFinal);
            StartStep();
        }

        Common::Error StartStep()
        {
            const Step& step = m_steps[m_next];
            switch (step.form)
            {
                case Form::WithResult:
                    m_nextStep.Set(this, &Scripted::OnResult);
                    break;
                case Form::WithoutResult:
                    m_nextStep.Set(this, &Scripted::OnSuccess);
                    break;
                case Form::Plain:
                    m_nextStep.Set(this, &Scripted::OnPlain);
                    break;
            }
            GetControl().Start(*step.action, &m_nextStep);
            return Common::Error();
        }

        void Cancel() override { Async::JobComposition<Scripted>::Cancel(); }

        std::vector<Common::Error> seen;
        std::vector<Common::Error> finalSeen;

    private:
        Common::Error OnResult(const Common::Error& result) { return Handle(result); }
        Common::Error OnSuccess() { return Handle(Common::Error()); }
        void OnPlain() { Handle(Common::Error()); }

        Common::Error Handle(const Common::Error& result)
        {
            seen.push_back(result);
            const Step& step = m_steps[m_next++];
            return step.handle(result);
        }

        Common::Error OnFinal(const Common::Error& result)
        {
            finalSeen.push_back(result);
            return Common::Error();
        }

        std::vector<Step> m_steps;
        std::size_t m_next = 0;
    };

    Common::Error Succeed(const Common::Error&) { return Common::Error(); }

    TEST(StepComposition, AHundredThousandSynchronousStepsRunInConstantStackDepth)
    {
        const int kSteps = 100000;
        std::uintptr_t lowest = UINTPTR_MAX, highest = 0;
        int started = 0;
        FunctionAction action([&](Async::ActionHandler& handler) {
            // The first step starts outside the processing loop, every later
            // one inside it.
            if (++started > 1)
            {
                const std::uintptr_t frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                lowest = std::min(lowest, frame);
                highest = std::max(highest, frame);
            }
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        });
        const boost::shared_ptr<Scripted> job(new Scripted);
        int left = kSteps;
        const Scripted::Step step{&action, Scripted::Form::WithResult, [&](const Common::Error&) {
                                      if (--left == 0)
                                          return Common::Error();
                                      return job->StartStep();
                                  }};
        RecordingHandler client;
        job->Run(client, std::vector<Scripted::Step>(static_cast<std::size_t>(kSteps), step));
        EXPECT_EQ(left, 0);
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_TRUE(client.GetResult().IsEmpty());
        EXPECT_EQ(client.GetThread(), std::this_thread::get_id());
        EXPECT_EQ(started, kSteps);
        EXPECT_EQ(highest, lowest) << "the stack grew with the steps";
    }

    TEST(StepComposition, HandlerResultsEndTheComposition)
    {
        struct Case
        {
            Common::Error handlerResult;
            std::vector<std::uint32_t> chain;
        };
        const Case cases[] = {
            {Async::StopCompositionError(), {}},
            {Common::Error(), {}},
            {Failure(), {kFailureCode}},
        };
        for (const Case& c : cases)
        {
            SyncAction first;
            const boost::shared_ptr<Scripted> job(new Scripted);
            RecordingHandler client;
            const Common::Error result = c.handlerResult;
            job->Run(
                client, {{&first, Scripted::Form::WithResult, [&](const Common::Error&) { return result; }}}, true);
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(c.chain));
            EXPECT_TRUE(job->finalSeen.empty()) << "a handler's own failure bypasses the final handler";
        }
    }

    TEST(StepComposition, AFailedStepThatItsHandlerDoesNotAcceptRunsTheFinalHandler)
    {
        for (const Scripted::Form form : {Scripted::Form::Plain, Scripted::Form::WithoutResult})
        {
            SyncAction failing(Failure());
            const boost::shared_ptr<Scripted> job(new Scripted);
            RecordingHandler client;
            job->Run(client, {{&failing, form, Succeed}}, true);
            EXPECT_TRUE(job->seen.empty());
            ASSERT_EQ(job->finalSeen.size(), 1U);
            EXPECT_THAT(job->finalSeen[0], TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, kFailureCode})));
            EXPECT_TRUE(client.GetResult().IsEmpty()) << "the final handler's success is the result";
        }

        SyncAction failing(Failure());
        const boost::shared_ptr<Scripted> job(new Scripted);
        RecordingHandler client;
        job->Run(client, {{&failing, Scripted::Form::Plain, Succeed}});
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, kFailureCode})));
    }

    TEST(StepComposition, AnAcceptingHandlerSeesTheFailure)
    {
        ManualAction step;
        const boost::shared_ptr<Scripted> job(new Scripted);
        RecordingHandler client;
        job->Run(client, {{&step, Scripted::Form::WithResult, [](const Common::Error& r) { return r; }}}, true);
        step.Complete(Failure());
        ASSERT_EQ(job->seen.size(), 1U);
        EXPECT_THAT(job->seen[0], TestSupport::ChainIs(std::vector<std::uint32_t>{kFailureCode}));
        EXPECT_TRUE(job->finalSeen.empty());
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(kFailureCode));
    }

    TEST(StepComposition, ThrowingHandlersGiveStepErrors)
    {
        struct Case
        {
            TestSupport::ThrowKind kind;
            std::vector<std::uint32_t> chain;
            std::uint64_t tag;
            const char16_t* message;
        };
        // A thrown Common::Error is kept as the cause.
        const Case cases[] = {
            {TestSupport::ThrowKind::Error, {0xF90006, TestSupport::ThrowingAction::kThrownCode}, 0x2E3870E85977C841ULL,
                u"ASYNC: Exception has occurred during operation 'Step'."},
            {TestSupport::ThrowKind::StdException, {0xF90007}, 0x2E3870E85977C846ULL,
                u"ASYNC: STD exception 'x' has occurred during operation 'Step'."},
            {TestSupport::ThrowKind::Unknown, {0xF90008}, 0x2E3870E85977C84BULL,
                u"ASYNC: Unknown exception has occurred during operation 'Step'."},
        };
        for (const Case& c : cases)
        {
            SyncAction first;
            const boost::shared_ptr<Scripted> job(new Scripted);
            RecordingHandler client;
            const TestSupport::ThrowKind kind = c.kind;
            job->Run(client, {{&first, Scripted::Form::WithResult, [kind](const Common::Error&) -> Common::Error {
                                   TestSupport::Throw(kind, "x");
                               }}});
            const Common::Error result = client.GetResult();
            EXPECT_THAT(result, TestSupport::ChainIs(c.chain));
            EXPECT_EQ(result.GetLineTag(), c.tag);
            EXPECT_TRUE(std::string(result.GetParameterNames()).find("TraceLevel") == std::string::npos);
            EXPECT_THAT(result, TestSupport::CatalogueMessageIs(c.message));
        }
    }

    TEST(StepComposition, ACancelBetweenStepsRefusesTheNextStart)
    {
        ManualAction first;
        SyncAction second;
        const boost::shared_ptr<Scripted> job(new Scripted);
        RecordingHandler client;
        job->Run(client,
            {{&first, Scripted::Form::WithResult,
                 [&](const Common::Error&) {
                     job->Cancel();
                     return job->StartStep();
                 }},
                {&second, Scripted::Form::WithResult, [](const Common::Error& r) { return r; }}});
        first.Complete();
        EXPECT_EQ(second.GetExecuteCount(), 0);
        ASSERT_EQ(job->seen.size(), 2U);
        EXPECT_THAT(job->seen[1], TestSupport::ChainIs(0xF90002U));
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(0xF90002U));
    }

    TEST(StepComposition, ACancelWhileAStepRunsReachesTheStepsJob)
    {
        ManualAction step(true);
        const boost::shared_ptr<Scripted> job(new Scripted);
        RecordingHandler client;
        job->Run(client, {{&step, Scripted::Form::Plain, Succeed}});
        EXPECT_FALSE(client.IsCompleted());
        job->Cancel();
        EXPECT_EQ(step.GetCancelCount(), 1);
        EXPECT_THAT(client.GetResult(), TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, 0xF90002})));
    }

    TEST(StepControl, AControlWithoutASharedOwnerHasNoKeepAlive)
    {
        Async::StepControl control;
        EXPECT_THROW(control.GetKeepAlive(), boost::bad_weak_ptr);
    }

    TEST(ObjectMethodHandler, NoMethodIsALogicErrorAndNoObjectPassesTheResultOn)
    {
        struct Target
        {
        };
        Async::Detail::ObjectMethodHandler<Target> handler;
        EXPECT_EQ(handler.Handle(Failure()).GetCode(), kFailureCode);
        EXPECT_FALSE(handler.AcceptsErrors());
        Target target;
        Async::Detail::ObjectMethodHandler<Target> empty;
        empty.Set(&target, static_cast<Async::Detail::ObjectMethodHandler<Target>::Plain>(nullptr));
        EXPECT_EQ(empty.Handle(Common::Error()).GetCode(), 0xF90001U);
    }

    class DefaultSteps : public Async::BaseMethodComposition<DefaultSteps>
    {
    };

    TEST(BaseMethodComposition, DefaultsSucceedAfterThreeSteps)
    {
        const boost::shared_ptr<DefaultSteps> job(new DefaultSteps);
        RecordingHandler client;
        job->Start(client);
        EXPECT_EQ(client.GetCount(), 1);
        EXPECT_TRUE(client.GetResult().IsEmpty());
        EXPECT_EQ(job->GetStepsStarted(), 3U);
        Async::EntityDescription undefined;
        Async::Detail::UndefinedJobDescription(undefined);
        EXPECT_EQ(job->Describe().GetLineTag(), undefined.GetLineTag());
    }

    // Steps of its own: an asynchronous first step, an action object as
    // the second, and a descriptor that carries a failure.
    class OwnSteps : public Async::BaseMethodComposition<OwnSteps>
    {
    public:
        static void DescribeOwn(Async::EntityDescription& d) { d = Async::EntityDescription(0x5EED, u"own steps"); }

        explicit OwnSteps(bool failThird) : BaseMethodComposition<OwnSteps>(DescribeOwn), m_failThird(failThird) {}

        boost::shared_ptr<Async::Job> FirstStep(Async::ActionHandler& handler) override
        {
            order.push_back("first");
            return manual.Execute(handler);
        }

        Descriptor SecondDescriptor() override
        {
            Descriptor d(nullptr, &OwnSteps::ThirdDescriptor);
            d.actionObject.reset(new FunctionAction([this](Async::ActionHandler& h) {
                order.push_back("second");
                return Async::CompleteWithSuccess(h);
            }));
            return d;
        }

        Descriptor ThirdDescriptor() override
        {
            if (!m_failThird)
                return BaseMethodComposition<OwnSteps>::ThirdDescriptor();
            Descriptor d;
            d.error = Failure();
            return d;
        }

        boost::shared_ptr<Async::Job> ThirdStep(Async::ActionHandler& handler) override
        {
            order.push_back("third");
            return Async::CompleteWithError(handler, Common::Error(1, 0x333, "third"));
        }

        ManualAction manual;
        std::vector<std::string> order;

    private:
        bool m_failThird;
    };

    TEST(BaseMethodComposition, RunsOverriddenStepsInOrder)
    {
        {
            const boost::shared_ptr<OwnSteps> job(new OwnSteps(false));
            RecordingHandler client;
            job->Start(client);
            EXPECT_FALSE(client.IsCompleted());
            job->manual.Complete();
            EXPECT_EQ(job->order, (std::vector<std::string>{"first", "second", "third"}));
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs((std::vector<std::uint32_t>{0xF90004, 0x333})))
                << "the last step's result is the composition's";
            EXPECT_TRUE(client.GetResult().GetMessage() == u"own steps");
        }
        {
            const boost::shared_ptr<OwnSteps> job(new OwnSteps(true));
            RecordingHandler client;
            job->Start(client);
            job->manual.Complete();
            EXPECT_EQ(job->order, (std::vector<std::string>{"first", "second"}));
            EXPECT_THAT(client.GetResult(), TestSupport::ChainIs(kFailureCode));
            EXPECT_EQ(job->GetStepsStarted(), 2U);
        }
    }
}
