#pragma once

#include "async/Job.h"
#include "dml/store/ObjectRegistry.h"
#include "por/UnitFactory.h"
#include "por/UnitLiveness.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Async
{
    class Backtrace;
}

namespace Dml
{
    // True only when the host's execution service is set and its debug
    // support has contract checks on.
    bool IsContractCheckEnabled();

    // Catches callers that let a unit argument go before the operation has
    // completed: the operation works on copies, and at its completion every
    // caller's unit found destroyed meanwhile is traced at level 4 with the
    // printed copies of all arguments and the call stack of the call. The
    // result reaches the caller's handler unchanged. Keeps itself alive until
    // it has been completed.
    class AsyncContractCheck : public Async::ActionHandler
    {
    public:
        // Captures the call stack when the host's service is set.
        static boost::shared_ptr<AsyncContractCheck> Create(
            Async::ActionHandler& handler, Por::Construction::UnitFactory& factory, const std::string& operation);
        ~AsyncContractCheck();

        // Records the argument under the name (a literal, not copied) and
        // returns its copy, which lives as long as the check. Throws what the
        // copy throws.
        const Por::View::Unit& AddArgument(const char* name, const Por::View::Unit& argument);

        void Complete(const Common::Error& result) override;
        // For an operation that never started: the check lets itself go
        // without completing anyone.
        void Abandon();

    private:
        struct Argument
        {
            const char* name;
            std::unique_ptr<Por::Util::UnitWatch> watch;
            boost::shared_ptr<Por::Construction::Unit> copy;
        };

        AsyncContractCheck(Async::ActionHandler& handler, Por::Construction::UnitFactory& factory);

        void CheckArguments() const;
        void CheckArgument(const Argument& argument) const;
        void ReportOutOfDate(const Argument& argument) const;
        Common::WString GetBacktraceText() const;
        Common::WString FormatContext() const;
        Common::WString FormatArgument(const Argument& argument) const;
        Common::WString FormatReport(const Argument& argument) const;

        Async::ActionHandler& m_handler;
        Por::Construction::UnitFactory& m_factory;
        boost::shared_ptr<Async::Backtrace> m_backtrace;
        boost::shared_ptr<AsyncContractCheck> m_self;
        std::string m_operation;
        std::vector<Argument> m_arguments;
    };

    // The writer-stack layer that puts a contract check on every call: the
    // inner registry gets copies of the caller's units.
    boost::shared_ptr<ObjectRegistry> CreateContractCheckRegistry(
        const boost::shared_ptr<ObjectRegistry>& inner, Por::Construction::UnitFactory& factory);
}
