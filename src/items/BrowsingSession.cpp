/*
 * Stores a browsing session's GUID as a property of a unit and reads it back under the same
 * property name. Reading falls back to a fixed default session when none is named, and reports a
 * malformed one as an error value instead of throwing it.
 */
#include "items/BrowsingSession.h"

#include "common/MessageCatalogue.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const std::uint64_t kInvalidSessionTag = 0xE892DED34DCE79A5ULL;
            const Por::PropertyName kBrowsingSession("BrowsingSession");

            Common::Guid ParseSession(const char* text)
            {
                Common::Guid session = {};
                Common::GuidFromString(session, text);
                return session;
            }

            const Common::Guid kDefaultSession = ParseSession("2CC56806-1066-4BD7-8B73-8D82ED2B971D");
        }

        void WriteBrowsingSession(
            Por::Construction::Unit& target, const Common::Guid& session, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> value = factory.CreateValue(session);
            Por::Util::AddProperty(target, kBrowsingSession, value, factory);
        }

        Common::Error ReadBrowsingSession(
            const boost::shared_ptr<const Por::View::Unit>& parameters, Common::Guid& session)
        {
            try
            {
                const Por::View::Property* property =
                    parameters ? Por::Util::FindProperty(*parameters, kBrowsingSession) : nullptr;
                // The assignment happens only after the value has been converted, so a conversion
                // that throws leaves the caller's session alone. Null parameters and a missing
                // property both end up as a null property here and select the default.
                session = property ? Por::Util::GetUnitValue<Common::Guid>(property->GetUnit()) : kDefaultSession;
                return Common::Error();
            }
            catch (const Common::Error& cause)
            {
                // Only Common::Error is wrapped, with the original as sub-error; other exceptions
                // pass through to the caller.
                Common::Error error(kInvalidSessionTag, kInvalidBrowsingSessionCode,
                    Common::GetMessageText(Common::Msg::InvalidDmlViewSpecification));
                error.SetSubError(cause);
                return error;
            }
        }
    }
}
