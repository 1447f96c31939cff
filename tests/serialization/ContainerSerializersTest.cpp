#include "serialization/ContainerSerializers.h"

#include "RecordingSerializer.h"

#include <gtest/gtest.h>

namespace
{
    using ::Serialization::FieldDescriptor;
    using TestSupport::RecordingSerializer;
    typedef std::vector<std::string> Calls;

    TEST(SerializeVectorTest, ElementLayoutOfBothVariants)
    {
        FieldDescriptor field("Names");
        field.version = 2;
        RecordingSerializer wide;
        wide.version = 5;
        ::Serialization::SerializeVector(wide, field, std::vector<Common::WString>{u"a", u"b"});
        // Items carry no version whatever version is in force.
        EXPECT_EQ(
            (Calls{"begin Names @2", "begin vector", "wide item = a", "wide item = b", "end vector", "end Names @2"}),
            wide.calls);
        EXPECT_EQ(5U, wide.version);

        RecordingSerializer narrow;
        ::Serialization::SerializeVector(narrow, field, std::vector<std::string>{"x"});
        EXPECT_EQ(
            (Calls{"begin Names @2", "begin vector", "string item = x", "end vector", "end Names @2"}), narrow.calls);

        RecordingSerializer empty;
        ::Serialization::SerializeVector(empty, field, std::vector<Common::WString>());
        EXPECT_EQ((Calls{"begin Names @2", "begin vector", "end vector", "end Names @2"}), empty.calls);
    }

    // Fails its first text write.
    class FailingWriter : public RecordingSerializer
    {
    public:
        Serializer& WriteWideString(const FieldDescriptor& f, const Common::WString& v) override
        {
            RecordingSerializer::WriteWideString(f, v);
            throw Common::Error(0x5, 0x9C0003, "write failed");
        }
    };

    TEST(SerializeVectorTest, FailedWriteStillClosesTheElements)
    {
        FailingWriter serializer;
        EXPECT_THROW(::Serialization::SerializeVector(
                         serializer, FieldDescriptor("L"), std::vector<Common::WString>{u"a", u"b"}),
            Common::Error);
        EXPECT_EQ((Calls{"begin L", "begin vector", "wide item = a", "end vector", "end L"}), serializer.calls);
    }
}
