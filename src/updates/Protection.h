#pragma once

#include "async/Job.h"
#include "common/Error.h"
#include "common/Guid.h"
#include "common/NonCopyable.h"
#include "core/HostContext.h"
#include "items/ItemConsumers.h"
#include "items/ItemKey.h"
#include "por/UnitBuilder.h"
#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

// The host's protection interfaces: the add-on publishes a protector, the
// protector names the protectable item types and makes selections and
// protections for the host.
namespace Qarn
{
    namespace Pvk
    {
        // The host declares the argument lists of CreateProtection, of the
        // protection's operations and of the selection's second and third
        // operations; this module does not know them and never reads them.
        // Each such operation takes (and, where it has a result, returns)
        // an opaque placeholder of its own, which is passed on untouched.
        template <int Operation>
        struct HostArguments
        {
            boost::shared_ptr<void> value;
        };

        typedef HostArguments<1> CreateProtectionArguments;
        typedef HostArguments<2> SelectionSecondArguments;
        typedef HostArguments<3> SelectionThirdArguments;
        typedef HostArguments<4> ProtectionFirstArguments;
        typedef HostArguments<5> ProtectionSecondArguments;
        typedef HostArguments<6> ProtectionThirdArguments;
        typedef HostArguments<7> ProtectionFourthArguments;
        typedef HostArguments<8> ProtectionRunArguments;

        class Selection : public virtual Common::NonCopyable
        {
        public:
            ~Selection() override {}

            // The handler is called once, when the include has ended.
            virtual boost::shared_ptr<Async::Job> Include(const Zel::ItemKey& key,
                const boost::shared_ptr<const Por::View::Unit>& query, Async::ActionHandler& handler) = 0;
            virtual SelectionSecondArguments SecondOperation(
                const SelectionSecondArguments& first, const SelectionSecondArguments& second) = 0;
            virtual SelectionThirdArguments ThirdOperation(const SelectionThirdArguments& arguments) = 0;
        };

        class Protection : public virtual Common::NonCopyable
        {
        public:
            ~Protection() override {}

            virtual void FirstOperation(const ProtectionFirstArguments& arguments) = 0;
            virtual void SecondOperation(const ProtectionSecondArguments& arguments) = 0;
            virtual void ThirdOperation(const ProtectionThirdArguments& arguments) = 0;
            virtual void FourthOperation(const ProtectionFourthArguments& arguments) = 0;
            virtual boost::shared_ptr<Async::Job> Run(const ProtectionRunArguments& first,
                const ProtectionRunArguments& second, Async::ActionHandler& handler) = 0;
        };

        class Protector : public virtual Common::NonCopyable
        {
        public:
            ~Protector() override {}

            virtual Common::Guid GetID() = 0;
            // The target is not owned and must outlive the selection.
            virtual std::auto_ptr<Selection> CreateSelection(Selection* target) = 0;
            virtual std::auto_ptr<Protection> CreateProtection(const CreateProtectionArguments& arguments) = 0;
            virtual boost::shared_ptr<const Por::View::Unit> MakeProtectableItemsPattern() = 0;
            virtual void ReportProtectableTypes(Zel::ItemTypeIDProcessor& processor) = 0;
        };

        // The host casts an add-on to it by typeid(ProtectionAddon*).name().
        class ProtectionAddon : public virtual Common::NonCopyable
        {
        public:
            ~ProtectionAddon() override {}

            // On success `protector` points to the add-on's protector, which
            // the add-on keeps until Stop; on failure it is left as it was.
            virtual Common::Error Start(ComponentManagement::HostContext* hostContext, Protector*& protector) = 0;
            virtual void Stop() = 0;
        };

        // The item pattern from the reported types: a composite whose
        // "ItemType" is one of them.
        class BaseProtector : public Protector
        {
        public:
            // Feeds every type it is given to the builder as one more
            // 16-bit string element.
            class TypesCollector : public Zel::ItemTypeIDProcessor
            {
            public:
                explicit TypesCollector(Por::Util::UnitBuilderPtr& builder) : m_builder(builder) {}

                // Each byte up to the first zero becomes one 16-bit unit of
                // the same value: type ids are plain ASCII names.
                void Process(const std::string& typeID) override;

            private:
                Por::Util::UnitBuilderPtr& m_builder;
            };

            // Built on the module's default unit factory, whatever the host
            // offers.
            boost::shared_ptr<const Por::View::Unit> MakeProtectableItemsPattern() override;
        };

        // Does nothing; its run completes at once.
        class NullProtection : public Protection
        {
        public:
            void FirstOperation(const ProtectionFirstArguments& arguments) override;
            void SecondOperation(const ProtectionSecondArguments& arguments) override;
            void ThirdOperation(const ProtectionThirdArguments& arguments) override;
            void FourthOperation(const ProtectionFourthArguments& arguments) override;
            // Completes the handler with success before it returns an empty job.
            boost::shared_ptr<Async::Job> Run(const ProtectionRunArguments& first, const ProtectionRunArguments& second,
                Async::ActionHandler& handler) override;
        };
    }
}
