#pragma once

#include "items/Item.h"
#include "items/ItemKey.h"
#include "items/ItemType.h"
#include "items/human/MatchByDisplayNameFlag.h"
#include "por/PropertyName.h"
#include "por/UnitFactory.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The properties of item types' Extensions and of items' data units that
// steer path resolving. Writers add to a composite under construction;
// readers never report an error: an absent unit or trait, a value of another
// kind or an unreadable list element give the empty list or the default.
namespace Qarn
{
    namespace Human
    {
        namespace Traits
        {
            extern const Por::PropertyName ItemAlternativeNames;
            extern const Por::PropertyName TypeAlternativeNames;
            extern const Por::PropertyName CaseSensitiveResolveFlag;
            extern const Por::PropertyName HumanRouteType;
            extern const Por::PropertyName HumanPathRefs;
            extern const Por::PropertyName ResolveRoots;
            extern const Por::PropertyName FixedResolveRoots;
            extern const Por::PropertyName ResolveShadowLayer;
            extern const Por::PropertyName ResolveExpert;
            // The misspelling is part of the stored data.
            extern const Por::PropertyName HumanResponsibilityLayer;
            extern const Por::PropertyName HumanProtocols;
            extern const Por::PropertyName HumanMatchByDisplayName;
            extern const Por::PropertyName HumanDescriptionViaRoot;
            extern const Por::PropertyName FixedHumanRoot;
        }

        typedef std::vector<Common::WString> WideStringList;
        typedef std::vector<std::string> StringList;

        // Lists of 8-bit texts are stored as serialized vectors of their
        // bytes widened; lists of keys as ItemKeysToUnit makes them.
        std::auto_ptr<Por::Construction::Unit> SerializeStringList(
            const StringList& list, Por::Construction::UnitFactory& factory);
        void WriteStringList(Por::Construction::Unit& target, const Por::PropertyName& name, const StringList& list,
            Por::Construction::UnitFactory& factory);
        void WriteWideStringList(Por::Construction::Unit& target, const Por::PropertyName& name,
            const WideStringList& list, Por::Construction::UnitFactory& factory);

        void SetItemAlternativeNames(
            Por::Construction::Unit& target, const WideStringList& names, Por::Construction::UnitFactory& factory);
        void SetTypeAlternativeNames(
            Por::Construction::Unit& target, const WideStringList& names, Por::Construction::UnitFactory& factory);
        void SetHumanProtocols(
            Por::Construction::Unit& target, const WideStringList& protocols, Por::Construction::UnitFactory& factory);
        void SetResolveRoots(
            Por::Construction::Unit& target, const StringList& types, Por::Construction::UnitFactory& factory);
        void SetResolveShadowLayer(
            Por::Construction::Unit& target, const StringList& types, Por::Construction::UnitFactory& factory);
        void SetHumanResponsibilityLayer(
            Por::Construction::Unit& target, const StringList& types, Por::Construction::UnitFactory& factory);
        void SetFixedResolveRoots(Por::Construction::Unit& target, const std::vector<Zel::ItemKey>& roots,
            Por::Construction::UnitFactory& factory);
        void SetHumanRouteType(
            Por::Construction::Unit& target, std::int32_t routeType, Por::Construction::UnitFactory& factory);
        void SetResolveExpert(Por::Construction::Unit& target, bool value, Por::Construction::UnitFactory& factory);

        // One bad element empties the whole list. An 8-bit text ends before
        // the first unit whose low byte is 0.
        StringList ReadStringList(const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name);
        WideStringList ReadWideStringList(
            const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name);
        std::vector<Zel::ItemKey> ReadItemKeyList(
            const boost::shared_ptr<const Por::View::Unit>& unit, const Por::PropertyName& name);

        // The scalar readers look at the kind and give the default for any
        // other; a unit that is not a composite throws the type mismatch.
        WideStringList ReadItemAlternativeNames(const Zel::Item& item);
        // Present only when the data holds the flag as a bool.
        boost::optional<bool> ReadCaseSensitiveResolveFlag(const Zel::Item& item);
        // Negative hides the item from path resolving; 0 unless the data holds
        // a signed 32-bit value.
        std::int32_t ReadHumanRouteType(const Zel::Item& item);

        WideStringList ReadTypeAlternativeNames(const Zel::ItemType& type);
        WideStringList ReadHumanPathRefs(const Zel::ItemType& type);
        StringList ReadResolveRoots(const Zel::ItemType& type);
        StringList ReadResolveShadowLayer(const Zel::ItemType& type);
        std::vector<Zel::ItemKey> ReadFixedResolveRoots(const Zel::ItemType& type);
        bool ReadHumanMatchByDisplayName(const boost::shared_ptr<const Por::View::Unit>& extensions, bool defaultValue);

        // One item type's traits as a resolve request uses them.
        class TypeResolveSettings
        {
        public:
            TypeResolveSettings();

            void Reset();
            void Load(const Zel::ItemType& type);
            // Whole IDs only.
            bool IsShadowLayerType(const std::string& typeID) const;

            const std::vector<Zel::ItemKey>& FixedResolveRoots() const { return m_fixedResolveRoots; }
            const StringList& ResolveRoots() const { return m_resolveRoots; }
            const StringList& ResolveShadowLayer() const { return m_resolveShadowLayer; }
            const MatchByDisplayNameFlag& HumanMatchByDisplayName() const { return m_humanMatchByDisplayName; }
            const WideStringList& HumanPathRefs() const { return m_humanPathRefs; }

        private:
            std::vector<Zel::ItemKey> m_fixedResolveRoots;
            StringList m_resolveRoots;
            StringList m_resolveShadowLayer;
            MatchByDisplayNameFlag m_humanMatchByDisplayName;
            WideStringList m_humanPathRefs;
        };

        // What an expert factory states about the type it resolves.
        struct ResolutionTypeDescription
        {
            ResolutionTypeDescription(const std::string& typeId, const Common::WString& protocol);

            std::string TypeId;
            // The type's only type alternative name.
            Common::WString Protocol;
            std::vector<Zel::ItemKey> FixedResolveRoots;
            StringList ResolveRoots;
            StringList ResponsibilityLayer;
            StringList ResolveShadowLayer;
            WideStringList HumanProtocols;
        };

        struct ExpertTypeInfo
        {
            boost::shared_ptr<const Zel::ItemType> Type;
            Common::WString Protocol;
        };

        // A type without parents whose Extensions hold "ResolveExpert" = true,
        // "Proxiable" = false, the protocol as type alternative name and each
        // list of the description that is not empty.
        ExpertTypeInfo MakeExpertTypeInfo(
            const ResolutionTypeDescription& description, Por::Construction::UnitFactory& factory);
    }
}
