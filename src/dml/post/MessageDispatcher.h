#pragma once

#include "async/ObjectQueue.h"
#include "common/Mutex.h"
#include "common/NonCopyable.h"
#include "common/ThreadSafety.h"
#include "dml/store/Message.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <list>
#include <vector>

namespace Dml
{
    class ConsumerRegistry : private Common::NonCopyable
    {
    public:
        virtual ~ConsumerRegistry();

        // Never 0, which stands for no registration.
        virtual std::uint32_t Register(const boost::shared_ptr<Async::ObjectConsumer<Message>>& consumer) = 0;
        virtual void Unregister(std::uint32_t registrationId) = 0;
    };

    class MessageDriver : private Common::NonCopyable
    {
    public:
        virtual ~MessageDriver();

        // False when another caller is driving already, which then applies
        // what this caller queued.
        virtual bool Drive() = 0;
    };

    // Fans messages out to the registered consumers. Messages, registrations
    // and unregistrations are queued in one order and take effect only when
    // somebody drives; one caller drives at a time, on its own thread, with
    // no lock held while a consumer runs, so consumers may call back in.
    class MessageDispatcher : public Async::ObjectConsumer<Message>, public ConsumerRegistry, public MessageDriver
    {
    public:
        struct Registration
        {
            std::uint32_t id;
            boost::shared_ptr<Async::ObjectConsumer<Message>> consumer;
        };

        // Nodes made at registration, so that applying a command allocates
        // nothing.
        typedef std::list<Registration> Registrations;

        struct Command
        {
            enum Kind : std::uint32_t
            {
                kRegister = 0,
                kUnregister = 1,
                kDeliver = 2
            };

            Message message;
            // The one node a register command adds to the consumers.
            Registrations consumer;
            std::uint32_t registrationId = 0;
            std::uint32_t kind = kDeliver;
        };

        MessageDispatcher();
        // Drops the queued commands unapplied.
        ~MessageDispatcher() override;

        // Queues the message; always false.
        bool Consume(const Message& message) override;
        bool Drive() override;
        // The consumer is kept alive while it is registered; it receives the
        // messages queued after this call. A consumer registered twice
        // receives each message twice.
        std::uint32_t Register(const boost::shared_ptr<Async::ObjectConsumer<Message>>& consumer) override;
        // Removes every registration of the consumer the id was given for;
        // takes effect before the call returns unless another caller drives.
        // Allocates nothing for an id that Register returned, so that a
        // destructor may call it.
        void Unregister(std::uint32_t registrationId) override;

        // Keeps room for that many later Consume calls, which then allocate
        // nothing, so that a commit can make sure before the store commits
        // that publishing it cannot fail. Throws, keeping nothing, when the
        // room cannot be had.
        void KeepRoom(std::size_t messages);
        // Gives back room kept for messages that will not come.
        void ReleaseRoom(std::size_t messages);

    private:
        class DrivingScope;

        void Reserve(std::size_t commands) VQA_REQUIRES(m_lock);
        std::size_t KeptRoom() const VQA_REQUIRES(m_lock) { return m_unregisterRoom + m_messageRoom; }
        void Queue(Command& command);
        void Apply(Command& command);
        void Remove(std::uint32_t registrationId);
        void Deliver(const Message& message);

        Common::Mutex m_lock;
        bool m_driving VQA_GUARDED_BY(m_lock);
        std::uint32_t m_lastRegistrationId VQA_GUARDED_BY(m_lock);
        // Touched by the driver only.
        Registrations m_consumers;
        std::vector<Command> m_pending VQA_GUARDED_BY(m_lock);
        // The pending array keeps room for an unregistration of every
        // registration not unregistered yet and for the messages KeepRoom
        // kept room for; the spare array, empty, keeps that much for the
        // pending one to become when the working array has less.
        std::size_t m_unregisterRoom VQA_GUARDED_BY(m_lock);
        std::size_t m_messageRoom VQA_GUARDED_BY(m_lock);
        std::vector<Command> m_spare VQA_GUARDED_BY(m_lock);
        // The batch being applied; what a failed pass left unapplied is
        // applied first by the next one.
        std::vector<Command> m_working;
    };
}
