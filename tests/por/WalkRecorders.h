#pragma once

// Records walk events as short texts ("Begin", "Property a", "u32 1" ...),
// so tests compare whole event streams with one table.

#include "common/Text.h"
#include "por/UnitBuilder.h"
#include "por/UnitWalker.h"

#include <string>
#include <vector>

namespace Recorders
{
    typedef std::vector<std::string> Events;

    inline std::string Narrow(const Common::WString& text)
    {
        std::string out;
        for (Common::WChar unit : text)
            out += static_cast<char>(unit);
        return out;
    }

    // Plain member functions; the walker is a UnitWalkerRefAdaptor over it.
    class WalkRecorder
    {
    public:
        void BeginUnit() { events.push_back("Begin"); }
        void EndUnit() { events.push_back("End"); }
        void Property(const Por::PropertyName& name) { events.push_back(std::string("Property ") + name.GetText()); }
        void Trait(const Por::PropertyName& name) { events.push_back(std::string("Trait ") + name.GetText()); }
        void Nil() { events.push_back("Nil"); }
        void Value(bool value) { events.push_back(value ? "bool true" : "bool false"); }
        void Value(unsigned char value) { Number("u8", value); }
        void Value(signed char value) { Number("s8", value); }
        void Value(unsigned short value) { Number("u16", value); }
        void Value(short value) { Number("s16", value); }
        void Value(std::uint32_t value) { Number("u32", value); }
        void Value(std::int32_t value) { Number("s32", value); }
        void Value(unsigned long long value) { Number("u64", value); }
        void Value(long long value) { Number("s64", value); }
        void Value(double value) { events.push_back("double " + std::to_string(value)); }
        void Value(const Por::ByteVector& value) { Number("bytes of size", value.size()); }
        void Value(const Por::Guid& value) { events.push_back("guid " + Common::GuidToString(value)); }
        void Value(const Common::WString& value) { events.push_back("string " + Narrow(value)); }
        void Value(const Common::Error& value) { Number("error", value.GetCode()); }
        void Array() { events.push_back("Array"); }
        void Composite() { events.push_back("Composite"); }

        Events events;

    private:
        template <class T>
        void Number(const char* kind, T value)
        {
            events.push_back(std::string(kind) + " " + std::to_string(value));
        }
    };

    inline Events Walk(const Por::View::Unit& unit)
    {
        WalkRecorder recorder;
        Por::Util::Detail::UnitWalkerRefAdaptor<WalkRecorder> walker(recorder);
        Por::Util::WalkValueFirstGuide guide;
        Por::Util::WalkHierarchy(unit, guide, walker);
        return recorder.events;
    }
}

namespace Recorders
{
    // Records builder events in the same texts; Result gives nothing.
    class BuilderRecorder : public Por::Util::UnitBuilder
    {
    public:
        void Nil() override { m_walk.Nil(); }
        void Value(bool value) override { m_walk.Value(value); }
        void Value(unsigned char value) override { m_walk.Value(value); }
        void Value(signed char value) override { m_walk.Value(value); }
        void Value(unsigned short value) override { m_walk.Value(value); }
        void Value(short value) override { m_walk.Value(value); }
        void Value(std::uint32_t value) override { m_walk.Value(value); }
        void Value(std::int32_t value) override { m_walk.Value(value); }
        void Value(unsigned long long value) override { m_walk.Value(value); }
        void Value(long long value) override { m_walk.Value(value); }
        void Value(double value) override { m_walk.Value(value); }
        void Value(const Por::ByteVector& value) override { m_walk.Value(value); }
        void Value(const Por::Guid& value) override { m_walk.Value(value); }
        void Value(const Common::WString& value) override { m_walk.Value(value); }
        void Value(const Common::Error& value) override { m_walk.Value(value); }
        void Array() override { m_walk.Array(); }
        void Composite() override { m_walk.Composite(); }
        void Property(const Por::PropertyName& name) override { m_walk.Property(name); }
        void Trait(const Por::PropertyName& name) override { m_walk.Trait(name); }
        void End() override { m_walk.EndUnit(); }
        std::auto_ptr<Por::Construction::Unit> Result() override { return std::auto_ptr<Por::Construction::Unit>(); }

        const Events& GetEvents() const { return m_walk.events; }

    private:
        WalkRecorder m_walk;
    };
}
