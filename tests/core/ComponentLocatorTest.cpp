#include "core/ComponentLocator.h"

#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "por/InMemoryUnitFactory.h"
#include "standins/HostContext.h"
#include "standins/UnitFactoryProvider.h"
#include "support/AllocationFailure.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
    using ComponentManagement::ComponentLocator;
    using TestSupport::ErrorIs;
    using TestSupport::HasNoCause;
    using TestSupport::LineTagIs;
    using TestSupport::MessageIs;

    const char kPostOfficeCastName[] = "PN3Dml10PostOfficeE";

    Host::Component& AddPlainComponent(Host::HostContext& host, std::uint32_t id)
    {
        return host.Add(id, std::make_unique<Host::Component>());
    }

    TEST(ComponentNameTest, KnowsTheTenComponentsOnly)
    {
        const struct
        {
            std::uint32_t id;
            const char* name;
        } cases[] = {
            {0, ""},
            {129, ""},
            {143, ""},
            {144, "TaskManagement::TaskManager"},
            {272, "Dml::PostOffice"},
            {298, "Por::UnitFactoryProvider"},
            {304, "Tol::MesssageProcessor"},
            {344, "Core::Sessions::SessionManager"},
            {345, ""},
            {0xFFFFFFFFU, ""},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ComponentManagement::GetComponentName(c.id), c.name) << c.id;
    }

    TEST(ComponentErrorTest, MissingComponentNamesItOrGivesItsId)
    {
        EXPECT_THAT(ComponentManagement::MakeComponentMissingError(273),
            ErrorIs(0xAC0002, LineTagIs(0x09B831D6CA0AB084ULL), MessageIs(u"'\"Dml::ObjectRegistry\" не найден."),
                HasNoCause()));
        EXPECT_THAT(ComponentManagement::MakeComponentMissingError(129),
            ErrorIs(0xAC0002, LineTagIs(0x09B831D6CA0AB085ULL),
                MessageIs(u"Не найден компонент с идентификатором \"129\"."), HasNoCause()));
    }

    TEST(ComponentErrorTest, MissingInterfaceNamesComponentOrGivesItsId)
    {
        EXPECT_THAT(ComponentManagement::MakeInterfaceMissingError(149, "N14DiskManagement11DiskManagerE"),
            ErrorIs(0x17E0019, LineTagIs(0x09B831D6CA0AB08DULL),
                MessageIs(u"Invalid cast of component with ID '149' to interface 'N14DiskManagement11DiskManagerE'."),
                HasNoCause()));
        EXPECT_THAT(ComponentManagement::MakeInterfaceMissingError(272, "N3Dml10PostOfficeE"),
            ErrorIs(0x17E0019, LineTagIs(0x09B831D6CA0AB08CULL),
                MessageIs(u"Invalid cast of component 'Dml::PostOffice' to interface 'N3Dml10PostOfficeE'."),
                HasNoCause()));
    }

    TEST(ComponentErrorTest, OutOfMemoryGivesTheOutOfMemoryRecordInsteadOfThrowing)
    {
        Common::Error missing;
        Common::Error noInterface;
        const std::string interfaceName = "N14DiskManagement11DiskManagerE";
        {
            TestSupport::AllocationFailureInjector failing;
            missing = ComponentManagement::MakeComponentMissingError(273);
            noInterface = ComponentManagement::MakeInterfaceMissingError(149, interfaceName);
        }
        EXPECT_EQ(missing.GetCode(), Common::kOutOfMemoryCode);
        EXPECT_EQ(noInterface.GetCode(), Common::kOutOfMemoryCode);
    }

    TEST(ComponentErrorTest, FormatComponentMessageReplacesEveryPlaceholder)
    {
        EXPECT_EQ(ComponentManagement::FormatComponentMessage(u"{0}/{1}/{0}/{2}", 0, "\xE9x"), u"0/\u00E9x/0/{2}");
    }

    TEST(ComponentLocatorTest, HasComponentDoesNotCast)
    {
        Host::HostContext host;
        AddPlainComponent(host, 149);
        const ComponentLocator locator(&host);
        EXPECT_TRUE(locator.HasComponent(149));
        EXPECT_FALSE(locator.HasComponent(129));
        EXPECT_FALSE(ComponentLocator(nullptr).HasComponent(149));
    }

    TEST(ComponentLocatorTest, PostOfficeIsTheCastComponent)
    {
        Host::HostContext host;
        int postOffice = 0;
        AddPlainComponent(host, 272).Offer(kPostOfficeCastName, &postOffice);
        EXPECT_EQ(static_cast<void*>(ComponentLocator(&host).GetPostOffice()), &postOffice);
    }

    TEST(ComponentLocatorTest, MissingPostOfficeThrows)
    {
        Host::HostContext withoutComponent;
        Host::HostContext withoutInterface;
        int other = 0;
        AddPlainComponent(withoutInterface, 272).Offer("PN3Dml14ObjectRegistryE", &other);
        for (Host::HostContext* host : {&withoutComponent, &withoutInterface})
        {
            try
            {
                ComponentLocator(host).GetPostOffice();
                ADD_FAILURE() << "no error";
            }
            catch (const Common::Error& error)
            {
                EXPECT_THAT(error,
                    ErrorIs(0x17E000B, LineTagIs(0x3FC3EDCF640CE4A5ULL),
                        MessageIs(u"Отсутствует слой управления данными."), HasNoCause()));
                EXPECT_EQ(error.GetRecord()->ResolveText(error.GetRecord()->message),
                    Common::GetMessageText(Common::Msg::DataManagementLayerMissing));
            }
        }
    }

    struct Disks
    {
        virtual ~Disks() {}
    };

    TEST(ComponentLocatorTest, InterfaceLookupTellsMissingComponentFromMissingInterface)
    {
        Host::HostContext host;
        Disks disks;
        AddPlainComponent(host, 149).Offer(&disks);
        AddPlainComponent(host, 129);
        const ComponentLocator locator(&host);
        EXPECT_EQ(&ComponentManagement::GetComponentInterface<Disks>(locator, 149), &disks);
        try
        {
            ComponentManagement::GetComponentInterface<Disks>(locator, 129);
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.GetCode(), 0x17E0019U);
            EXPECT_NE(error.GetMessage().find(Common::WidenString(typeid(Disks).name())), Common::WString::npos);
        }
        try
        {
            ComponentManagement::GetComponentInterface<Disks>(locator, 132);
            ADD_FAILURE() << "no error";
        }
        catch (const Common::Error& error)
        {
            EXPECT_EQ(error.GetCode(), 0xAC0002U);
        }
    }

    TEST(ComponentLocatorTest, UnitFactoryComesFromTheHostWhenOffered)
    {
        const std::unique_ptr<Por::Construction::UnitFactory> hostFactory(
            Por::Construction::InMemoryUnitFactory::Create().release());
        Host::HostContext host;
        host.Add(298, std::make_unique<Host::UnitFactoryProvider>(*hostFactory));
        EXPECT_EQ(&ComponentLocator(&host).GetUnitFactory(), hostFactory.get());
    }

    TEST(ComponentLocatorTest, DefaultUnitFactoryIsOneObjectOfItsOwn)
    {
        Host::HostContext empty;
        Host::HostContext withoutInterface;
        AddPlainComponent(withoutInterface, 298);
        Por::Construction::UnitFactory& fallback = ComponentLocator(&empty).GetUnitFactory();
        EXPECT_EQ(&ComponentLocator(&withoutInterface).GetUnitFactory(), &fallback);
        EXPECT_EQ(&ComponentLocator(nullptr).GetUnitFactory(), &fallback);
        EXPECT_NE(&Por::Construction::GetDefaultUnitFactory(), &fallback);
        EXPECT_TRUE(fallback.CreateNil().get() != nullptr);
    }
}
