#pragma once

#include "async/ObjectQueue.h"
#include "common/Error.h"
#include "dml/post/PostOffice.h"
#include "dml/store/Message.h"
#include "dml/store/ViewSpec.h"
#include "por/UnitFactory.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Dml
{
    const std::uint32_t kSubscriptionUpdateErrorCode = 0xFC0022;

    // How the changes of one view are presented to its readers.
    struct PresentationContext
    {
        PresentationContext(const boost::shared_ptr<const Por::View::Unit>& selection_,
            Por::Construction::UnitFactory& factory_, bool fullObjects_)
            : selection(selection_), factory(factory_), fullObjects(fullObjects_)
        {
        }

        // Only printed into error reports; may be empty.
        boost::shared_ptr<const Por::View::Unit> selection;
        Por::Construction::UnitFactory& factory;
        // "FullObjectNotifications" was asked for.
        bool fullObjects;
    };

    // Throws 0xFA000A when "FullObjectNotifications" is not a boolean.
    PresentationContext MakePresentationContext(const ViewSpec& specification, Por::Construction::UnitFactory& factory);

    // Turns each message into one call of the reader: an appearance, a change
    // as the key and a patch, or a disappearance as the key. Whatever the
    // reader (or the key lookup, or the diff) throws as Common::Error or
    // std::exception is traced at level 4 with the data and goes no further,
    // but for std::bad_alloc: memory that ran out while the change was
    // presented loses it, and Consume throws it on, so that the queue it
    // came from fails (Async::Detail::Queue).
    class PresentationEndpoint : public Async::ObjectConsumer<Message>
    {
    public:
        PresentationEndpoint(SubscriptionReader& reader, const boost::shared_ptr<const Por::View::Unit>& selection,
            Por::Construction::UnitFactory& factory);

        // Always false.
        bool Consume(const Message& message) override;

    protected:
        virtual void PresentAppeared(const Message& message);
        virtual void PresentChanged(const Message& message);
        virtual void PresentDisappeared(const Message& message);

        SubscriptionReader& GetReader() { return m_reader; }

    private:
        void Present(const Message& message);

        SubscriptionReader& m_reader;
        boost::shared_ptr<const Por::View::Unit> m_selection;
        Por::Construction::UnitFactory& m_factory;
    };

    // Presents the full images.
    class RawPresentationEndpoint : public PresentationEndpoint
    {
    public:
        using PresentationEndpoint::PresentationEndpoint;

    protected:
        void PresentAppeared(const Message& message) override;
        void PresentChanged(const Message& message) override;
        void PresentDisappeared(const Message& message) override;
    };

    // The raw endpoint when the context asks for full objects. Owns neither
    // the reader nor the factory.
    std::auto_ptr<Async::ObjectConsumer<Message>> CreatePresentationEndpoint(
        const PresentationContext& context, SubscriptionReader& reader);

    // 0xFC0022 listing the selection and the images that are present.
    Common::Error MakeSubscriptionUpdateError(
        const boost::shared_ptr<const Por::View::Unit>& selection, const Message& message);
}
