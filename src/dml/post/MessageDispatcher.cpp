#include "dml/post/MessageDispatcher.h"

#include "async/OperationDescription.h"
#include "common/Trace.h"

#include <utility>

namespace Dml
{
    ConsumerRegistry::~ConsumerRegistry() {}

    MessageDriver::~MessageDriver() {}

    namespace
    {
        const std::int32_t kConsumerFailureTraceLevel = 4;

        // Names what a consumer threw out of its Consume.
        class ConsumeDescription : public Async::Detail::NamedOperationDescription
        {
        public:
            ConsumeDescription()
                : Async::Detail::NamedOperationDescription(u"Consume", Async::Detail::kNoOperationNameIndex,
                      0x3C5E0B7D6A1F4E21ULL, 0x3C5E0B7D6A1F4E26ULL, 0x3C5E0B7D6A1F4E2BULL, true)
            {
            }
        };

        MessageDispatcher::Command MakeCommand(std::uint32_t kind)
        {
            MessageDispatcher::Command command;
            command.registrationId = 0;
            command.kind = kind;
            return command;
        }
    }

    // Should a pass fail, keeps its unapplied commands for the next driver
    // and lets the next caller drive.
    class MessageDispatcher::DrivingScope
    {
    public:
        explicit DrivingScope(MessageDispatcher& dispatcher) : applied(0), m_dispatcher(dispatcher), m_done(false) {}

        ~DrivingScope()
        {
            if (m_done)
                return;
            std::vector<Command>& working = m_dispatcher.m_working;
            working.erase(working.begin(), working.begin() + static_cast<std::ptrdiff_t>(applied));
            Common::MutexLock lock(m_dispatcher.m_lock);
            m_dispatcher.m_driving = false;
        }

        DrivingScope(const DrivingScope&) = delete;
        DrivingScope& operator=(const DrivingScope&) = delete;

        void Done() { m_done = true; }

        // Commands of the working array applied so far.
        std::size_t applied;

    private:
        MessageDispatcher& m_dispatcher;
        bool m_done;
    };

    MessageDispatcher::MessageDispatcher() : m_driving(false), m_lastRegistrationId(0) {}

    MessageDispatcher::~MessageDispatcher() {}

    bool MessageDispatcher::Consume(const Message& message)
    {
        Command command = MakeCommand(Command::kDeliver);
        command.message = message;
        Queue(command);
        return false;
    }

    std::uint32_t MessageDispatcher::Register(const boost::shared_ptr<Async::ObjectConsumer<Message>>& consumer)
    {
        Command command = MakeCommand(Command::kRegister);
        command.consumer = consumer;
        Common::MutexLock lock(m_lock);
        // Ids are not addresses: those are wider than the id on some targets.
        if (++m_lastRegistrationId == 0)
            ++m_lastRegistrationId;
        command.registrationId = m_lastRegistrationId;
        m_pending.push_back(command);
        return command.registrationId;
    }

    void MessageDispatcher::Unregister(std::uint32_t registrationId)
    {
        Command command = MakeCommand(Command::kUnregister);
        command.registrationId = registrationId;
        Queue(command);
        Drive();
    }

    void MessageDispatcher::Queue(const Command& command)
    {
        Common::MutexLock lock(m_lock);
        m_pending.push_back(command);
    }

    bool MessageDispatcher::Drive()
    {
        {
            Common::MutexLock lock(m_lock);
            if (m_driving)
                return false;
            m_driving = true;
        }
        DrivingScope scope(*this);
        for (;;)
        {
            {
                Common::MutexLock lock(m_lock);
                if (m_working.empty())
                {
                    if (m_pending.empty())
                    {
                        m_driving = false;
                        scope.Done();
                        return true;
                    }
                    m_working.swap(m_pending);
                }
            }
            for (scope.applied = 0; scope.applied < m_working.size(); ++scope.applied)
                Apply(m_working[scope.applied]);
            scope.applied = 0;
            m_working.clear();
        }
    }

    void MessageDispatcher::Apply(Command& command)
    {
        switch (command.kind)
        {
            case Command::kRegister:
                m_consumers.push_back(Registration{command.registrationId, command.consumer});
                break;
            case Command::kUnregister:
                Remove(command.registrationId);
                break;
            case Command::kDeliver:
                Deliver(command.message);
                break;
            default:
                break;
        }
    }

    void MessageDispatcher::Remove(std::uint32_t registrationId)
    {
        // The id names a consumer: every registration of it goes.
        std::size_t named = 0;
        while (named < m_consumers.size() && m_consumers[named].id != registrationId)
            ++named;
        if (named == m_consumers.size())
            return;
        const Async::ObjectConsumer<Message>* const consumer = m_consumers[named].consumer.get();
        // Moves the kept ones forward in order, without allocating.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_consumers.size(); ++i)
        {
            if (m_consumers[i].consumer.get() != consumer)
                std::swap(m_consumers[kept++], m_consumers[i]);
        }
        while (m_consumers.size() > kept)
        {
            // Released once the array is consistent: a consumer's destruction
            // may run code of its owner.
            boost::shared_ptr<Async::ObjectConsumer<Message>> released;
            released.swap(m_consumers.back().consumer);
            m_consumers.pop_back();
        }
    }

    void MessageDispatcher::Deliver(const Message& message)
    {
        for (std::size_t i = 0; i < m_consumers.size(); ++i)
        {
            try
            {
                m_consumers[i].consumer->Consume(message);
            }
            catch (...)
            {
                // One failing consumer must not keep the message from the
                // others, nor stop the dispatcher.
                ConsumeDescription description;
                const Common::Error error = Async::SafeOperationDescription::HandleCurrentException(description);
                if (!error.IsEmpty())
                    Common::TraceError(kConsumerFailureTraceLevel, error);
            }
        }
    }
}
