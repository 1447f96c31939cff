/*
 * Writes the identity of a managed instance, its last backup and the instance traits of an item
 * type into units supplied by the caller. Children are built from the inside out: a new unit is
 * held in an auto_ptr, gets its traits or nested values, and is then handed to its parent. The
 * backup writer starts with the reference writer, so both give the same two identity properties.
 */
#include "items/InstanceUnits.h"

#include "common/Text.h"
#include "items/human/ResolutionTraits.h"
#include "por/ArrayAccess.h"
#include "por/UnitUtilities.h"

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const Por::PropertyName kInstanceID("InstanceID");
            const Por::PropertyName kInstanceType("InstanceType");
            const Por::PropertyName kForeignKey("ForeignKey");
            const Por::PropertyName kInstance("Instance");
            const Por::PropertyName kLastBackup("LastBackup");
            const Por::PropertyName kDate("Date");
            const Por::PropertyName kStatus("Status");
            const Por::PropertyName kIsInstanceIn("IsInstanceIn");

            // The by-value parameter accepts a named pointer as well as the temporary that a
            // CreateValue call returns. A named pointer passed in is null afterwards.
            void Add(Por::Construction::Unit& target, const Por::PropertyName& name,
                std::auto_ptr<Por::Construction::Unit> value, Por::Construction::UnitFactory& factory)
            {
                Por::Util::AddProperty(target, name, value, factory);
            }
        }

        InstanceReference::InstanceReference(
            const Common::Guid& instanceID, std::uint32_t instanceType, bool addIdAsName)
            : InstanceID(instanceID), InstanceType(instanceType)
        {
            // Without the flag the list stays empty, and AddInstanceReference then writes no
            // alternative names.
            if (addIdAsName)
                AlternativeNames.push_back(Common::GuidToWideString(instanceID));
        }

        InstanceTypeInfo::InstanceTypeInfo(const std::string& resolveRoot, const Common::WString& alternativeTypeName,
            const std::vector<std::string>& instanceOf)
            : ResolveRoot(resolveRoot), AlternativeTypeName(alternativeTypeName), InstanceOf(instanceOf)
        {
        }

        void AddInstanceReference(Por::Construction::Unit& target, const InstanceReference& reference,
            Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> id = factory.CreateValue(reference.InstanceID);
            // Both traits must go on before Add, because the call takes the unit and leaves id
            // null.
            Por::Util::AddNilTrait(*id, kForeignKey, factory);
            Por::Util::AddNilTrait(*id, kInstance, factory);
            Add(target, kInstanceID, id, factory);
            Add(target, kInstanceType, factory.CreateValue(reference.InstanceType), factory);
            if (!reference.AlternativeNames.empty())
                Human::SetItemAlternativeNames(target, reference.AlternativeNames, factory);
        }

        void AddLastBackupAttribute(Por::Construction::Unit& target, const InstanceManagement::Instance& instance,
            Por::Construction::UnitFactory& factory)
        {
            // The false flag keeps the name list empty, so alternative names already on the target
            // are not touched from here.
            AddInstanceReference(target, InstanceReference(instance.ID, instance.Type, false), factory);
            std::auto_ptr<Por::Construction::Unit> lastBackup = factory.CreateComposite();
            // The cast fixes which CreateValue overload is taken, whatever the field's own type
            // is.
            Add(*lastBackup, kDate, factory.CreateValue(static_cast<long long>(instance.LastBackup)), factory);
            Add(*lastBackup, kStatus, factory.CreateValue(instance.BackupStatus), factory);
            Add(target, kLastBackup, lastBackup, factory);
        }

        void AddInstanceTypeTraits(
            Por::Construction::Unit& extensions, const InstanceTypeInfo& info, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> instanceOf = factory.CreateArray();
            // This refers into the unit that instanceOf owns, so it is filled before that unit is
            // handed over. An empty InstanceOf still adds the property, with an empty array.
            Por::Construction::ArrayValue& elements = Por::GetArrayValue(*instanceOf);
            for (const std::string& type : info.InstanceOf)
                elements.PushBack(factory.CreateValue(Common::WidenString(type)));
            Add(extensions, kIsInstanceIn, instanceOf, factory);
            // Both calls run unconditionally, unlike the one for names in AddInstanceReference: an
            // empty root or name is passed on as it is.
            Human::SetResolveRoots(extensions, Human::StringList(1, info.ResolveRoot), factory);
            Human::SetTypeAlternativeNames(extensions, Human::WideStringList(1, info.AlternativeTypeName), factory);
        }
    }
}
