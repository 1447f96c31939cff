#include "dml/post/MessageDispatcher.h"

#include "async/OperationDescription.h"
#include "common/Trace.h"

#include <algorithm>
#include <iterator>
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

    MessageDispatcher::MessageDispatcher()
        : m_driving(false), m_lastRegistrationId(0), m_unregisterRoom(0), m_messageRoom(0)
    {
    }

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
        command.consumer.push_back(Registration{0, consumer});
        Common::MutexLock lock(m_lock);
        if (m_spare.capacity() < KeptRoom() + 1)
            m_spare.reserve(KeptRoom() + 1);
        // This command and the room for its unregistration.
        Reserve(2);
        // Ids are not addresses: those are wider than the id on some targets.
        if (++m_lastRegistrationId == 0)
            ++m_lastRegistrationId;
        command.registrationId = m_lastRegistrationId;
        command.consumer.front().id = m_lastRegistrationId;
        m_pending.push_back(std::move(command));
        ++m_unregisterRoom;
        return m_lastRegistrationId;
    }

    void MessageDispatcher::Unregister(std::uint32_t registrationId)
    {
        {
            Common::MutexLock lock(m_lock);
            // Within the room Register kept; an id it never returned may
            // allocate.
            if (m_unregisterRoom > 0)
                --m_unregisterRoom;
            m_pending.emplace_back();
            m_pending.back().registrationId = registrationId;
            m_pending.back().kind = Command::kUnregister;
        }
        Drive();
    }

    void MessageDispatcher::KeepRoom(std::size_t messages)
    {
        Common::MutexLock lock(m_lock);
        if (m_spare.capacity() < KeptRoom() + messages)
            m_spare.reserve(KeptRoom() + messages);
        Reserve(messages);
        m_messageRoom += messages;
    }

    void MessageDispatcher::ReleaseRoom(std::size_t messages)
    {
        Common::MutexLock lock(m_lock);
        m_messageRoom -= std::min(messages, m_messageRoom);
    }

    void MessageDispatcher::Reserve(std::size_t commands)
    {
        const std::size_t needed = m_pending.size() + commands + KeptRoom();
        if (m_pending.capacity() < needed)
            m_pending.reserve(std::max(needed, 2 * m_pending.capacity()));
    }

    void MessageDispatcher::Queue(Command& command)
    {
        Common::MutexLock lock(m_lock);
        // Within kept room while there is some.
        if (m_messageRoom > 0)
            --m_messageRoom;
        Reserve(1);
        m_pending.push_back(std::move(command));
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
                    // What becomes the pending array keeps the kept room.
                    if (m_working.capacity() < KeptRoom())
                        m_working.swap(m_spare);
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
                m_consumers.splice(m_consumers.end(), command.consumer);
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
        Registrations::iterator named = m_consumers.begin();
        while (named != m_consumers.end() && named->id != registrationId)
            ++named;
        if (named == m_consumers.end())
            return;
        const Async::ObjectConsumer<Message>* const consumer = named->consumer.get();
        // Released once the list is consistent: a consumer's destruction may
        // run code of its owner.
        Registrations released;
        for (Registrations::iterator i = m_consumers.begin(); i != m_consumers.end();)
        {
            const Registrations::iterator next = std::next(i);
            if (i->consumer.get() == consumer)
                released.splice(released.end(), m_consumers, i);
            i = next;
        }
    }

    void MessageDispatcher::Deliver(const Message& message)
    {
        for (Registration& registration : m_consumers)
        {
            try
            {
                registration.consumer->Consume(message);
            }
            catch (...)
            {
                // One failing consumer must not keep the message from the
                // others, nor stop the dispatcher.
                ConsumeDescription description;
                const Common::Error error = Async::SafeOperationDescription::HandleCurrentException(description);
                try
                {
                    if (!error.IsEmpty())
                        Common::TraceError(kConsumerFailureTraceLevel, error);
                }
                catch (...)
                {
                    // Unregister drives inside destructors.
                }
            }
        }
    }
}
