/*
 * Abstract interface for building unit trees: values, arrays and composites start as separate
 * units, and a trait or property then binds a name to one of them. Results and unit arguments
 * travel as std::auto_ptr, so ownership is visible in each signature.
 */
#pragma once

#include "por/Construction.h"

#include <memory>

namespace Por
{
    namespace Construction
    {
        // The only maker of units, traits and properties; the caller owns
        // every result. Empty unit pointers are refused with 0xFA000B.
        class UnitFactory : private Common::NonCopyable
        {
        public:
            virtual std::auto_ptr<Unit> CreateNil() = 0;
            // The static type of the argument picks the overload: 5 gives a std::int32_t unit, 5u
            // a std::uint32_t one. Cast first when a narrower kind is wanted.
            virtual std::auto_ptr<Unit> CreateValue(bool value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(unsigned char value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(signed char value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(unsigned short value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(short value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(std::uint32_t value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(std::int32_t value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(unsigned long long value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(long long value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(double value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(const ByteVector& value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(const Guid& value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(const Common::WString& value) = 0;
            virtual std::auto_ptr<Unit> CreateValue(const Common::Error& value) = 0;
            virtual std::auto_ptr<Unit> CreateArray() = 0;
            virtual std::auto_ptr<Unit> CreateComposite() = 0;
            // The value is taken over: the caller's auto_ptr is null after the call, even when the
            // call throws.
            virtual std::auto_ptr<View::Trait> CreateTrait(const PropertyName& name, std::auto_ptr<Unit> value) = 0;
            virtual std::auto_ptr<Property> CreateProperty(const PropertyName& name, std::auto_ptr<Unit> unit) = 0;

            // A text pointer would silently make a bool unit.
            std::auto_ptr<Unit> CreateValue(const Common::WChar* value) = delete;
            // Deleted overloads still take part in overload resolution, so "abc" matches here and
            // fails to compile.
            std::auto_ptr<Unit> CreateValue(const char* value) = delete;
        };
    }
}
