/*
 * Puts a service between a caller and an inner object store, so that transaction and iterator
 * operations run as work items. BeginTransaction asks the inner store directly and wraps the
 * transaction it yields; from then on each operation binds its arguments into a call, Serve queues
 * it, and RunInner makes it with a handler on the stack and returns the result as the work's
 * outcome. Iterators opened through a wrapped transaction are wrapped as well, so their steps take
 * the same path. Arguments captured by reference must stay valid until the caller's handler
 * completes.
 */
#include "support/ServedObjectStore.h"

#include "async/Completion.h"
#include "async/Errors.h"
#include "async/HeldJob.h"
#include "async/ExecuteWork.h"
#include "async/Work.h"

#include <functional>

namespace TestSupport
{
    namespace
    {
        const std::uint64_t kNotInlineTag = 0x5E4D1C0B2A394857ULL;

        // An inner operation with everything bound except the handler, which RunInner supplies
        // when the work runs.
        typedef std::function<boost::shared_ptr<Async::Job>(Async::ActionHandler&)> InnerCall;

        // Takes the inner operation's completion inside its call.
        class InlineResult : public Async::ActionHandler
        {
        public:
            InlineResult() : m_completed(false) {}

            void Complete(const Common::Error& result) override
            {
                m_result = result;
                m_completed = true;
            }

            // If the inner call returned without completing, this yields a logic error with the
            // tag above, so a broken assumption shows up as a failed operation and not as a
            // success.
            Common::Error Get() const { return m_completed ? m_result : Async::MakeLogicError(kNotInlineTag); }

        private:
            bool m_completed;
            Common::Error m_result;
        };

        struct RunInner
        {
            InnerCall call;

            Common::Error operator()() const
            {
                // The handler lives only for this call, which is why the inner operation can't
                // complete later. The job is kept until the result has been read.
                InlineResult result;
                const boost::shared_ptr<Async::Job> job = call(result);
                return result.Get();
            }
        };

        // The common path of the wrapped operations. The call is copied into the work item, so the
        // caller's lambda may go out of scope as soon as this returns; what it refers to may not.
        boost::shared_ptr<Async::Job> Serve(Async::Service& service, const InnerCall& call, Async::ActionHandler& handler)
        {
            std::auto_ptr<Async::Work> work(new Async::WorkAdaptor<RunInner>(RunInner{call}));
            return Async::ExecuteWork(service, work, handler);
        }

        class ServedIterator : public Dml::ObjectIterator
        {
        public:
            // Takes ownership out of the caller's pointer, leaving that one empty.
            ServedIterator(std::auto_ptr<Dml::ObjectIterator>& inner, Async::Service& service)
                : m_inner(inner.release()), m_service(service)
            {
            }

            // Position queries go straight to the inner iterator on the calling thread; only Next
            // is queued. Until Next completes, the position may still be the old one.
            bool HasCurrent() const override { return m_inner->HasCurrent(); }
            const Por::View::Unit& Current() const override { return m_inner->Current(); }
            boost::shared_ptr<Async::Job> Next(Async::ActionHandler& handler) override
            {
                // The work refers to the inner iterator, which this wrapper owns, so the wrapper
                // must live until the step has completed.
                Dml::ObjectIterator& inner = *m_inner;
                return Serve(m_service, [&inner](Async::ActionHandler& h) { return inner.Next(h); }, handler);
            }

        private:
            const std::unique_ptr<Dml::ObjectIterator> m_inner;
            Async::Service& m_service;
        };

        // Owns the inner transaction and forwards each operation through Serve. The queued work
        // holds a plain reference to the inner transaction, so this object must not be destroyed
        // while an operation is pending.
        class ServedTransaction : public Dml::ObjectStoreTransaction
        {
        public:
            ServedTransaction(std::auto_ptr<Dml::ObjectStoreTransaction>& inner, Async::Service& service)
                : m_inner(inner.release()), m_service(service)
            {
            }

            boost::shared_ptr<Async::Job> Create(const Por::View::Unit& object,
                const boost::shared_ptr<Dml::StoreModificationResult>& result, Async::ActionHandler& handler) override
            {
                Dml::ObjectStoreTransaction& inner = *m_inner;
                // The result pointer is captured by value and so shares ownership with the work,
                // while the object is captured by reference and must be kept alive by the caller.
                return Serve(
                    m_service, [&inner, &object, result](Async::ActionHandler& h) { return inner.Create(object, result, h); },
                    handler);
            }
            boost::shared_ptr<Async::Job> Update(const Por::View::Unit& key, const Por::View::Unit& patch,
                const boost::shared_ptr<Dml::StoreModificationResult>& result, Async::ActionHandler& handler) override
            {
                Dml::ObjectStoreTransaction& inner = *m_inner;
                return Serve(m_service,
                    [&inner, &key, &patch, result](Async::ActionHandler& h) { return inner.Update(key, patch, result, h); },
                    handler);
            }
            boost::shared_ptr<Async::Job> Delete(const Por::View::Unit& key,
                const boost::shared_ptr<Dml::StoreModificationResult>& result, Async::ActionHandler& handler) override
            {
                Dml::ObjectStoreTransaction& inner = *m_inner;
                return Serve(
                    m_service, [&inner, &key, result](Async::ActionHandler& h) { return inner.Delete(key, result, h); },
                    handler);
            }
            boost::shared_ptr<Async::Job> Select(const Dml::ReportSpecification& specification,
                Dml::ObjectConsumer& consumer, Async::ActionHandler& handler) const override
            {
                // Being const, this reaches the inner transaction through a const reference, as do
                // the other reading operations below.
                const Dml::ObjectStoreTransaction& inner = *m_inner;
                return Serve(m_service,
                    [&inner, &specification, &consumer](
                        Async::ActionHandler& h) { return inner.Select(specification, consumer, h); },
                    handler);
            }
            boost::shared_ptr<Async::Job> SelectCounter(const Dml::ReportSpecification& specification,
                Dml::ObjectConsumer& consumer, Async::ActionHandler& handler) const override
            {
                const Dml::ObjectStoreTransaction& inner = *m_inner;
                return Serve(m_service,
                    [&inner, &specification, &consumer](
                        Async::ActionHandler& h) { return inner.SelectCounter(specification, consumer, h); },
                    handler);
            }
            boost::shared_ptr<Async::Job> SelectObjects(const Dml::ReportSpecification& specification,
                Dml::ObjectConsumer& consumer, Async::ActionHandler& handler) const override
            {
                const Dml::ObjectStoreTransaction& inner = *m_inner;
                return Serve(m_service,
                    [&inner, &specification, &consumer](
                        Async::ActionHandler& h) { return inner.SelectObjects(specification, consumer, h); },
                    handler);
            }
            // Differs from the other operations in that its output must be replaced: the caller
            // has to receive a wrapper, or later Next calls would bypass the service.
            boost::shared_ptr<Async::Job> OpenIterator(const Dml::ReportSpecification& specification,
                std::auto_ptr<Dml::ObjectIterator>& iterator, Async::ActionHandler& handler) const override
            {
                const Dml::ObjectStoreTransaction& inner = *m_inner;
                Async::Service& service = m_service;
                return Serve(m_service,
                    [&inner, &specification, &iterator, &service](Async::ActionHandler& h) {
                        // The inner iterator is received in a local first, then moved into the
                        // wrapper. The caller's pointer is set while the work runs, before the
                        // completion, and stays untouched if nothing was opened.
                        std::auto_ptr<Dml::ObjectIterator> opened;
                        InlineResult result;
                        inner.OpenIterator(specification, opened, result);
                        if (opened.get())
                            iterator.reset(new ServedIterator(opened, service));
                        // Forwards the inner outcome whatever it is, including the logic error for
                        // an open that didn't complete inside its call.
                        return Async::CompleteWithError(h, result.Get());
                    },
                    handler);
            }
            boost::shared_ptr<Async::Job> SelectByObject(const Por::View::Unit& keyObject,
                Dml::ObjectConsumer& consumer, Async::ActionHandler& handler) const override
            {
                const Dml::ObjectStoreTransaction& inner = *m_inner;
                return Serve(m_service,
                    [&inner, &keyObject, &consumer](
                        Async::ActionHandler& h) { return inner.SelectByObject(keyObject, consumer, h); },
                    handler);
            }
            boost::shared_ptr<Async::Job> Commit(Async::ActionHandler& handler) override
            {
                Dml::ObjectStoreTransaction& inner = *m_inner;
                return Serve(m_service, [&inner](Async::ActionHandler& h) { return inner.Commit(h); }, handler);
            }

        private:
            const std::unique_ptr<Dml::ObjectStoreTransaction> m_inner;
            Async::Service& m_service;
        };
    }

    // Keeps references only; the inner store and the service must outlive this store and the
    // transactions it hands out.
    ServedObjectStore::ServedObjectStore(Dml::ObjectStore& inner, Async::Service& service, bool serving)
        : m_inner(inner), m_service(service), m_serving(serving)
    {
    }

    namespace
    {
        // Wraps the transaction once the inner store has begun it, which may
        // wait for another transaction to end.
        class Begun : public Async::ActionHandler
        {
        public:
            Begun(std::auto_ptr<Dml::ObjectStoreTransaction>& target, Async::Service& service,
                Async::ActionHandler& client)
                : m_target(target), m_service(service), m_client(client)
            {
            }

            void Complete(const Common::Error& result) override
            {
                // The wrapper is stored before the client is told, so the client finds its
                // transaction inside its handler. If the inner store produced none, the target is
                // left alone and just the result goes on.
                if (begun.get())
                    m_target.reset(new ServedTransaction(begun, m_service));
                m_client.Complete(result);
            }

            // The slot the inner store fills. It lives in this object and not on the stack of
            // BeginTransaction because the begin may finish after that call has returned.
            std::auto_ptr<Dml::ObjectStoreTransaction> begun;

        private:
            std::auto_ptr<Dml::ObjectStoreTransaction>& m_target;
            Async::Service& m_service;
            Async::ActionHandler& m_client;
        };
    }

    boost::shared_ptr<Async::Job> ServedObjectStore::BeginTransaction(
        std::auto_ptr<Dml::ObjectStoreTransaction>& transaction, Async::ActionHandler& handler)
    {
        Dml::ObjectStore& inner = m_inner;
        // The mode is fixed per transaction at its begin. One begun while serving is off is the
        // bare inner transaction, and its operations stay off the service even if serving is
        // turned on afterwards.
        if (!m_serving)
            return inner.BeginTransaction(transaction, handler);
        // The begin itself isn't queued as a work item. The transaction pointer is passed by
        // reference through to Begun, so it must stay valid until the handler completes.
        return Async::HeldJob::StartThrough<Begun>(
            handler,
            [&inner](const boost::shared_ptr<Begun>& begun, Async::ActionHandler& h) {
                return inner.BeginTransaction(begun->begun, h);
            },
            transaction, m_service, handler);
    }
}
