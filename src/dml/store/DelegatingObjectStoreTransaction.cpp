/*
 * Forwards each transaction operation to an inner transaction through one raw pointer, whichever
 * way that transaction was supplied. A second, owning pointer is filled only when the inner
 * transaction was handed over, and it alone decides what gets deleted. Subclasses override the
 * operations they extend and call the version here to reach the inner transaction.
 */
#include "dml/store/DelegatingObjectStoreTransaction.h"

namespace Dml
{
    // m_owned has to be declared ahead of m_inner, since members are initialised in declaration
    // order and m_inner is read from it.
    DelegatingObjectStoreTransaction::DelegatingObjectStoreTransaction(std::auto_ptr<ObjectStoreTransaction>& inner)
        : m_owned(inner), m_inner(m_owned.get())
    {
    }

    // With m_owned empty, neither the destructor nor DestroyInner deletes the referenced
    // transaction.
    DelegatingObjectStoreTransaction::DelegatingObjectStoreTransaction(ObjectStoreTransaction& inner)
        : m_owned(), m_inner(&inner)
    {
    }

    DelegatingObjectStoreTransaction::~DelegatingObjectStoreTransaction() {}

    void DelegatingObjectStoreTransaction::DestroyInner()
    {
        m_owned.reset();
        // Cleared in both cases: an owned transaction is gone by now and the pointer would dangle,
        // while a referenced one lives on but can no longer be reached from here.
        m_inner = nullptr;
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::Create(const Por::View::Unit& object,
        const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
    {
        return m_inner->Create(object, result, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::Update(const Por::View::Unit& key,
        const Por::View::Unit& patch, const boost::shared_ptr<StoreModificationResult>& result,
        Async::ActionHandler& handler)
    {
        return m_inner->Update(key, patch, result, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::Delete(const Por::View::Unit& key,
        const boost::shared_ptr<StoreModificationResult>& result, Async::ActionHandler& handler)
    {
        return m_inner->Delete(key, result, handler);
    }

    // The choice between counter and object selection is left to the inner transaction. A subclass
    // that overrides just SelectCounter or SelectObjects is therefore not consulted for calls that
    // arrive through Select.
    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::Select(
        const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        return m_inner->Select(specification, consumer, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::SelectCounter(
        const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        return m_inner->SelectCounter(specification, consumer, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::SelectObjects(
        const ReportSpecification& specification, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        return m_inner->SelectObjects(specification, consumer, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::OpenIterator(
        const ReportSpecification& specification, std::auto_ptr<ObjectIterator>& iterator,
        Async::ActionHandler& handler) const
    {
        return m_inner->OpenIterator(specification, iterator, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::SelectByObject(
        const Por::View::Unit& keyObject, ObjectConsumer& consumer, Async::ActionHandler& handler) const
    {
        return m_inner->SelectByObject(keyObject, consumer, handler);
    }

    boost::shared_ptr<Async::Job> DelegatingObjectStoreTransaction::Commit(Async::ActionHandler& handler)
    {
        return m_inner->Commit(handler);
    }
}
