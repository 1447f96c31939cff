/*
 * Gives an add-on its fixed name and number and writes its start and stop trace lines. Both lines
 * take the same path through TraceLine and differ only in the catalogue message they name.
 */
#include "providers/base/NamedItemProviderAddOn.h"

#include "common/MessageCatalogue.h"
#include "common/MessageFormat.h"
#include "common/Trace.h"

#include <new>

namespace Qarn
{
    namespace Pvk
    {
        NamedItemProviderAddOn::NamedItemProviderAddOn(const std::string& name, std::uint32_t number)
            : m_name(name), m_number(number)
        {
        }

        NamedItemProviderAddOn::~NamedItemProviderAddOn() {}

        void NamedItemProviderAddOn::TraceStarted() const { TraceLine(Common::Msg::AddonStarted); }

        void NamedItemProviderAddOn::TraceStopped() const { TraceLine(Common::Msg::AddonStopped); }

        void NamedItemProviderAddOn::TraceLine(std::uint32_t messageIndex) const
        {
            // Stop cannot report a failure, and a line is not worth one: out
            // of memory drops it.
            try
            {
                // The message lookup and the copy that GetName returns can allocate too, so the
                // whole text is built inside the try.
                Common::Trace(kAddonTraceLevel, kAddonTraceFamily, kAddonTraceIndex,
                    Core::ReplaceArgument(Common::GetMessageString(messageIndex), GetName()));
            }
            catch (const std::bad_alloc&)
            {
            }
        }
    }
}
