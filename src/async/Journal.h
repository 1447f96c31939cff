#pragma once

#include "async/ActionSequence.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>

namespace Async
{
    // Gives access to the slot that copies of a future share.
    template <class T>
    class FutureConversionPolicy
    {
    public:
        virtual ~FutureConversionPolicy() {}
        virtual T& GetSlot() const = 0;
    };

    // A value that its producer stores later; copies share one slot.
    template <class T>
    class Future : public FutureConversionPolicy<T>
    {
    public:
        Future() : m_slot(new T()) {}

        T& GetSlot() const override { return *m_slot; }

    private:
        boost::shared_ptr<T> m_slot;
    };

    // A small recorded program: actions run one after another, branches that
    // leave the program when their condition holds, and actions known only
    // when the program reaches them. Built first, then executed, possibly
    // more than once; it has no lock of its own.
    class Journal : public Action, public ActionExecutor
    {
    public:
        Journal();

        boost::shared_ptr<Job> Execute(ActionHandler& handler) override;
        void Add(const boost::shared_ptr<Action>& action) override;
        // Runs whatever the future's slot holds when the program gets there.
        virtual void AddWithFuture(const Future<std::auto_ptr<Action>>& future);
        virtual bool IsCyclic() const { return false; }

        // Actions added afterwards run only when the condition is false.
        void AddBranch(const boost::function<bool()>& condition);

    private:
        boost::shared_ptr<ActionSequence> StartNewSequence();

        boost::shared_ptr<ActionSequence> m_root;
        boost::shared_ptr<ActionSequence> m_current;
    };

    // Runs its program again and again until a branch leaves it or an
    // action fails.
    class CyclicJournal : public Journal
    {
    public:
        bool IsCyclic() const override { return true; }
    };
}
