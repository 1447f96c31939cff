/*
 * Forwards register, update and unregister requests to the wrapped registry with arguments and
 * handler untouched, so the job returned is the inner one and completion is reported to the
 * caller's handler without a step in between.
 */
#include "dml/store/DelegatingObjectRegistry.h"

namespace Dml
{
    DelegatingObjectRegistry::DelegatingObjectRegistry(ObjectRegistry& inner) : m_inner(inner) {}

    boost::shared_ptr<Async::Job> DelegatingObjectRegistry::Register(
        const Por::View::Unit& object, Async::ActionHandler& handler)
    {
        return m_inner.Register(object, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectRegistry::Update(
        const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
    {
        return m_inner.Update(key, patch, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectRegistry::Unregister(
        const Por::View::Unit& key, Async::ActionHandler& handler)
    {
        return m_inner.Unregister(key, handler);
    }
}
