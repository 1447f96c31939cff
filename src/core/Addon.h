#pragma once

#include "common/DynamicCaster.h"

#include <cstdint>
#include <string>

namespace Core
{
    class AddonLoaderProvider;

    struct AddonParameters
    {
        // Initialize stores this bare pointer without taking ownership.
        AddonLoaderProvider* loaderProvider;
        std::int32_t traceLevel;
    };

    class Addon : public virtual Common::DynamicCaster
    {
    public:
        ~Addon() override {}
        virtual std::string GetName() const = 0;
        // Every add-on of this module answers 1.
        virtual std::uint32_t GetAddonNumber() const = 0;
        virtual void Initialize(const AddonParameters& parameters) = 0;
    };

    class AddonImpl : public Addon, public Common::DynamicCasterImpl
    {
    public:
        void* Cast(const char* pointerTypeName) override;
        void Initialize(const AddonParameters& parameters) override;
    };

    namespace Detail
    {
        struct EmptyBase
        {
        };

        template <class I, class B>
        struct MakeAddOnImplBase
        {
            class Type : public AddonImpl, public virtual I
            {
            };
        };
    }

    template <class I, class B = Detail::EmptyBase>
    class AddOnImplBase : public Detail::MakeAddOnImplBase<I, B>::Type
    {
    public:
        explicit AddOnImplBase(const std::string& name = "UnnamedAddon", std::uint32_t number = 1)
            : m_name(name), m_number(number)
        {
            // A cross cast at run time: `I` is a sibling of the caster part.
            I* object = dynamic_cast<I*>(static_cast<Common::DynamicCasterImpl*>(this));
            if (object)
                this->RegisterInterface(object);
        }

        std::string GetName() const override { return m_name; }
        std::uint32_t GetAddonNumber() const override { return m_number; }

    private:
        std::string m_name;
        std::uint32_t m_number;
    };
}
