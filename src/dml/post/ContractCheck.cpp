#include "dml/post/ContractCheck.h"

#include "async/Service.h"
#include "common/AsyncService.h"
#include "common/ErrorParameters.h"
#include "common/MessageCatalogue.h"
#include "common/TokenAnalyzer.h"
#include "common/Trace.h"
#include "dml/store/Errors.h"
#include "por/UnitCopy.h"
#include "por/UnitPrinter.h"

namespace Dml
{
    namespace
    {
        const std::uint64_t kOutOfDateTag = 0x3F6B1D84C2E5A907ULL;

        // Each byte as one 16-bit unit, zero bytes included.
        Common::WString WidenBytes(const std::string& text)
        {
            Common::WString wide;
            wide.reserve(text.size());
            for (const char c : text)
                wide.push_back(static_cast<Common::WChar>(static_cast<unsigned char>(c)));
            return wide;
        }

        // The printed text narrowed to its low bytes and widened again.
        Common::WString LowBytes(const Common::WString& text)
        {
            Common::WString result(text);
            for (Common::WChar& c : result)
                c = static_cast<Common::WChar>(c & 0xFF);
            return result;
        }

        // Adds a contract check to every call of the inner registry.
        class AsyncContractObjectRegistry : public ObjectRegistry
        {
        public:
            AsyncContractObjectRegistry(
                const boost::shared_ptr<ObjectRegistry>& inner, Por::Construction::UnitFactory& factory)
                : m_inner(inner), m_factory(factory)
            {
            }

            boost::shared_ptr<Async::Job> Register(
                const Por::View::Unit& object, Async::ActionHandler& handler) override
            {
                const boost::shared_ptr<AsyncContractCheck> check =
                    AsyncContractCheck::Create(handler, m_factory, "register");
                return Run(*check, [&](Async::ActionHandler& h) {
                    const Por::View::Unit& copy = check->AddArgument("object", object);
                    return m_inner->Register(copy, h);
                });
            }

            boost::shared_ptr<Async::Job> Update(
                const Por::View::Unit& key, const Por::View::Unit& patch, Async::ActionHandler& handler) override
            {
                const boost::shared_ptr<AsyncContractCheck> check =
                    AsyncContractCheck::Create(handler, m_factory, "update");
                return Run(*check, [&](Async::ActionHandler& h) {
                    const Por::View::Unit& patchCopy = check->AddArgument("patch", patch);
                    const Por::View::Unit& keyCopy = check->AddArgument("key", key);
                    return m_inner->Update(keyCopy, patchCopy, h);
                });
            }

            boost::shared_ptr<Async::Job> Unregister(const Por::View::Unit& key, Async::ActionHandler& handler) override
            {
                const boost::shared_ptr<AsyncContractCheck> check =
                    AsyncContractCheck::Create(handler, m_factory, "unregister");
                return Run(*check, [&](Async::ActionHandler& h) {
                    const Por::View::Unit& copy = check->AddArgument("key", key);
                    return m_inner->Unregister(copy, h);
                });
            }

        private:
            // The caller keeps the check alive across the call.
            template <class Call>
            static boost::shared_ptr<Async::Job> Run(AsyncContractCheck& check, const Call& call)
            {
                try
                {
                    return call(check);
                }
                catch (...)
                {
                    check.Abandon();
                    throw;
                }
            }

            boost::shared_ptr<ObjectRegistry> m_inner;
            Por::Construction::UnitFactory& m_factory;
        };
    }

    bool IsContractCheckEnabled()
    {
        Async::Service* const service = Common::GetAsyncService();
        return service && service->GetDebugSupport().IsEnabled();
    }

    AsyncContractCheck::AsyncContractCheck(Async::ActionHandler& handler, Por::Construction::UnitFactory& factory)
        : m_handler(handler), m_factory(factory)
    {
    }

    AsyncContractCheck::~AsyncContractCheck() {}

    boost::shared_ptr<AsyncContractCheck> AsyncContractCheck::Create(
        Async::ActionHandler& handler, Por::Construction::UnitFactory& factory, const std::string& operation)
    {
        const boost::shared_ptr<AsyncContractCheck> check(new AsyncContractCheck(handler, factory));
        if (Async::Service* const service = Common::GetAsyncService())
            check->m_backtrace = service->GetDebugSupport().CaptureBacktrace();
        check->m_operation = operation;
        check->m_self = check;
        return check;
    }

    const Por::View::Unit& AsyncContractCheck::AddArgument(const char* name, const Por::View::Unit& argument)
    {
        Argument record;
        record.name = name;
        record.copy = Por::Util::CopyUnitShared(argument, m_factory);
        record.watch.reset(new Por::Util::UnitWatch(argument));
        m_arguments.push_back(std::move(record));
        return *m_arguments.back().copy;
    }

    void AsyncContractCheck::Complete(const Common::Error& result)
    {
        boost::shared_ptr<AsyncContractCheck> self;
        self.swap(m_self);
        try
        {
            CheckArguments();
        }
        catch (...)
        {
            // A diagnostic that cannot be made is dropped: the caller's
            // result matters more.
        }
        m_handler.Complete(result);
    }

    void AsyncContractCheck::Abandon() { m_self.reset(); }

    void AsyncContractCheck::CheckArguments() const
    {
        for (const Argument& argument : m_arguments)
            CheckArgument(argument);
    }

    void AsyncContractCheck::CheckArgument(const Argument& argument) const
    {
        if (!argument.watch->IsAlive())
            ReportOutOfDate(argument);
    }

    void AsyncContractCheck::ReportOutOfDate(const Argument& argument) const
    {
        const Common::WString message = FormatReport(argument);
        const Common::Error error =
            Common::MakeTraceLevelError(kOutOfDateTag, kFailureCode, message.c_str(), Common::kTraceDebug);
        Common::TraceError(Common::kTraceError, error);
    }

    Common::WString AsyncContractCheck::GetBacktraceText() const
    {
        if (!m_backtrace)
            return Common::GetMessageString(Common::Msg::DmlContractBacktraceUnavailable);
        return WidenBytes(m_backtrace->ToString());
    }

    Common::WString AsyncContractCheck::FormatArgument(const Argument& argument) const
    {
        return u"'" + WidenBytes(argument.name ? argument.name : "") + u"' :\n" +
            LowBytes(Por::Util::PrintUnit(*argument.copy)) + u"\n";
    }

    Common::WString AsyncContractCheck::FormatContext() const
    {
        Common::WString context;
        for (const Argument& argument : m_arguments)
            context += FormatArgument(argument);
        return context;
    }

    Common::WString AsyncContractCheck::FormatReport(const Argument& argument) const
    {
        Core::TokenReplacer replacer;
        replacer.SetReplacement(u"{0}", WidenBytes(m_operation));
        replacer.SetReplacement(u"{1}", WidenBytes(argument.name ? argument.name : ""));
        replacer.SetReplacement(u"{2}", FormatContext());
        replacer.SetReplacement(u"{3}", GetBacktraceText());
        Core::AnalyzeTokens(
            Common::GetMessageString(Common::Msg::DmlContractArgumentOutOfDate), replacer.GetTokens(), replacer);
        return replacer.GetResult();
    }

    boost::shared_ptr<ObjectRegistry> CreateContractCheckRegistry(
        const boost::shared_ptr<ObjectRegistry>& inner, Por::Construction::UnitFactory& factory)
    {
        return boost::shared_ptr<ObjectRegistry>(new AsyncContractObjectRegistry(inner, factory));
    }
}
