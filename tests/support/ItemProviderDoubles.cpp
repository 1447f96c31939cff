#include "support/ItemProviderDoubles.h"

namespace TestSupport
{
    namespace
    {
        boost::shared_ptr<Async::Job> CompleteAtOnce(Async::ActionHandler& handler)
        {
            handler.Complete(Common::Error());
            return boost::shared_ptr<Async::Job>();
        }
    }

    EmptyItemProvider::~EmptyItemProvider()
    {
        if (m_destroyed)
            ++*m_destroyed;
    }

    boost::shared_ptr<Async::Job> EmptyItemProvider::ReportProvidedTypes(
        Qarn::Zel::ItemTypeProcessor&, Async::ActionHandler& handler) const
    {
        return CompleteAtOnce(handler);
    }

    boost::shared_ptr<Async::Job> EmptyItemProvider::ResolveItem(const Qarn::Zel::ItemKey&,
        const boost::shared_ptr<const Por::View::Unit>&, Qarn::Zel::ItemConsumer&, Async::ActionHandler& handler) const
    {
        return CompleteAtOnce(handler);
    }

    boost::shared_ptr<Async::Job> EmptyItemProvider::SubscribeOnItem(const Qarn::Zel::ItemKey&,
        const boost::shared_ptr<const Por::View::Unit>&, Qarn::Zel::ItemConsumer&,
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>&, Async::ActionHandler& handler) const
    {
        return CompleteAtOnce(handler);
    }

    boost::shared_ptr<Async::Job> EmptyItemProvider::FindChild(const Qarn::Zel::ItemKey&, const Qarn::Zel::ItemName&,
        const boost::shared_ptr<const Por::View::Unit>&, Qarn::Zel::ItemConsumer&, Async::ActionHandler& handler) const
    {
        return CompleteAtOnce(handler);
    }

    boost::shared_ptr<Async::Job> EmptyItemProvider::ReportChildren(const Qarn::Zel::ItemKey&,
        const boost::shared_ptr<const Por::View::Unit>&, Qarn::Zel::ItemConsumer&, Async::ActionHandler& handler) const
    {
        return CompleteAtOnce(handler);
    }

    boost::shared_ptr<Async::Job> EmptyItemProvider::SubscribeOnChildren(const Qarn::Zel::ItemKey&,
        const boost::shared_ptr<const Por::View::Unit>&, Qarn::Zel::ItemConsumer&,
        std::auto_ptr<Qarn::Zel::ItemUpdateSubscription>&, Async::ActionHandler& handler) const
    {
        return CompleteAtOnce(handler);
    }
}
