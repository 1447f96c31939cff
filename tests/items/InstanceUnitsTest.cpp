#include "items/BrowsingSession.h"
#include "items/InstanceUnits.h"

#include "common/MessageCatalogue.h"
#include "items/ItemSamples.h"
#include "items/human/ResolutionTraits.h"
#include "support/ErrorCode.h"

#include <gtest/gtest.h>

using namespace ItemSamples;
using namespace Samples;
using namespace Qarn::Zel;

namespace
{
    const std::string kInstanceText = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

    TEST(InstanceUnitsTest, AnInstanceReferenceIsAForeignKeyGuidAndAType)
    {
        const Common::Guid id = GuidOf(kInstanceText);
        EXPECT_TRUE(InstanceReference(id, 4, false).AlternativeNames.empty());
        const InstanceReference named(id, 4, true);
        EXPECT_EQ(named.AlternativeNames, std::vector<Common::WString>({Common::WidenString(kInstanceText)}));

        UnitPtr data = Comp(Prop("Kept", Str(u"k")));
        AddInstanceReference(*data, named, Factory());
        EXPECT_EQ(Printed(*data),
            " Root (Composite)\n"
            "   AlternativeNames (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "     0 (Common::String) = 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\n"
            "   InstanceID (Common::Guid) = 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\n"
            "     [ForeignKey (NIL)]\n"
            "     [Instance (NIL)]\n"
            "   InstanceType (m) = 4\n"
            "   Kept (Common::String) = k\n");

        UnitPtr unnamed = Comp();
        AddInstanceReference(*unnamed, InstanceReference(id, 7, false), Factory());
        EXPECT_EQ(PropertyNames(*unnamed), std::vector<std::string>({"InstanceID", "InstanceType"}));
    }

    TEST(InstanceUnitsTest, TheLastBackupCarriesTheReferenceDateAndStatus)
    {
        InstanceManagement::Instance instance;
        instance.ID = GuidOf(kInstanceText);
        instance.Type = 4;
        instance.LastBackup = -9000000000LL;
        instance.BackupStatus = 4000000000U;
        UnitPtr data = Comp();
        AddLastBackupAttribute(*data, instance, Factory());
        EXPECT_EQ(Printed(*data),
            " Root (Composite)\n"
            "   InstanceID (Common::Guid) = 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\n"
            "     [ForeignKey (NIL)]\n"
            "     [Instance (NIL)]\n"
            "   InstanceType (m) = 4\n"
            "   LastBackup (Composite)\n"
            "     Date (x) = -9000000000\n"
            "     Status (m) = 4000000000\n");
    }

    TEST(InstanceUnitsTest, InstanceTypeTraitsReadBackAsResolutionTraits)
    {
        UnitPtr extensions = Comp();
        AddInstanceTypeTraits(*extensions,
            InstanceTypeInfo("vok::vm::machine", u"vm", std::vector<std::string>({"pvk::vms", "pvk::disks"})),
            Factory());
        EXPECT_EQ(
            PropertyNames(*extensions), std::vector<std::string>({"AlternativeNames", "IsInstanceIn", "ResolveRoots"}));
        EXPECT_EQ(Printed(Por::Util::GetProperty(*extensions, "IsInstanceIn").GetUnit()),
            " Root (Array)\n"
            "   0 (Common::String) = pvk::vms\n"
            "   1 (Common::String) = pvk::disks\n");
        const ItemType type("vok::vm::machine", false, std::auto_ptr<Por::View::Unit>(extensions.release()));
        EXPECT_EQ(Qarn::Human::ReadResolveRoots(type), std::vector<std::string>({"vok::vm::machine"}));
        EXPECT_EQ(Qarn::Human::ReadTypeAlternativeNames(type), std::vector<Common::WString>({u"vm"}));
    }

    TEST(BrowsingSessionTest, ReadsTheSessionOrTheDefault)
    {
        const Common::Guid defaultSession = GuidOf("2CC56806-1066-4BD7-8B73-8D82ED2B971D");
        const Common::Guid given = GuidOf(kInstanceText);
        const Common::Guid before = GuidOf("FFFFFFFF-0000-0000-0000-000000000000");

        UnitPtr written = Comp(Prop("BrowsingSession", Str(u"replaced")));
        WriteBrowsingSession(*written, given, Factory());

        struct Case
        {
            const char* name;
            SharedUnit parameters;
            bool fails;
            Common::Guid session;
        };
        const std::vector<Case> cases = {
            {"no parameters", SharedUnit(), false, defaultSession},
            {"no property", Share(Comp(Prop("Other", Val(1U)))), false, defaultSession},
            {"a GUID", Share(written), false, given},
            {"a string", Share(Comp(Prop("BrowsingSession", Str(Common::WidenString(kInstanceText))))), true, before},
            {"not a composite", Share(Arr()), true, before},
        };
        for (const Case& row : cases)
        {
            SCOPED_TRACE(row.name);
            Common::Guid session = before;
            const Common::Error error = ReadBrowsingSession(row.parameters, session);
            EXPECT_EQ(session, row.session);
            if (!row.fails)
            {
                EXPECT_TRUE(error.IsEmpty());
                continue;
            }
            EXPECT_EQ(error.GetCode(), kInvalidBrowsingSessionCode);
            EXPECT_EQ(error.GetLineTag(), 0xE892DED34DCE79A5ULL);
            EXPECT_EQ(error.GetMessage(), Common::GetMessageString(Common::Msg::InvalidDmlViewSpecification));
            EXPECT_EQ(error.GetSubError().GetCode(), 0xFA000AU);
        }
    }
}
