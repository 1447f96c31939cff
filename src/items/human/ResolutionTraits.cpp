#include "items/human/ResolutionTraits.h"

#include "common/Error.h"
#include "items/ItemQueryPatterns.h"
#include "items/ItemUnits.h"
#include "por/ArrayAccess.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"
#include "serialization/StringVectorUnit.h"

#include <algorithm>

namespace Qarn
{
    namespace Human
    {
        namespace Traits
        {
            const Por::PropertyName ItemAlternativeNames("AlternativeNames");
            const Por::PropertyName TypeAlternativeNames("AlternativeNames");
            const Por::PropertyName CaseSensitiveResolveFlag("CaseSensitiveResolveFlag");
            const Por::PropertyName HumanRouteType("HumanRouteType");
            const Por::PropertyName HumanPathRefs("HumanPathRefs");
            const Por::PropertyName ResolveRoots("ResolveRoots");
            const Por::PropertyName FixedResolveRoots("FixedResolveRoots");
            const Por::PropertyName ResolveShadowLayer("ResolveShadowLayer");
            const Por::PropertyName ResolveExpert("ResolveExpert");
            const Por::PropertyName HumanResponsibilityLayer("HumanResponsibiliyLayer");
            const Por::PropertyName HumanProtocols("HumanProtocols");
            const Por::PropertyName HumanMatchByDisplayName("HumanMatchByDisplayName");
            const Por::PropertyName HumanDescriptionViaRoot("HumanDescriptionViaRoot");
            const Por::PropertyName FixedHumanRoot("FixedHumanRoot");
        }

        namespace
        {
            typedef std::auto_ptr<Por::Construction::Unit> OwnedUnit;

            void Add(Por::Construction::Unit& target, const Por::PropertyName& name, OwnedUnit value,
                Por::Construction::UnitFactory& factory)
            {
                Por::Util::AddProperty(target, name, value, factory);
            }

            template <class T>
            class ArrayReaderBase : public Por::ItemProcessor<const Por::View::Unit>
            {
            public:
                std::vector<T>& Elements() { return m_elements; }

            protected:
                std::vector<T> m_elements;
            };

            template <class T>
            class ArrayReader;

            // The low byte of each unit, up to the first whose low byte is 0.
            template <>
            class ArrayReader<std::string> : public ArrayReaderBase<std::string>
            {
            public:
                bool Process(const Por::View::Unit& element) override
                {
                    const Common::WString& text = Por::Util::GetUnitValue<Common::WString>(element);
                    std::string narrowed;
                    narrowed.reserve(text.size());
                    for (const Common::WChar unit : text)
                    {
                        if ((unit & 0xFF) == 0)
                            break;
                        narrowed += static_cast<char>(unit & 0xFF);
                    }
                    m_elements.push_back(narrowed);
                    return false;
                }
            };

            template <>
            class ArrayReader<Common::WString> : public ArrayReaderBase<Common::WString>
            {
            public:
                bool Process(const Por::View::Unit& element) override
                {
                    m_elements.push_back(Por::Util::GetUnitValue<Common::WString>(element));
                    return false;
                }
            };

            template <>
            class ArrayReader<Zel::ItemKey> : public ArrayReaderBase<Zel::ItemKey>
            {
            public:
                bool Process(const Por::View::Unit& element) override
                {
                    m_elements.push_back(Zel::DeserializeItemKey(element));
                    return false;
                }
            };

            template <class T>
            std::vector<T> ReadList(const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name)
            {
                if (!unit)
                    return std::vector<T>();
                try
                {
                    const Por::View::Property* property = Por::Util::FindProperty(*unit, name);
                    if (!property || !Por::Util::IsArray(property->GetUnit()))
                        return std::vector<T>();
                    ArrayReader<T> reader;
                    Por::GetArrayValue(property->GetUnit()).Enumerate(reader);
                    return std::move(reader.Elements());
                }
                catch (const Common::Error&)
                {
                    return std::vector<T>();
                }
            }

            // The scalar's unit when it is of the wanted kind.
            const Por::View::Unit* FindScalar(
                const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name, std::uint32_t kind)
            {
                if (!unit)
                    return nullptr;
                const Por::View::Property* property = Por::Util::FindProperty(*unit, name);
                if (!property || Por::Util::GetValueTypeIndex(property->GetUnit()) != kind)
                    return nullptr;
                return &property->GetUnit();
            }
        }

        std::auto_ptr<Por::Construction::Unit> SerializeStringList(
            const StringList& list, Por::Construction::UnitFactory& factory)
        {
            return Por::Serialization::SerializeStringVector(list, factory);
        }

        void WriteStringList(Por::Construction::Unit& target, const Por::PropertyName& name, const StringList& list,
            Por::Construction::UnitFactory& factory)
        {
            Add(target, name, SerializeStringList(list, factory), factory);
        }

        void WriteWideStringList(Por::Construction::Unit& target, const Por::PropertyName& name,
            const WideStringList& list, Por::Construction::UnitFactory& factory)
        {
            Add(target, name, Por::Serialization::SerializeStringVector(list, factory), factory);
        }

        void SetItemAlternativeNames(
            Por::Construction::Unit& target, const WideStringList& names, Por::Construction::UnitFactory& factory)
        {
            WriteWideStringList(target, Traits::ItemAlternativeNames, names, factory);
        }

        void SetTypeAlternativeNames(
            Por::Construction::Unit& target, const WideStringList& names, Por::Construction::UnitFactory& factory)
        {
            WriteWideStringList(target, Traits::TypeAlternativeNames, names, factory);
        }

        void SetHumanProtocols(
            Por::Construction::Unit& target, const WideStringList& protocols, Por::Construction::UnitFactory& factory)
        {
            WriteWideStringList(target, Traits::HumanProtocols, protocols, factory);
        }

        void SetResolveRoots(
            Por::Construction::Unit& target, const StringList& types, Por::Construction::UnitFactory& factory)
        {
            WriteStringList(target, Traits::ResolveRoots, types, factory);
        }

        void SetResolveShadowLayer(
            Por::Construction::Unit& target, const StringList& types, Por::Construction::UnitFactory& factory)
        {
            WriteStringList(target, Traits::ResolveShadowLayer, types, factory);
        }

        void SetHumanResponsibilityLayer(
            Por::Construction::Unit& target, const StringList& types, Por::Construction::UnitFactory& factory)
        {
            WriteStringList(target, Traits::HumanResponsibilityLayer, types, factory);
        }

        void SetFixedResolveRoots(Por::Construction::Unit& target, const std::vector<Zel::ItemKey>& roots,
            Por::Construction::UnitFactory& factory)
        {
            Add(target, Traits::FixedResolveRoots, Zel::ItemKeysToUnit(roots, factory), factory);
        }

        void SetHumanRouteType(
            Por::Construction::Unit& target, std::int32_t routeType, Por::Construction::UnitFactory& factory)
        {
            Add(target, Traits::HumanRouteType, factory.CreateValue(routeType), factory);
        }

        void SetResolveExpert(Por::Construction::Unit& target, bool value, Por::Construction::UnitFactory& factory)
        {
            Add(target, Traits::ResolveExpert, factory.CreateValue(value), factory);
        }

        StringList ReadStringList(const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name)
        {
            return ReadList<std::string>(unit, name);
        }

        WideStringList ReadWideStringList(
            const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name)
        {
            return ReadList<Common::WString>(unit, name);
        }

        std::vector<Zel::ItemKey> ReadItemKeyList(
            const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name)
        {
            return ReadList<Zel::ItemKey>(unit, name);
        }

        WideStringList ReadItemAlternativeNames(const Zel::Item& item)
        {
            return ReadWideStringList(item.Data(), Traits::ItemAlternativeNames);
        }

        boost::optional<bool> ReadCaseSensitiveResolveFlag(const Zel::Item& item)
        {
            const Por::View::Unit* flag = FindScalar(item.Data(), Traits::CaseSensitiveResolveFlag, Por::Kind::Bool);
            if (!flag)
                return boost::none;
            return Por::Util::GetUnitValue<bool>(*flag);
        }

        std::int32_t ReadHumanRouteType(const Zel::Item& item)
        {
            const Por::View::Unit* value = FindScalar(item.Data(), Traits::HumanRouteType, Por::Kind::Int32);
            return value ? Por::Util::GetUnitValue<std::int32_t>(*value) : 0;
        }

        WideStringList ReadTypeAlternativeNames(const Zel::ItemType& type)
        {
            return ReadWideStringList(type.Extensions(), Traits::TypeAlternativeNames);
        }

        WideStringList ReadHumanPathRefs(const Zel::ItemType& type)
        {
            return ReadWideStringList(type.Extensions(), Traits::HumanPathRefs);
        }

        StringList ReadResolveRoots(const Zel::ItemType& type)
        {
            return ReadStringList(type.Extensions(), Traits::ResolveRoots);
        }

        StringList ReadResolveShadowLayer(const Zel::ItemType& type)
        {
            return ReadStringList(type.Extensions(), Traits::ResolveShadowLayer);
        }

        std::vector<Zel::ItemKey> ReadFixedResolveRoots(const Zel::ItemType& type)
        {
            return ReadItemKeyList(type.Extensions(), Traits::FixedResolveRoots);
        }

        bool ReadHumanMatchByDisplayName(const boost::shared_ptr<const Por::View::Unit>& extensions, bool defaultValue)
        {
            const Por::View::Unit* flag = FindScalar(extensions, Traits::HumanMatchByDisplayName, Por::Kind::Bool);
            return flag ? Por::Util::GetUnitValue<bool>(*flag) : defaultValue;
        }

        void MatchByDisplayNameFlag::Load(const boost::shared_ptr<const Por::View::Unit>& extensions)
        {
            m_value = ReadHumanMatchByDisplayName(extensions, m_value);
        }

        TypeResolveSettings::TypeResolveSettings() {}

        void TypeResolveSettings::Reset()
        {
            m_fixedResolveRoots.clear();
            m_resolveRoots.clear();
            m_resolveShadowLayer.clear();
            m_humanMatchByDisplayName.Reset();
            m_humanPathRefs.clear();
        }

        void TypeResolveSettings::Load(const Zel::ItemType& type)
        {
            Reset();
            m_fixedResolveRoots = ReadFixedResolveRoots(type);
            m_resolveRoots = ReadResolveRoots(type);
            m_resolveShadowLayer = ReadResolveShadowLayer(type);
            m_humanMatchByDisplayName.Load(type.Extensions());
            m_humanPathRefs = ReadHumanPathRefs(type);
        }

        bool TypeResolveSettings::IsShadowLayerType(const std::string& typeID) const
        {
            return std::find(m_resolveShadowLayer.begin(), m_resolveShadowLayer.end(), typeID) !=
                m_resolveShadowLayer.end();
        }

        ResolutionTypeDescription::ResolutionTypeDescription(const std::string& typeId, const Common::WString& protocol)
            : TypeId(typeId), Protocol(protocol)
        {
        }

        ExpertTypeInfo MakeExpertTypeInfo(
            const ResolutionTypeDescription& description, Por::Construction::UnitFactory& factory)
        {
            OwnedUnit extensions = factory.CreateComposite();
            SetResolveExpert(*extensions, true, factory);
            Zel::Query::AddProxiable(*extensions, false, factory);
            SetTypeAlternativeNames(*extensions, WideStringList(1, description.Protocol), factory);
            if (!description.FixedResolveRoots.empty())
                SetFixedResolveRoots(*extensions, description.FixedResolveRoots, factory);
            if (!description.ResolveRoots.empty())
                SetResolveRoots(*extensions, description.ResolveRoots, factory);
            if (!description.ResponsibilityLayer.empty())
                SetHumanResponsibilityLayer(*extensions, description.ResponsibilityLayer, factory);
            if (!description.ResolveShadowLayer.empty())
                SetResolveShadowLayer(*extensions, description.ResolveShadowLayer, factory);
            if (!description.HumanProtocols.empty())
                SetHumanProtocols(*extensions, description.HumanProtocols, factory);

            ExpertTypeInfo info;
            info.Type.reset(
                new Zel::ItemType(description.TypeId, false, std::auto_ptr<Por::View::Unit>(extensions.release())));
            info.Protocol = description.Protocol;
            return info;
        }
    }
}
