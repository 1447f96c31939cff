#include "dml/post/PresentationEndpoint.h"

#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "common/Trace.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "por/UnitPrinter.h"
#include "por/ops/UnitDiff.h"

#include <boost/smart_ptr/bad_weak_ptr.hpp>

#include <exception>
#include <new>

namespace Dml
{
    namespace
    {
        const std::uint64_t kReaderErrorTag = 0x94113303B0A9C698ULL;
        const std::uint64_t kReaderBadWeakPtrTag = 0x94113303B0A9C69EULL;
        const std::uint64_t kReaderStdExceptionTag = 0x94113303B0A9C6A3ULL;
        const std::uint64_t kUpdateContextTag = 0x94113303B0A9C673ULL;
        const std::int32_t kReaderErrorTraceLevel = 4;

        void AppendImage(Common::WString& text, std::uint32_t messageIndex, const Por::View::Unit& unit)
        {
            if (!text.empty())
                text += u'\n';
            text += Core::FormatOneArgument(Common::GetMessageString(messageIndex), Por::Util::PrintUnit(unit));
        }

        // `cause` is empty for anything but a caught Common::Error.
        void TraceReaderFailure(std::uint64_t lineTag, std::uint32_t messageIndex, const Common::Error& cause,
            const boost::shared_ptr<const Por::View::Unit>& selection, const Message& message)
        {
            Common::Error context = MakeSubscriptionUpdateError(selection, message);
            if (!cause.IsEmpty())
                context.SetSubError(cause);
            Common::Error outer(lineTag, kSubscriptionUpdateErrorCode, Common::GetMessageText(messageIndex));
            outer.SetSubError(context);
            Common::TraceError(kReaderErrorTraceLevel, outer);
        }
    }

    PresentationContext MakePresentationContext(const ViewSpec& specification, Por::Construction::UnitFactory& factory)
    {
        const bool fullObjects = specification.options && Query::GetFullObjectNotifications(*specification.options);
        return PresentationContext(specification.selection, factory, fullObjects);
    }

    PresentationEndpoint::PresentationEndpoint(SubscriptionReader& reader,
        const boost::shared_ptr<const Por::View::Unit>& selection, Por::Construction::UnitFactory& factory)
        : m_reader(reader), m_selection(selection), m_factory(factory)
    {
    }

    bool PresentationEndpoint::Consume(const Message& message)
    {
        if (!message.before && !message.after)
            return false;
        try
        {
            Present(message);
        }
        catch (const Common::Error& error)
        {
            TraceReaderFailure(kReaderErrorTag, Common::Msg::DmlSubscriptionUpdateError, error, m_selection, message);
        }
        catch (const boost::bad_weak_ptr&)
        {
            TraceReaderFailure(kReaderBadWeakPtrTag, Common::Msg::DmlSubscriptionUpdateException, Common::Error(),
                m_selection, message);
        }
        catch (const std::bad_alloc&)
        {
            // The change never reached the reader: a lost message, which the
            // queue it came from must hear of.
            throw;
        }
        catch (const std::exception&)
        {
            TraceReaderFailure(kReaderStdExceptionTag, Common::Msg::DmlSubscriptionUpdateException, Common::Error(),
                m_selection, message);
        }
        return false;
    }

    void PresentationEndpoint::Present(const Message& message)
    {
        if (!message.before)
            PresentAppeared(message);
        else if (message.after)
            PresentChanged(message);
        else
            PresentDisappeared(message);
    }

    void PresentationEndpoint::PresentAppeared(const Message& message) { m_reader.Appeared(*message.after); }

    void PresentationEndpoint::PresentChanged(const Message& message)
    {
        const Por::View::Unit& key = GetKeyObject(*message.before);
        const std::auto_ptr<Por::Construction::Unit> patch =
            Por::Util::MakePackedDiff(*message.before, *message.after, m_factory);
        m_reader.Changed(key, *patch);
    }

    void PresentationEndpoint::PresentDisappeared(const Message& message)
    {
        m_reader.Disappeared(GetKeyObject(*message.before));
    }

    void RawPresentationEndpoint::PresentAppeared(const Message& message) { GetReader().Appeared(*message.after); }

    void RawPresentationEndpoint::PresentChanged(const Message& message)
    {
        GetReader().Changed(*message.before, *message.after);
    }

    void RawPresentationEndpoint::PresentDisappeared(const Message& message)
    {
        GetReader().Disappeared(*message.before);
    }

    std::auto_ptr<Async::ObjectConsumer<Message>> CreatePresentationEndpoint(
        const PresentationContext& context, SubscriptionReader& reader)
    {
        if (context.fullObjects)
            return std::auto_ptr<Async::ObjectConsumer<Message>>(
                new RawPresentationEndpoint(reader, context.selection, context.factory));
        return std::auto_ptr<Async::ObjectConsumer<Message>>(
            new PresentationEndpoint(reader, context.selection, context.factory));
    }

    Common::Error MakeSubscriptionUpdateError(
        const boost::shared_ptr<const Por::View::Unit>& selection, const Message& message)
    {
        Common::WString input;
        if (selection)
            AppendImage(input, Common::Msg::DmlSubscriptionViewSpecification, *selection);
        if (message.after)
            AppendImage(input, Common::Msg::DmlSubscriptionDataAfter, *message.after);
        if (message.before)
            AppendImage(input, Common::Msg::DmlSubscriptionDataBefore, *message.before);
        return MakeError(
            kUpdateContextTag, kSubscriptionUpdateErrorCode, Common::Msg::DmlSubscriptionUpdateFailed, input);
    }
}
