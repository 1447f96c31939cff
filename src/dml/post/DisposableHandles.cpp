#include "dml/post/DisposableHandles.h"

#include "async/Completion.h"
#include "async/EnvironmentPreservingHandler.h"
#include "async/Errors.h"
#include "async/HeldJob.h"
#include "async/LifeCycle.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/post/ServerView.h"
#include "dml/store/Errors.h"
#include "dml/store/Timestamp.h"
#include "por/UnitNesting.h"

#include <new>

namespace Dml
{
    namespace
    {
        const std::uint64_t kNullPostOfficeTag = 0x7D2E4B19A6C30F51ULL;
        const std::uint64_t kNullObjectEditorTag = 0x7D2E4B19A6C30F5CULL;
        const std::uint64_t kNullPostOfficeRegistryTag = 0x7D2E4B19A6C30F67ULL;
        const std::uint64_t kEmptySubscribeSpecificationTag = 0x7D2E4B19A6C30F72ULL;
        const std::uint64_t kEmptyReportSpecificationTag = 0x7D2E4B19A6C30F7DULL;

        class NullPostOffice : public PostOffice
        {
        public:
            NullPostOffice()
                : m_error(MakeError(kNullPostOfficeTag, kDisposedObjectCode, Common::Msg::DmlDisposedObject))
            {
            }

            boost::shared_ptr<Async::Job> Subscribe(
                const ViewSpec&, ReportReader&, std::auto_ptr<Subscription>&, Async::ActionHandler& handler) override
            {
                return Async::CompleteWithError(handler, m_error);
            }

            boost::shared_ptr<Async::Job> Report(const ViewSpec&, ReportReader&, Async::ActionHandler& handler) override
            {
                return Async::CompleteWithError(handler, m_error);
            }

        private:
            const Common::Error m_error;
        };

        class NullObjectEditor : public ObjectRegistry
        {
        public:
            NullObjectEditor()
                : m_error(MakeError(kNullObjectEditorTag, kDisposedObjectCode, Common::Msg::DmlDisposedObject))
            {
            }

            boost::shared_ptr<Async::Job> Register(const Por::View::Unit&, Async::ActionHandler& handler) override
            {
                return Async::CompleteWithError(handler, m_error);
            }

            boost::shared_ptr<Async::Job> Update(
                const Por::View::Unit&, const Por::View::Unit&, Async::ActionHandler& handler) override
            {
                return Async::CompleteWithError(handler, m_error);
            }

            boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit&, Async::ActionHandler& handler) override
            {
                return Async::CompleteWithError(handler, m_error);
            }

        private:
            const Common::Error m_error;
        };

        class NullPostOfficeRegistry : public PostOfficeRegistry
        {
        public:
            NullPostOfficeRegistry()
                : m_error(MakeError(kNullPostOfficeRegistryTag, kDisposedObjectCode, Common::Msg::DmlDisposedObject))
            {
            }

            boost::shared_ptr<Async::Job> Register(
                const ViewSpec&, PostOffice&, std::uint32_t&, Async::ActionHandler& handler) override
            {
                return Async::CompleteWithError(handler, m_error);
            }

            boost::shared_ptr<Async::Job> Unregister(std::uint32_t, Async::ActionHandler& handler) override
            {
                return Async::CompleteWithError(handler, m_error);
            }

        private:
            const Common::Error m_error;
        };

        // One of each per process, shared by every disposed handle of the
        // kind; made on first use, once the catalogue is there to give the
        // error its text.
        const boost::shared_ptr<PostOffice>& GetNullPostOffice()
        {
            static const boost::shared_ptr<PostOffice> office(new NullPostOffice);
            return office;
        }

        const boost::shared_ptr<ObjectRegistry>& GetNullObjectEditor()
        {
            static const boost::shared_ptr<ObjectRegistry> editor(new NullObjectEditor);
            return editor;
        }

        const boost::shared_ptr<PostOfficeRegistry>& GetNullPostOfficeRegistry()
        {
            static const boost::shared_ptr<PostOfficeRegistry> registry(new NullPostOfficeRegistry);
            return registry;
        }

        // The refusal of a unit nested too deeply for the layers, or success.
        Common::Error CheckNesting(const Por::View::Unit* unit)
        {
            if (!unit)
                return Common::Error();
            try
            {
                Por::Util::CheckTreeNesting(*unit);
            }
            catch (const Common::Error& error)
            {
                return error;
            }
            return Common::Error();
        }

        Common::Error CheckNesting(const ViewSpec& specification)
        {
            const Common::Error selection = CheckNesting(specification.selection.get());
            if (!selection.Succeeded())
                return selection;
            return CheckNesting(specification.options.get());
        }

        bool IsEmptySpecification(const ViewSpec& specification)
        {
            return !specification.selection && !specification.options;
        }

        // Completes the caller in its own thread environment and keeps the
        // target layer alive while the call's job is held.
        template <class T>
        class ForwardingHandler : public Async::EnvironmentPreservingHandler
        {
        public:
            ForwardingHandler(Async::ActionHandler& handler, const boost::shared_ptr<T>& target)
                : Async::EnvironmentPreservingHandler(handler), m_target(target)
            {
            }

        private:
            const boost::shared_ptr<T> m_target;
        };

        template <class T, class Call>
        boost::shared_ptr<Async::Job> Forward(
            const boost::shared_ptr<T>& target, const Call& call, Async::ActionHandler& handler)
        {
            T& layer = *target;
            return Async::HeldJob::StartThrough<ForwardingHandler<T>>(
                handler,
                [&](const boost::shared_ptr<ForwardingHandler<T>>&, Async::ActionHandler& h) { return call(layer, h); },
                handler, target);
        }
    }

    DisposableObjectEditor::DisposableObjectEditor(
        const boost::shared_ptr<ObjectRegistry>& target, DisposeManager& manager)
        : AsyncDisposable(manager), m_target(target)
    {
        Attach();
    }

    DisposableObjectEditor::~DisposableObjectEditor() { Detach(); }

    boost::shared_ptr<Async::Job> DisposableObjectEditor::Register(
        const Por::View::Unit& object, Async::ActionHandler& handler)
    {
        const Common::Error refused = CheckNesting(&object);
        if (!refused.Succeeded())
            return Async::CompleteWithError(handler, refused);
        return Forward(
            m_target.Get(), [&](ObjectRegistry& target, Async::ActionHandler& h) { return target.Register(object, h); },
            handler);
    }

    boost::shared_ptr<Async::Job> DisposableObjectEditor::Update(
        const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler)
    {
        if (IsEmptyPatch(patch))
            return Async::CompleteWithSuccess(handler);
        Common::Error refused = CheckNesting(&key);
        if (refused.Succeeded())
            refused = CheckNesting(&patch);
        if (!refused.Succeeded())
            return Async::CompleteWithError(handler, refused);
        return Forward(
            m_target.Get(),
            [&](ObjectRegistry& target, Async::ActionHandler& h) { return target.Update(key, patch, h); }, handler);
    }

    boost::shared_ptr<Async::Job> DisposableObjectEditor::Unregister(
        const Por::View::Unit& key, Async::ActionHandler& handler)
    {
        const Common::Error refused = CheckNesting(&key);
        if (!refused.Succeeded())
            return Async::CompleteWithError(handler, refused);
        return Forward(
            m_target.Get(), [&](ObjectRegistry& target, Async::ActionHandler& h) { return target.Unregister(key, h); },
            handler);
    }

    boost::shared_ptr<Async::Job> DisposableObjectEditor::OnDispose(Async::ActionHandler& handler)
    {
        m_target.Replace(GetNullObjectEditor());
        return Async::CompleteWithSuccess(handler);
    }

    // Takes the new subscription into the caller's holder only when the
    // subscribe succeeded.
    class DisposableServerPostOffice::SubscribeRequest : public Async::ActionHandler
    {
    public:
        SubscribeRequest(std::auto_ptr<Subscription>& holder, Async::ActionHandler& handler,
            const boost::shared_ptr<PostOffice>& target)
            : m_holder(holder), m_wrapper(handler), m_target(target)
        {
        }

        std::auto_ptr<Subscription>& GetInnerHolder() { return m_inner; }

        void Complete(const Common::Error& result) override;

    private:
        std::auto_ptr<Subscription>& m_holder;
        Async::EnvironmentPreservingHandler m_wrapper;
        std::auto_ptr<Subscription> m_inner;
        const boost::shared_ptr<PostOffice> m_target;
    };

    // Completes the reads of the inner subscription in the reading caller's
    // thread environment.
    class DisposableServerPostOffice::UserContextSubscription : public Subscription
    {
    public:
        explicit UserContextSubscription(std::auto_ptr<Subscription>& inner) : m_inner(inner.release()) {}

        boost::shared_ptr<Async::Job> Read(SubscriptionReader& reader, Async::ActionHandler& handler) override
        {
            Subscription& inner = *m_inner;
            return Async::HeldJob::StartThrough<Async::EnvironmentPreservingHandler>(
                handler,
                [&](const boost::shared_ptr<Async::EnvironmentPreservingHandler>&, Async::ActionHandler& h) {
                    return inner.Read(reader, h);
                },
                handler);
        }

    private:
        const std::unique_ptr<Subscription> m_inner;
    };

    void DisposableServerPostOffice::SubscribeRequest::Complete(const Common::Error& result)
    {
        if (result.Succeeded())
        {
            try
            {
                if (m_inner.get())
                    m_holder.reset(new UserContextSubscription(m_inner));
                else
                    m_holder.reset();
            }
            catch (const std::bad_alloc&)
            {
                // The subscription goes with the request; the caller learns.
                m_wrapper.Complete(Async::OutOfMemoryError());
                return;
            }
        }
        m_wrapper.Complete(result);
    }

    DisposableServerPostOffice::DisposableServerPostOffice(
        const boost::shared_ptr<PostOffice>& target, DisposeManager& manager)
        : AsyncDisposable(manager), m_target(target)
    {
        Attach();
    }

    DisposableServerPostOffice::~DisposableServerPostOffice() { Detach(); }

    boost::shared_ptr<Async::Job> DisposableServerPostOffice::Subscribe(const ViewSpec& specification,
        ReportReader& reader, std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
    {
        if (IsEmptySpecification(specification))
        {
            return Async::CompleteWithError(handler,
                MakeError(kEmptySubscribeSpecificationTag, kEmptyRequestSpecificationCode,
                    Common::Msg::DmlEmptyRequestSpecification));
        }
        const Common::Error refused = CheckNesting(specification);
        if (!refused.Succeeded())
            return Async::CompleteWithError(handler, refused);

        const boost::shared_ptr<PostOffice> target = m_target.Get();
        const ViewSpec copy(specification);
        return Async::HeldJob::StartThrough<SubscribeRequest>(
            handler,
            [&](const boost::shared_ptr<SubscribeRequest>& request, Async::ActionHandler& h) {
                return target->Subscribe(copy, reader, request->GetInnerHolder(), h);
            },
            subscription, handler, target);
    }

    boost::shared_ptr<Async::Job> DisposableServerPostOffice::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        if (IsEmptySpecification(specification))
        {
            return Async::CompleteWithError(handler,
                MakeError(kEmptyReportSpecificationTag, kEmptyRequestSpecificationCode,
                    Common::Msg::DmlEmptyRequestSpecification));
        }
        const Common::Error refused = CheckNesting(specification);
        if (!refused.Succeeded())
            return Async::CompleteWithError(handler, refused);

        const ViewSpec copy(specification);
        return Forward(
            m_target.Get(), [&](PostOffice& target, Async::ActionHandler& h) { return target.Report(copy, reader, h); },
            handler);
    }

    boost::shared_ptr<Async::Job> DisposableServerPostOffice::OnDispose(Async::ActionHandler& handler)
    {
        m_target.Replace(GetNullPostOffice());
        return Async::CompleteWithSuccess(handler);
    }

    DisposablePostOfficeRegistry::DisposablePostOfficeRegistry(
        const boost::shared_ptr<PostOfficeRegistry>& target, DisposeManager& manager)
        : AsyncDisposable(manager), m_target(target)
    {
        Attach();
    }

    DisposablePostOfficeRegistry::~DisposablePostOfficeRegistry() { Detach(); }

    boost::shared_ptr<Async::Job> DisposablePostOfficeRegistry::Register(
        const ViewSpec& zone, PostOffice& office, std::uint32_t& index, Async::ActionHandler& handler)
    {
        const Common::Error refused = CheckNesting(zone);
        if (!refused.Succeeded())
            return Async::CompleteWithError(handler, refused);
        const boost::shared_ptr<PostOfficeRegistry> target = m_target.Get();
        return Async::Detail::MakeLifeCycleJob(target->Register(zone, office, index, handler), target);
    }

    boost::shared_ptr<Async::Job> DisposablePostOfficeRegistry::Unregister(
        std::uint32_t index, Async::ActionHandler& handler)
    {
        const boost::shared_ptr<PostOfficeRegistry> target = m_target.Get();
        return Async::Detail::MakeLifeCycleJob(target->Unregister(index, handler), target);
    }

    boost::shared_ptr<Async::Job> DisposablePostOfficeRegistry::OnDispose(Async::ActionHandler& handler)
    {
        m_target.Replace(GetNullPostOfficeRegistry());
        return Async::CompleteWithSuccess(handler);
    }
}
