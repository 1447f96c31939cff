#include "providers/instances/InstanceEvents.h"

#include "common/MessageCatalogue.h"
#include "serialization/Deserializer.h"
#include "serialization/FieldDescriptor.h"
#include "serialization/XMLPacketDeserializer.h"

#include <memory>

namespace EventManagement
{
    namespace
    {
        const std::uint64_t kEmptyPacketTag = 0x3C5E81A70D2F4B61ULL;
        const std::uint64_t kMismatchTag = 0x3C5E81A70D2F4B62ULL;
        const char kPackedObjectElement[] = "PackedObject";

        template <class Payload>
        void Unpack(const std::vector<std::uint8_t>& packet, Payload& payload)
        {
            if (packet.empty())
                throw Common::Error(
                    kEmptyPacketTag, kUnpackFailedCode, Common::GetMessageText(Common::Msg::InstanceUnpackFailed));
            const std::unique_ptr<Serialization::XMLPacketDeserializer> deserializer =
                Serialization::XMLPacketDeserializer::Create(
                    reinterpret_cast<const char*>(packet.data()), static_cast<std::uint32_t>(packet.size()), 0U);
            Serialization::DeserializerFieldScope scope(
                *deserializer, Serialization::FieldDescriptor(kPackedObjectElement));
            Payload::Serialize(*deserializer, payload);
        }
    }

    void UnpackEventPayload(
        const std::vector<std::uint8_t>& packet, InstanceManagement::Events::InstanceUpdate& payload)
    {
        Unpack(packet, payload);
    }

    void UnpackEventPayload(
        const std::vector<std::uint8_t>& packet, InstanceManagement::Events::InstanceRemoved& payload)
    {
        Unpack(packet, payload);
    }

    namespace Detail
    {
        void ThrowTypedEventMismatch()
        {
            throw Common::Error(
                kMismatchTag, kTypedEventMismatchCode, Common::GetMessageText(Common::Msg::InstanceTypedEventMismatch));
        }
    }
}
