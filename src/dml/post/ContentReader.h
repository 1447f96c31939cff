#pragma once

#include "async/ObjectQueue.h"
#include "dml/post/MessageDispatcher.h"
#include "dml/store/CoreStorage.h"
#include "dml/store/Message.h"
#include "dml/store/ObjectPattern.h"
#include "dml/store/ReportSpecification.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

namespace Dml
{
    const std::uint32_t kStaticContentReaderNotActivatedCode = 0xFC002C;
    const std::uint32_t kDynamicContentReaderNotActivatedCode = 0xFC002D;

    // What a data view reads its content from. Made inactive; Read fails
    // until Open, which is called once.
    class ContentReader : public Async::ObjectReader<Message>
    {
    public:
        // Throws what activation fails with.
        virtual void Open() = 0;
    };

    // The snapshot: the stored objects the view spec selects, as
    // appearances. Owns neither the source nor the view spec.
    class StaticContentReader : public ContentReader
    {
    public:
        StaticContentReader(DataSource& source, const ReportSpecification& specification);

        boost::shared_ptr<Async::Job> Read(
            Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler) override;
        // A reader opened again reads anew.
        void Open() override;

    private:
        DataSource& m_source;
        const ReportSpecification& m_specification;
        std::unique_ptr<Async::ObjectReader<Message>> m_reader;
    };

    // The changes: Open registers a filtering queue with the registry, so
    // it receives the messages queued from then on; destruction
    // unregisters it.
    class DynamicContentReader : public ContentReader
    {
    public:
        // Takes the pattern over.
        DynamicContentReader(ConsumerRegistry& registry, std::auto_ptr<ObjectPattern>& pattern);
        ~DynamicContentReader() override;

        boost::shared_ptr<Async::Job> Read(
            Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler) override;
        void Open() override;

    private:
        ConsumerRegistry& m_registry;
        std::auto_ptr<ObjectPattern> m_pattern;
        boost::shared_ptr<Async::ObjectConsumer<Message>> m_consumer;
        boost::shared_ptr<Async::ObjectReader<Message>> m_reader;
        std::uint32_t m_registrationId;
    };

    std::auto_ptr<ContentReader> CreateStaticContentReader(
        DataSource& source, const ReportSpecification& specification);
    std::auto_ptr<ContentReader> CreateDynamicContentReader(
        ConsumerRegistry& registry, std::auto_ptr<ObjectPattern>& pattern);
}
