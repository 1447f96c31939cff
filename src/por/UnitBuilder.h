#pragma once

#include "common/NonCopyable.h"
#include "por/UnitFactory.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>
#include <memory>

// Building units from events. One unit is: a value event (Nil, Value, Array
// or Composite); after Composite any number of Property and the property's
// unit; after Array any number of element units; then any number of Trait
// and the trait's unit; then End.
namespace Por
{
    namespace Util
    {
#define POR_BUILDER_SCALAR_EVENT(Type) virtual void Value(Type value) = 0;
#define POR_BUILDER_COMPLEX_EVENT(Type) virtual void Value(const Type& value) = 0;
        class UnitBuilder : private Common::NonCopyable
        {
        public:
            virtual ~UnitBuilder() {}

            virtual void Nil() = 0;
            POR_FOR_EACH_SCALAR_TYPE(POR_BUILDER_SCALAR_EVENT)
            POR_FOR_EACH_COMPLEX_TYPE(POR_BUILDER_COMPLEX_EVENT)
            virtual void Array() = 0;
            virtual void Composite() = 0;
            virtual void Property(const PropertyName& name) = 0;
            virtual void Trait(const PropertyName& name) = 0;
            virtual void End() = 0;
            // The unit of the last closed root, once; empty before and after.
            virtual std::auto_ptr<Construction::Unit> Result() = 0;

            // A text pointer would silently build a bool.
            void Value(const Common::WChar* value) = delete;
            void Value(const char* value) = delete;
        };
#undef POR_BUILDER_SCALAR_EVENT
#undef POR_BUILDER_COMPLEX_EVENT

        // Builds a new unit, or lays the events over an existing one:
        // existing properties are entered and their leaf values assigned,
        // missing ones created, arrays reached through a property overwritten
        // by position and then extended, traits always added. Property and
        // Trait before the value they belong to throw 0xFA000B.
        class UnitAccumulator : public UnitBuilder
        {
        public:
            explicit UnitAccumulator(Construction::UnitFactory& factory);
            // Takes the unit, leaving the pointer empty.
            UnitAccumulator(std::auto_ptr<Construction::Unit>& unit, Construction::UnitFactory& factory);
            ~UnitAccumulator() override;

            void Nil() override;
            POR_VALUE_EVENT_OVERRIDES
            void Array() override;
            void Composite() override;
            void Property(const PropertyName& name) override;
            void Trait(const PropertyName& name) override;
            void End() override;
            std::auto_ptr<Construction::Unit> Result() override;

        private:
            enum FrameKind : std::uint32_t
            {
                Root = 0,
                NewProperty = 1,
                ExistingProperty = 2,
                ExistingArray = 3,
                NewTrait = 4,
                NewElement = 5,
                ExistingElement = 6
            };

            struct AccumulatorFrame
            {
                AccumulatorFrame(const PropertyName& name, FrameKind kind, Construction::Unit* unit);

                PropertyName name;
                FrameKind kind;
                // Null until the frame's value event; owned by the frames of
                // the kinds Root, NewProperty, NewTrait and NewElement.
                Construction::Unit* unit;
                std::uint32_t elementCount;
                std::uint32_t elementCursor;
            };

            static bool OwnsUnit(FrameKind kind);

            template <class Make>
            void OnValue(bool isArray, const Make& make);
            void RequireValue(const AccumulatorFrame& frame) const;
            void Push(FrameKind kind, const PropertyName& name, Construction::Unit* unit);

            Construction::UnitFactory& m_factory;
            std::deque<AccumulatorFrame> m_frames;
            std::auto_ptr<Construction::Unit> m_result;
        };

        typedef boost::shared_ptr<UnitBuilder> UnitBuilderPtr;

        // A handle owning a new accumulator: for a new unit, or onto the
        // given unit, which is always taken out of the pointer.
        UnitBuilderPtr CreateUnitBuilder(Construction::UnitFactory& factory);
        UnitBuilderPtr CreateUnitBuilder(std::auto_ptr<Construction::Unit>& unit, Construction::UnitFactory& factory);

        // One builder event each, returning the handle for the next call.
#define POR_BUILD_SCALAR_VALUE(Type) UnitBuilderPtr BuildValue(const UnitBuilderPtr& builder, Type value);
#define POR_BUILD_COMPLEX_VALUE(Type) UnitBuilderPtr BuildValue(const UnitBuilderPtr& builder, const Type& value);
        UnitBuilderPtr BuildNil(const UnitBuilderPtr& builder);
        POR_FOR_EACH_SCALAR_TYPE(POR_BUILD_SCALAR_VALUE)
        POR_FOR_EACH_COMPLEX_TYPE(POR_BUILD_COMPLEX_VALUE)
        UnitBuilderPtr BuildEmptyString(const UnitBuilderPtr& builder);
        UnitBuilderPtr BuildArray(const UnitBuilderPtr& builder);
        UnitBuilderPtr BuildComposite(const UnitBuilderPtr& builder);
        UnitBuilderPtr BuildProperty(const UnitBuilderPtr& builder, const PropertyName& name);
        UnitBuilderPtr BuildTrait(const UnitBuilderPtr& builder, const PropertyName& name);
        UnitBuilderPtr BuildEnd(const UnitBuilderPtr& builder);
        std::auto_ptr<Construction::Unit> BuildResult(const UnitBuilderPtr& builder);
#undef POR_BUILD_SCALAR_VALUE
#undef POR_BUILD_COMPLEX_VALUE

        // A text pointer would silently build a bool.
        UnitBuilderPtr BuildValue(const UnitBuilderPtr& builder, const Common::WChar* value) = delete;
        UnitBuilderPtr BuildValue(const UnitBuilderPtr& builder, const char* value) = delete;
    }
}
