#include "updates/Protection.h"

#include "async/Completion.h"
#include "por/InMemoryUnitFactory.h"
#include "por/PropertyName.h"

namespace Qarn
{
    namespace Pvk
    {
        void BaseProtector::TypesCollector::Process(const std::string& typeID)
        {
            Common::WString text;
            for (const char byte : typeID)
            {
                if (byte == '\0')
                    break;
                text.push_back(static_cast<Common::WChar>(static_cast<unsigned char>(byte)));
            }
            m_builder = Por::Util::BuildValue(m_builder, text);
            m_builder = Por::Util::BuildEnd(m_builder);
        }

        boost::shared_ptr<const Por::View::Unit> BaseProtector::MakeProtectableItemsPattern()
        {
            Por::Util::UnitBuilderPtr builder =
                Por::Util::CreateUnitBuilder(Por::Construction::GetDefaultUnitFactory());
            builder = Por::Util::BuildComposite(builder);
            builder = Por::Util::BuildProperty(builder, Por::PropertyName("ItemType"));
            builder = Por::Util::BuildEmptyString(builder);
            builder = Por::Util::BuildTrait(builder, Por::PropertyName("In"));
            builder = Por::Util::BuildArray(builder);
            TypesCollector collector(builder);
            ReportProtectableTypes(collector);
            builder = Por::Util::BuildEnd(builder);
            builder = Por::Util::BuildEnd(builder);
            builder = Por::Util::BuildEnd(builder);
            return boost::shared_ptr<const Por::View::Unit>(Por::Util::BuildResult(builder).release());
        }

        void NullProtection::FirstOperation(const ProtectionFirstArguments&) {}

        void NullProtection::SecondOperation(const ProtectionSecondArguments&) {}

        void NullProtection::ThirdOperation(const ProtectionThirdArguments&) {}

        void NullProtection::FourthOperation(const ProtectionFourthArguments&) {}

        boost::shared_ptr<Async::Job> NullProtection::Run(
            const ProtectionRunArguments&, const ProtectionRunArguments&, Async::ActionHandler& handler)
        {
            return Async::CompleteWithSuccess(handler);
        }
    }
}
