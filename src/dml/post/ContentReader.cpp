#include "dml/post/ContentReader.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "common/MessageCatalogue.h"
#include "dml/post/FilteringQueue.h"
#include "dml/store/Errors.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kStaticNotActivatedTag = 0x6C2483A3ECB65831ULL;
        const std::uint64_t kDynamicNotActivatedTag = 0x6C2483A3ECB65855ULL;

        // Fails the read of a reader not yet opened.
        boost::shared_ptr<Async::Job> ReadFrom(Async::ObjectReader<Message>* reader,
            Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler, std::uint64_t lineTag,
            std::uint32_t code, std::uint32_t messageIndex)
        {
            if (reader)
                return reader->Read(consumer, handler);
            return Async::CompleteWithError(handler, MakeError(lineTag, code, messageIndex));
        }
    }

    StaticContentReader::StaticContentReader(DataSource& source, const ReportSpecification& specification)
        : m_source(source), m_specification(specification)
    {
    }

    boost::shared_ptr<Async::Job> StaticContentReader::Read(
        Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler)
    {
        return ReadFrom(m_reader.get(), consumer, handler, kStaticNotActivatedTag, kStaticContentReaderNotActivatedCode,
            Common::Msg::DmlStaticContentReaderNotActivated);
    }

    void StaticContentReader::Open() { m_reader.reset(m_source.CreateReader(m_specification).release()); }

    DynamicContentReader::DynamicContentReader(ConsumerRegistry& registry, std::auto_ptr<ObjectPattern>& pattern)
        : m_registry(registry), m_pattern(pattern), m_registrationId(0)
    {
    }

    DynamicContentReader::~DynamicContentReader()
    {
        // The queue lives on until the dispatcher has let it go.
        if (m_registrationId != 0)
            m_registry.Unregister(m_registrationId);
    }

    boost::shared_ptr<Async::Job> DynamicContentReader::Read(
        Async::ObjectConsumer<Message>& consumer, Async::ActionHandler& handler)
    {
        return ReadFrom(m_reader.get(), consumer, handler, kDynamicNotActivatedTag,
            kDynamicContentReaderNotActivatedCode, Common::Msg::DmlDynamicContentReaderNotActivated);
    }

    void DynamicContentReader::Open()
    {
        // A second queue would have no pattern.
        if (m_reader)
            throw Async::LogicError();
        CreateFilteringQueue(m_pattern, m_consumer, m_reader);
        m_registrationId = m_registry.Register(m_consumer);
    }

    std::auto_ptr<ContentReader> CreateStaticContentReader(DataSource& source, const ReportSpecification& specification)
    {
        return std::auto_ptr<ContentReader>(new StaticContentReader(source, specification));
    }

    std::auto_ptr<ContentReader> CreateDynamicContentReader(
        ConsumerRegistry& registry, std::auto_ptr<ObjectPattern>& pattern)
    {
        return std::auto_ptr<ContentReader>(new DynamicContentReader(registry, pattern));
    }
}
