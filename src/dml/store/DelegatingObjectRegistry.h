/*
 * Lets a subclass change single registry operations by overriding them while the others still
 * reach the inner registry; m_inner is private, so an override forwards by calling this class's
 * version of the method.
 */
#pragma once

#include "dml/store/ObjectRegistry.h"

namespace Dml
{
    // Passes every operation to an inner registry, which must outlive it.
    class DelegatingObjectRegistry : public ObjectRegistry
    {
    public:
        explicit DelegatingObjectRegistry(ObjectRegistry& inner);

        boost::shared_ptr<Async::Job> Register(const Por::View::Unit& object, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Update(
            const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override;
        boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override;

    private:
        ObjectRegistry& m_inner;
    };
}
