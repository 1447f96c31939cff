/*
 * Ties a serializer's open element and its version in force to C++ scopes, so that leaving a
 * block, by return or by throw, closes the element or restores the earlier version. If
 * BeginElement throws, no scope exists and EndElement is not called.
 */
#include "serialization/Serializer.h"

#include "common/Trace.h"

#include <exception>

namespace Serialization
{
    SerializerFieldScope::SerializerFieldScope(Serializer& serializer, const FieldDescriptor& field)
        : m_serializer(serializer), m_field(field), m_uncaughtAtEntry(std::uncaught_exceptions())
    {
        m_serializer.BeginElement(m_field);
    }

    SerializerFieldScope::~SerializerFieldScope() noexcept(false)
    {
        try
        {
            m_serializer.EndElement(m_field);
        }
        catch (const Common::Error& error)
        {
            Common::TraceError(Common::kTraceError, error);
        }
        catch (...)
        {
            // Counts are compared, not tested for zero: a scope entered with one exception in
            // flight and left with one may still throw.
            if (std::uncaught_exceptions() <= m_uncaughtAtEntry)
                throw;
        }
    }

    VersionScope::VersionScope(Serializer& serializer, std::uint64_t version)
        : m_serializer(serializer), m_version(version), m_previous(serializer.GetVersion()), m_changed(false)
    {
        if (m_version != 0 && m_version != m_previous)
        {
            m_serializer.SetVersion(m_version);
            m_changed = true;
        }
    }

    VersionScope::~VersionScope()
    {
        if (m_changed)
            m_serializer.SetVersion(m_previous);
    }
}
