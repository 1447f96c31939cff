#include "dml/post/DispatchSamples.h"

#include "async/Errors.h"
#include "dml/post/MessageDispatcher.h"
#include "support/AllocationFailure.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace DispatchSamples;

namespace
{
    class Script;

    // Logs "<name><id>" for each message. Consumer 's' unregisters itself on
    // message 1; 't', 'e' and 'i' throw on message 1 a std::exception, a
    // Common::Error and an int.
    class ScriptConsumer : public Async::ObjectConsumer<Dml::Message>
    {
    public:
        ScriptConsumer(Script& script, char name) : m_script(script), m_name(name) {}

        bool Consume(const Dml::Message& message) override;

    private:
        Script& m_script;
        char m_name;
    };

    // Runs steps separated by spaces: "Ra" registers consumer a, "Ua"
    // unregisters with the id of its oldest registration, "Va" with that of
    // its newest, "M1" hands in message 1, "D" drives, "Xa" lets the test's
    // handle of a go.
    class Script
    {
    public:
        Script() : dispatcher(new Dml::MessageDispatcher) {}

        void Run(const std::string& steps)
        {
            std::istringstream in(steps);
            std::string step;
            while (in >> step)
            {
                const char name = step.size() > 1 ? step[1] : 0;
                switch (step[0])
                {
                    case 'R':
                    {
                        if (!consumers[name])
                            consumers[name].reset(new ScriptConsumer(*this, name));
                        watched[name] = consumers[name];
                        const std::uint32_t id = dispatcher->Register(consumers[name]);
                        EXPECT_NE(id, 0U);
                        for (const auto& entry : ids)
                            for (std::uint32_t other : entry.second)
                                EXPECT_NE(id, other) << "ids are unique";
                        ids[name].push_back(id);
                        break;
                    }
                    case 'U':
                        Unregister(name);
                        break;
                    case 'V':
                        UnregisterNewest(name);
                        break;
                    case 'M':
                        EXPECT_FALSE(
                            dispatcher->Consume(Appeared(static_cast<std::uint32_t>(std::stoul(step.substr(1))))));
                        break;
                    case 'D':
                        EXPECT_TRUE(dispatcher->Drive());
                        break;
                    case 'X':
                        consumers[name].reset();
                        break;
                    default:
                        ADD_FAILURE() << step;
                }
            }
        }

        void Unregister(char name)
        {
            ASSERT_FALSE(ids[name].empty());
            const std::uint32_t id = ids[name].front();
            ids[name].erase(ids[name].begin());
            dispatcher->Unregister(id);
        }

        void UnregisterNewest(char name)
        {
            ASSERT_FALSE(ids[name].empty());
            const std::uint32_t id = ids[name].back();
            ids[name].pop_back();
            dispatcher->Unregister(id);
        }

        bool IsAlive(char name) { return !watched[name].expired(); }

        std::unique_ptr<Dml::MessageDispatcher> dispatcher;
        std::map<char, boost::shared_ptr<Async::ObjectConsumer<Dml::Message>>> consumers;
        std::map<char, boost::weak_ptr<Async::ObjectConsumer<Dml::Message>>> watched;
        std::map<char, std::vector<std::uint32_t>> ids;
        std::string log;
    };

    bool ScriptConsumer::Consume(const Dml::Message& message)
    {
        const std::uint32_t id = IdOf(*message.after);
        m_script.log += std::string(m_script.log.empty() ? "" : " ") + m_name + std::to_string(id);
        if (id != 1)
            return false;
        switch (m_name)
        {
            case 's':
                m_script.Unregister('s');
                // Applied by the driver that is delivering now.
                EXPECT_FALSE(m_script.dispatcher->Drive());
                break;
            case 't':
                throw std::runtime_error("consumer failed");
            case 'e':
                throw Common::Error(0x1122334455667788ULL, 0x123456, "consumer failed");
            case 'i':
                throw 7;
            default:
                break;
        }
        return false;
    }

    struct OrderCase
    {
        const char* steps;
        const char* log;
    };

    const OrderCase kOrderCases[] = {
        // Registration and messages take effect in queue order.
        {"Ra M1 D", "a1"},
        {"M1 Ra D", ""},
        {"Ra M1 Rb M2 D", "a1 a2 b2"},
        {"Ra Rb M1 D M2 D", "a1 b1 a2 b2"},
        // Nothing is delivered before somebody drives.
        {"Ra M1", ""},
        // Unregister drives: what was queued before it still arrives.
        {"Ra M1 Ua M2 D", "a1"},
        {"Ra D Ua M1 D", ""},
        {"Ra Rb M1 Ua M2 D", "a1 b1 b2"},
        // Unregistering itself: the rest of the batch and everything queued
        // before the unregistration still arrive.
        {"Rs Rb M1 M2 D M3 D", "s1 b1 s2 b2 b3"},
        // A consumer registered twice receives each message twice; one
        // unregistration, by either id, removes both, and the others keep
        // their order.
        {"Ra Ra M1 D", "a1 a1"},
        {"Ra Ra M1 Ua M2 D Ua M3 D", "a1 a1"},
        {"Ra Rb Ra M1 Va M2 D", "a1 b1 a1 b2"},
        {"Ra Rb Ra M1 D Ua M2 D Ra M3 D", "a1 b1 a1 b2 b3 a3"},
        // A consumer that throws does not keep the message from the others,
        // nor the later messages from anybody.
        {"Rt Rb M1 M2 D M3 D", "t1 b1 t2 b2 t3 b3"},
        {"Re Rb M1 D M2 D", "e1 b1 e2 b2"},
        {"Ri Rb M1 D M2 D", "i1 b1 i2 b2"},
    };

    TEST(MessageDispatcher, AppliesCommandsInQueueOrder)
    {
        for (const OrderCase& c : kOrderCases)
        {
            SCOPED_TRACE(c.steps);
            Script script;
            script.Run(c.steps);
            EXPECT_EQ(script.log, c.log);
        }
    }

    // Destructors unregister: with every allocation failing, an
    // unregistration is queued and applied all the same, whatever the
    // arrays hold, also from inside a delivery.
    TEST(MessageDispatcher, UnregisterAllocatesNothing)
    {
        const OrderCase cases[] = {
            {"Ra Rb Rc D", ""},
            {"Ra Rb Rc D M1 M2 M3 M4 M5", "a1 b1 c1 a2 b2 c2 a3 b3 c3 a4 b4 c4 a5 b5 c5"},
            {"Ra M1 D Rb Rc Rd Re M2", "a1 a2 b2 c2 d2 e2"},
            {"Ra Ra Rb D M1", "a1 a1 b1"},
            {"Rs Ra Rb D M2 M1 M3", "s2 a2 b2 s1 a1 b1 s3 a3 b3"},
        };
        for (const OrderCase& c : cases)
        {
            SCOPED_TRACE(c.steps);
            Script script;
            script.Run(c.steps);
            // The deliveries that the unregistrations drive log without
            // allocating.
            script.log.reserve(256);
            std::size_t failures = 0;
            bool thrown = false;
            {
                TestSupport::AllocationFailureInjector failing;
                try
                {
                    for (auto& entry : script.ids)
                    {
                        while (!entry.second.empty())
                            script.Unregister(entry.first);
                    }
                }
                catch (...)
                {
                    thrown = true;
                }
                failures = failing.GetFailures();
            }
            EXPECT_FALSE(thrown);
            EXPECT_EQ(failures, 0U);
            EXPECT_EQ(script.log, c.log);
            script.Run("M9 D");
            EXPECT_EQ(script.log, c.log) << "unregistered, all of them";
        }
    }

    // What a commit keeps before the store commits: the messages it then
    // hands in allocate nothing, whatever registrations and drives came in
    // between.
    TEST(MessageDispatcher, KeptRoomTakesMessagesWithoutAllocating)
    {
        struct KeepCase
        {
            const char* before;
            std::size_t messages;
            const char* between;
            const char* log;
        };
        const KeepCase cases[] = {
            {"", 3, "", ""},
            {"Ra", 1, "", "a2"},
            {"Ra Rb D", 2, "Rc D", "a2 b2 c2 a3 b3 c3"},
            {"Ra M1 D Rb Rc", 4, "D Rd D", "a1 a2 b2 c2 d2 a3 b3 c3 d3 a4 b4 c4 d4 a5 b5 c5 d5"},
            {"Ra Rb Rc D Ua D", 5, "Rd Ub", "c2 d2 c3 d3 c4 d4 c5 d5 c6 d6"},
        };
        for (const KeepCase& c : cases)
        {
            SCOPED_TRACE(c.before);
            Script script;
            script.Run(c.before);
            script.dispatcher->KeepRoom(c.messages);
            script.Run(c.between);
            std::vector<Dml::Message> messages;
            for (std::uint32_t id = 2; id < c.messages + 2; ++id)
                messages.push_back(Appeared(id));
            std::size_t failures = 0;
            {
                TestSupport::AllocationFailureInjector failing;
                for (const Dml::Message& message : messages)
                    EXPECT_NO_THROW(script.dispatcher->Consume(message));
                failures = failing.GetFailures();
            }
            EXPECT_EQ(failures, 0U);
            script.Run("D");
            EXPECT_EQ(script.log, c.log);
        }
    }

    TEST(MessageDispatcher, KeepsARegisteredConsumerAliveUntilItsUnregistrationIsApplied)
    {
        Script script;
        script.Run("Rs Xs M1 M2");
        EXPECT_TRUE(script.IsAlive('s'));
        script.Run("D");
        EXPECT_EQ(script.log, "s1 s2");
        EXPECT_FALSE(script.IsAlive('s'));

        script.Run("Ra Xa M3 D");
        EXPECT_TRUE(script.IsAlive('a'));
        script.Unregister('a');
        EXPECT_FALSE(script.IsAlive('a'));

        // Both registrations go with one unregistration.
        script.Run("Rc Rc Xc D");
        EXPECT_TRUE(script.IsAlive('c'));
        script.Unregister('c');
        EXPECT_FALSE(script.IsAlive('c'));
    }

    TEST(MessageDispatcher, GoingAwayDropsQueuedMessagesAndReleasesItsConsumers)
    {
        Script script;
        script.Run("Ra D Xa M1 M2");
        script.dispatcher.reset();
        EXPECT_EQ(script.log, "");
        EXPECT_FALSE(script.IsAlive('a'));
    }

    TEST(MessageDispatcher, WhatAConsumerThrowsIsTracedAtLevelFour)
    {
        struct ThrowCase
        {
            const char* steps;
            std::uint32_t code;
        };
        const ThrowCase cases[] = {
            {"Rt M1 D", Async::kOperationStdExceptionCode},
            {"Re M1 D", Async::kOperationErrorCode},
            {"Ri M1 D", Async::kOperationUnknownExceptionCode},
        };
        for (const ThrowCase& c : cases)
        {
            SCOPED_TRACE(c.steps);
            TestSupport::TraceCapture capture(true);
            Script script;
            script.Run(c.steps);
            const std::vector<TestSupport::CapturedTrace> traces = capture.Take();
            ASSERT_EQ(traces.size(), 1U);
            EXPECT_EQ(traces[0].level, 4);
            EXPECT_EQ(traces[0].error.GetCode(), c.code);
        }
    }
}
