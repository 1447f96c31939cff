#pragma once

#include "por/UnitBuilder.h"
#include "por/UnitWalker.h"

// Walkers that turn a walk into builder events: BeginUnit is dropped, since
// the builder opens its frames on the value, Property and Trait events, and
// EndUnit becomes End. Neither owns its target.
namespace Por
{
    namespace Util
    {
        // Sends each event through the chaining functions and keeps the
        // handle each returns.
        class UnitConstructingWalker : public UnitWalker
        {
        public:
            explicit UnitConstructingWalker(UnitBuilderPtr& builder);

            void BeginUnit() override;
            void EndUnit() override;
            void Property(const PropertyName& name) override;
            void Trait(const PropertyName& name) override;
            void Nil() override;
            void Value(bool value) override;
            void Value(unsigned char value) override;
            void Value(signed char value) override;
            void Value(unsigned short value) override;
            void Value(short value) override;
            void Value(std::uint32_t value) override;
            void Value(std::int32_t value) override;
            void Value(unsigned long long value) override;
            void Value(long long value) override;
            void Value(double value) override;
            void Value(const ByteVector& value) override;
            void Value(const Guid& value) override;
            void Value(const Common::WString& value) override;
            void Value(const Common::Error& value) override;
            void Array() override;
            void Composite() override;

        private:
            UnitBuilderPtr& m_builder;
        };

        class UnitBuildingWalker : public UnitWalker
        {
        public:
            explicit UnitBuildingWalker(UnitBuilder& builder);

            void BeginUnit() override;
            void EndUnit() override;
            void Property(const PropertyName& name) override;
            void Trait(const PropertyName& name) override;
            void Nil() override;
            void Value(bool value) override;
            void Value(unsigned char value) override;
            void Value(signed char value) override;
            void Value(unsigned short value) override;
            void Value(short value) override;
            void Value(std::uint32_t value) override;
            void Value(std::int32_t value) override;
            void Value(unsigned long long value) override;
            void Value(long long value) override;
            void Value(double value) override;
            void Value(const ByteVector& value) override;
            void Value(const Guid& value) override;
            void Value(const Common::WString& value) override;
            void Value(const Common::Error& value) override;
            void Array() override;
            void Composite() override;

        private:
            UnitBuilder& m_builder;
        };

        // Walks the unit, value first, into a copy of the handle and returns
        // that copy: the builder gets the unit's events and one final End.
        UnitBuilderPtr BuildUnit(const UnitBuilderPtr& builder, const View::Unit& unit);
    }
}
