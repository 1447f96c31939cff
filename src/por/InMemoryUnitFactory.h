#pragma once

#include "por/UnitFactory.h"

#include <memory>

namespace Por
{
    namespace Construction
    {
        // Makes the in-memory units; it has no state.
        class InMemoryUnitFactory : public UnitFactory
        {
        public:
            using UnitFactory::CreateValue;

            static std::auto_ptr<UnitFactory> Create();

            std::auto_ptr<Unit> CreateNil() override;
            std::auto_ptr<Unit> CreateValue(bool value) override;
            std::auto_ptr<Unit> CreateValue(unsigned char value) override;
            std::auto_ptr<Unit> CreateValue(signed char value) override;
            std::auto_ptr<Unit> CreateValue(unsigned short value) override;
            std::auto_ptr<Unit> CreateValue(short value) override;
            std::auto_ptr<Unit> CreateValue(std::uint32_t value) override;
            std::auto_ptr<Unit> CreateValue(std::int32_t value) override;
            std::auto_ptr<Unit> CreateValue(unsigned long long value) override;
            std::auto_ptr<Unit> CreateValue(long long value) override;
            std::auto_ptr<Unit> CreateValue(double value) override;
            std::auto_ptr<Unit> CreateValue(const ByteVector& value) override;
            std::auto_ptr<Unit> CreateValue(const Guid& value) override;
            std::auto_ptr<Unit> CreateValue(const Common::WString& value) override;
            std::auto_ptr<Unit> CreateValue(const Common::Error& value) override;
            std::auto_ptr<Unit> CreateArray() override;
            std::auto_ptr<Unit> CreateComposite() override;
            std::auto_ptr<View::Trait> CreateTrait(const PropertyName& name, std::auto_ptr<Unit> value) override;
            std::auto_ptr<Property> CreateProperty(const PropertyName& name, std::auto_ptr<Unit> unit) override;
        };

        // The process-wide factory, made on first use and kept until unload.
        UnitFactory& GetDefaultUnitFactory();
    }
}
