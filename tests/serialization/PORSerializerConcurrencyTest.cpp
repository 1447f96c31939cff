#include "por/InMemoryUnitFactory.h"
#include "serialization/PORSerializer.h"
#include "por/UnitPrinter.h"
#include "serialization/ContainerSerializers.h"

#include "support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    Common::WString SerializeSample()
    {
        std::auto_ptr<Por::Construction::Unit> result;
        std::auto_ptr<Serialization::Serializer> serializer =
            Por::Serialization::PORSerializer::Create(Por::Construction::GetDefaultUnitFactory(), result);
        serializer->BeginElement(Serialization::FieldDescriptor("R"));
        Serialization::SerializeVector(*serializer, Serialization::FieldDescriptor("L"), std::vector<std::string>{"a"});
        serializer->BeginElement(Serialization::FieldDescriptor("optional"));
        serializer->WriteBool(Serialization::FieldDescriptor("is_null"), true);
        serializer->EndElement(Serialization::FieldDescriptor("optional"));
        serializer->EndElement(Serialization::FieldDescriptor("R"));
        return result.get() ? Por::Util::PrintUnit(*result) : Common::WString();
    }

    // The threads race to the first use of the node registry.
    TEST(PORSerializerConcurrencyTest, ThreadsShareTheNodeRegistry)
    {
        std::vector<Common::WString> results(8);
        TestSupport::FinishWithin(std::chrono::milliseconds(20000), [&] {
            std::atomic<bool> go(false);
            std::vector<std::thread> threads;
            for (std::size_t t = 0; t < results.size(); ++t)
            {
                threads.emplace_back([&, t] {
                    while (!go)
                        std::this_thread::yield();
                    for (int i = 0; i < 50; ++i)
                        results[t] = SerializeSample();
                });
            }
            go = true;
            for (std::thread& thread : threads)
                thread.join();
        });
        ASSERT_FALSE(results[0].empty());
        for (const Common::WString& result : results)
            EXPECT_EQ(results[0], result);
    }
}
