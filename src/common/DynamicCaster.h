#pragma once

#include <map>
#include <string>
#include <typeinfo>

namespace Common
{
    // Cast of any host object to an interface by the run-time type name of the
    // interface's pointer type, e.g. typeid(Qarn::Pvk::ProtectionAddon*).name().
    class DynamicCaster
    {
    public:
        virtual ~DynamicCaster() {}
        virtual void* Cast(const char* pointerTypeName) = 0;
    };

    class DynamicCasterImpl : public virtual DynamicCaster
    {
    public:
        void* Cast(const char* pointerTypeName) override;

    protected:
        // Registers `object` as the sub-object answering `typeid(I*).name()`.
        template <class I>
        void RegisterInterface(I* object)
        {
            const char* name = typeid(I*).name();
            if (object && name)
                m_casterMap[name] = static_cast<void*>(object);
        }

    private:
        std::map<std::string, void*> m_casterMap;
    };

    template <class I>
    I* CastTo(DynamicCaster& caster)
    {
        return static_cast<I*>(caster.Cast(typeid(I*).name()));
    }
}
