/*
 * Ties EnterElement in a constructor to LeaveElement in the destructor, both given the scope's own
 * copy of the descriptor.
 */
#include "serialization/Deserializer.h"

#include "common/Trace.h"

namespace Serialization
{
    DeserializerFieldScope::DeserializerFieldScope(Deserializer& deserializer, const FieldDescriptor& field)
        : m_deserializer(deserializer), m_field(field)
    {
        // If this throws, the destructor does not run and LeaveElement is not called.
        m_deserializer.EnterElement(m_field);
    }

    DeserializerFieldScope::~DeserializerFieldScope() noexcept(false)
    {
        try
        {
            m_deserializer.LeaveElement(m_field);
        }
        catch (const Common::Error& error)
        {
            Common::TraceError(Common::kTraceError, error);
        }
    }
}
