#include "dml/post/AsyncAdaptors.h"

#include "async/Completion.h"
#include "dml/store/Errors.h"
#include "dml/store/MemoryStoreSamples.h"
#include "async/Work.h"
#include "support/ErrorCode.h"
#include "support/ScopedAsyncService.h"
#include "support/ScriptedPostOffice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace StoreSamples;
    using TestSupport::ErrorIs;
    using TestSupport::RecordingHandler;
    using TestSupport::ScriptedPostOffice;
    using TestSupport::ScriptedResponse;

    std::string Text(const Por::View::Unit& object)
    {
        return std::to_string(Por::Util::GetUnitValue<std::uint32_t>(Por::Util::GetProperty(object, "n").GetUnit()));
    }

    UnitPtr N(std::uint32_t n) { return Comp(Prop("n", Val(n))); }

    // Keeps the actions it takes; refuses from the given one on.
    class KeepingConsumer : public Async::ActionConsumer
    {
    public:
        explicit KeepingConsumer(std::size_t refuseFrom = 0) : m_refuseFrom(refuseFrom), calls(0) {}

        Common::Error Consume(std::auto_ptr<Async::Action>& action) override
        {
            ++calls;
            if (m_refuseFrom && calls >= m_refuseFrom)
                return Common::Error(0x61, 0xF90005, "no more");
            actions.push_back(boost::shared_ptr<Async::Action>(action.release()));
            return Common::Error();
        }

        std::size_t m_refuseFrom;
        std::size_t calls;
        std::vector<boost::shared_ptr<Async::Action>> actions;
    };

    // Completes each call at once and logs what it was given.
    class LoggingAsyncReader : public Dml::AsyncReportReader, public Dml::AsyncSubscriptionReader
    {
    public:
        JobPtr Read(const SharedUnit& object, Async::ActionHandler& handler) override
        {
            kept.push_back(object);
            text += Text(*object) + ";";
            return Async::CompleteWithSuccess(handler);
        }
        JobPtr Appeared(const SharedUnit& object, Async::ActionHandler& handler) override
        {
            kept.push_back(object);
            text += "+" + Text(*object) + ";";
            return Async::CompleteWithSuccess(handler);
        }
        JobPtr Changed(const SharedUnit& before, const SharedUnit& after, Async::ActionHandler& handler) override
        {
            kept.push_back(before);
            kept.push_back(after);
            text += "~" + Text(*before) + ">" + Text(*after) + ";";
            return Async::CompleteWithSuccess(handler);
        }
        JobPtr Disappeared(const SharedUnit& object, Async::ActionHandler& handler) override
        {
            kept.push_back(object);
            text += "-" + Text(*object) + ";";
            return Async::CompleteWithSuccess(handler);
        }

        std::string text;
        std::vector<SharedUnit> kept;
    };

    class TextReader : public Dml::ReportReader
    {
    public:
        void Read(const Por::View::Unit& object) override { text += Text(object) + ";"; }
        std::string text;
    };

    Dml::ViewSpec All() { return Dml::ViewSpec(Share(Comp()), SharedUnit()); }

    TEST(AsyncAdaptorsTest, ReportBecomesOneActionPerObjectOnCopies)
    {
        ScriptedPostOffice office;
        office.Queue(ScriptedResponse({Share(N(1)), Share(N(2)), Share(N(3))}));
        LoggingAsyncReader reader;
        Dml::AsyncReport report(All(), reader, office, Factory());
        KeepingConsumer consumer;
        RecordingHandler done;
        const JobPtr job = report.Read(consumer, done);
        EXPECT_TRUE(done.GetResult().IsEmpty());
        ASSERT_EQ(3U, consumer.actions.size());
        // The office has let its units go; the actions run on their own.
        EXPECT_EQ("", reader.text);
        for (const boost::shared_ptr<Async::Action>& action : consumer.actions)
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return action->Execute(h); }).IsEmpty());
        EXPECT_EQ("1;2;3;", reader.text);
    }

    TEST(AsyncAdaptorsTest, RefusedActionDropsTheRestAndFailsTheReading)
    {
        ScriptedPostOffice office;
        office.Queue(ScriptedResponse({Share(N(1)), Share(N(2)), Share(N(3))}));
        LoggingAsyncReader reader;
        Dml::AsyncReport report(All(), reader, office, Factory());
        KeepingConsumer consumer(2);
        RecordingHandler done;
        const JobPtr job = report.Read(consumer, done);
        EXPECT_EQ(2U, consumer.calls);
        EXPECT_EQ(1U, consumer.actions.size());
        EXPECT_THAT(done.GetResult(),
            ErrorIs(Dml::kFailureCode, TestSupport::CatalogueMessageIs(Common::Msg::DmlAsyncActionConsumerFailed),
                TestSupport::NumberParameterIs("TraceLevel", 1)));
        EXPECT_THAT(done.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>({0xFC0001, 0xF90005})));

        // The office's own error gives way to the consumer's failure; without
        // one it passes unchanged.
        ScriptedPostOffice failing;
        failing.Queue(ScriptedResponse({Share(N(1)), Share(N(2))}, Common::Error(0x62, 0xFC001B, "failed")));
        failing.Queue(ScriptedResponse({Share(N(1))}, Common::Error(0x62, 0xFC001B, "failed")));
        Dml::AsyncReport refused(All(), reader, failing, Factory());
        KeepingConsumer refusing(1);
        RecordingHandler refusedDone;
        refused.Read(refusing, refusedDone);
        EXPECT_THAT(refusedDone.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>({0xFC0001, 0xF90005})));
        Dml::AsyncReport accepted(All(), reader, failing, Factory());
        KeepingConsumer accepting;
        RecordingHandler acceptedDone;
        accepted.Read(accepting, acceptedDone);
        EXPECT_THAT(acceptedDone.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>({0xFC001B})));
    }

    TEST(AsyncAdaptorsTest, SubscriptionReadingCallsTheReaderInOrderWithCopies)
    {
        ScriptedPostOffice office;
        std::auto_ptr<Dml::Subscription> inner;
        TextReader snapshot;
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return office.Subscribe(All(), snapshot, inner, h); }).IsEmpty());
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> state = office.GetLastSubscription();
        Dml::AsyncSubscription subscription(inner, Factory());
        EXPECT_FALSE(inner.get());

        state->PushAppeared(*N(1));
        state->PushChanged(*N(1), *N(2));
        state->PushDisappeared(*N(2));
        LoggingAsyncReader reader;
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription.Read(reader, h); }).IsEmpty());
        EXPECT_EQ("+1;~1>2;-2;", reader.text);
        EXPECT_EQ(1, state->GetReadCount());

        // A second reading reads the same subscription again.
        state->PushAppeared(*N(5));
        EXPECT_TRUE(Done([&](Async::ActionHandler& h) { return subscription.Read(reader, h); }).IsEmpty());
        EXPECT_EQ("+1;~1>2;-2;+5;", reader.text);
    }

    TEST(AsyncAdaptorsTest, SubscriptionActionReaderStopsAfterARefusal)
    {
        ScriptedPostOffice office;
        std::auto_ptr<Dml::Subscription> inner;
        TextReader snapshot;
        ASSERT_TRUE(
            Done([&](Async::ActionHandler& h) { return office.Subscribe(All(), snapshot, inner, h); }).IsEmpty());
        const std::shared_ptr<TestSupport::ScriptedSubscriptionState> state = office.GetLastSubscription();
        state->PushAppeared(*N(1));
        state->PushChanged(*N(1), *N(2));
        state->PushDisappeared(*N(2));
        LoggingAsyncReader reader;
        Dml::AsyncSubscriptionImpl::SubscriptionActionReader actions(*inner, Factory(), reader);
        KeepingConsumer consumer(2);
        RecordingHandler done;
        actions.Read(consumer, done);
        EXPECT_EQ(2U, consumer.calls);
        EXPECT_THAT(done.GetResult(), TestSupport::ChainIs(std::vector<std::uint32_t>({0xFC0001, 0xF90005})));
    }

    TEST(AsyncAdaptorsTest, DeskAdaptorWithoutDeskServesNothing)
    {
        Dml::InformationDeskAdaptor adaptor;
        TextReader reader;
        std::auto_ptr<Dml::Subscription> subscription;
        RecordingHandler report;
        EXPECT_FALSE(adaptor.Report(All(), reader, report));
        RecordingHandler subscribe;
        EXPECT_FALSE(adaptor.Subscribe(All(), reader, subscription, subscribe));
        for (RecordingHandler* handler : {&report, &subscribe})
        {
            EXPECT_EQ(1, handler->GetCount());
            EXPECT_THAT(
                handler->GetResult(), TestSupport::ChainIs(ErrorIs(Dml::kFailureCode, TestSupport::MessageIs(u""))));
        }
        EXPECT_FALSE(subscription.get());
    }

    TEST(AsyncAdaptorsTest, SingleObjectReaderKeepsACopyOfTheFirst)
    {
        Dml::SingleObjectReader reader(Factory());
        EXPECT_FALSE(reader.TakeObject().get());
        {
            const UnitPtr first = N(1);
            reader.Read(*first);
            reader.Read(*N(2));
        }
        const UnitPtr taken = reader.TakeObject();
        ASSERT_TRUE(taken.get());
        EXPECT_EQ("1", Text(*taken));
        EXPECT_FALSE(reader.TakeObject().get());
    }

    TEST(AsyncAdaptorsTest, ReportSynchronouslyReturnsAfterTheReportOrThrowsItsError)
    {
        ScriptedPostOffice office;
        Dml::DataEnvironment environment(&office, nullptr, Factory());
        office.Queue(ScriptedResponse({Share(N(1)), Share(N(2))}));
        TextReader reader;
        Dml::ReportSynchronously(environment, All(), reader);
        EXPECT_EQ("1;2;", reader.text);

        office.Queue(ScriptedResponse({Share(N(3))}, Common::Error(0x63, 0xFC001B, "failed")));
        EXPECT_THAT(TestSupport::ThrownError([&] { Dml::ReportSynchronously(environment, All(), reader); }),
            ErrorIs(0xFC001B, TestSupport::LineTagIs(0x63)));

        Dml::DataEnvironment noOffice(nullptr, nullptr, Factory());
        EXPECT_THAT(TestSupport::ThrownError([&] { Dml::ReportSynchronously(noOffice, All(), reader); }),
            ErrorIs(Dml::kUnproperUseCode, TestSupport::CatalogueMessageIs(Common::Msg::DmlUnproperUse),
                TestSupport::NumberParameterIs("TraceLevel", 1)));
        EXPECT_EQ(2U, office.GetRequestCount());
    }

    TEST(AsyncAdaptorsTest, ReportSynchronouslyWaitsForAReportCompletingOnAnotherThread)
    {
        TestSupport::ScopedAsyncService service(Host::ExecutionService::Mode::ThreadPool, 2);
        // Completes on a pool thread after delivering.
        class PoolOffice : public ScriptedPostOffice
        {
        public:
            explicit PoolOffice(Host::ExecutionService& pool) : m_pool(pool), m_work(*this) {}

            JobPtr Report(
                const Dml::ViewSpec& specification, Dml::ReportReader& reader, Async::ActionHandler& handler) override
            {
                m_specification = specification;
                m_reader = &reader;
                return m_pool.Execute(m_work, handler);
            }

        private:
            class ReportWork : public Async::Work
            {
            public:
                explicit ReportWork(PoolOffice& office) : m_office(office) {}
                Common::Error Run() override
                {
                    m_office.m_reader->Read(*N(7));
                    return Common::Error();
                }
                void Cancel() override {}

            private:
                PoolOffice& m_office;
            };

            Host::ExecutionService& m_pool;
            ReportWork m_work;
            Dml::ViewSpec m_specification;
            Dml::ReportReader* m_reader = nullptr;
        };
        PoolOffice office(service.Get());
        Dml::DataEnvironment environment(&office, nullptr, Factory());
        Dml::SingleObjectReader reader(Factory());
        Dml::ReportSynchronously(environment, All(), reader);
        const UnitPtr object = reader.TakeObject();
        ASSERT_TRUE(object.get());
        EXPECT_EQ("7", Text(*object));
    }
}
