/*
 * Turns a list into a unit tree by writing it, as the field "Root", through a serializer that
 * lives only for that one call. The entry points differ only in their entry type and share one
 * template.
 */
#include "serialization/StringVectorUnit.h"

#include "serialization/ContainerSerializers.h"
#include "serialization/PORSerializer.h"

namespace Por
{
    namespace Serialization
    {
        namespace
        {
            template <class Entry>
            std::auto_ptr<Construction::Unit> SerializeEntries(
                const std::vector<Entry>& entries, Construction::UnitFactory& factory)
            {
                std::auto_ptr<Construction::Unit> result;
                {
                    // The inner block destroys the serializer before result is returned. Returning
                    // moves the unit out of result, so a serializer still alive at that point
                    // could no longer reach the unit through it.
                    const std::auto_ptr<::Serialization::Serializer> serializer =
                        PORSerializer::Create(factory, result);
                    ::Serialization::SerializeVector(*serializer, ::Serialization::FieldDescriptor("Root"), entries);
                }
                return result;
            }
        }

        std::auto_ptr<Construction::Unit> SerializeStringVector(
            const std::vector<Common::WString>& entries, Construction::UnitFactory& factory)
        {
            return SerializeEntries(entries, factory);
        }

        std::auto_ptr<Construction::Unit> SerializeStringVector(
            const std::vector<std::string>& entries, Construction::UnitFactory& factory)
        {
            return SerializeEntries(entries, factory);
        }

        std::auto_ptr<Construction::Unit> SerializeNumberVector(
            const std::vector<std::uint16_t>& entries, Construction::UnitFactory& factory)
        {
            return SerializeEntries(entries, factory);
        }
    }
}
