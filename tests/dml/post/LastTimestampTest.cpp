#include "dml/post/LastTimestamp.h"

#include "dml/post/DataGatewaySamples.h"
#include "dml/store/QueryOptions.h"
#include "por/ModuleError.h"
#include "por/ops/UnitEquality.h"
#include "support/ErrorCode.h"
#include "support/ScriptedPostOffice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
    using namespace GatewaySamples;

    UnitPtr Stamped(std::uint32_t id, long long stamp)
    {
        return Comp(Prop("ID", Key(id)), Prop("score", Val(std::int32_t(1))), Prop("DmlTimeStamp", Val(stamp)));
    }

    TEST(LastTimestampTest, EmptyStoreGivesZero)
    {
        PostOfficeSetup setup;
        EXPECT_EQ(0, Dml::ReadLastTimestamp(setup.office, Factory()));
    }

    TEST(LastTimestampTest, HighestStampWhateverTheOrderOfStoring)
    {
        std::vector<long long> stamps = {7, 41, 3, 40, 12};
        std::sort(stamps.begin(), stamps.end());
        do
        {
            PostOfficeSetup setup;
            TransactionPtr transaction = setup.memory.Begin();
            std::uint32_t id = 0;
            for (const long long stamp : stamps)
                ASSERT_TRUE(CreateIn(*transaction, *Stamped(++id, stamp)).IsEmpty());
            ASSERT_TRUE(Done([&](Async::ActionHandler& h) { return transaction->Commit(h); }).IsEmpty());
            EXPECT_EQ(41, Dml::ReadLastTimestamp(setup.office, Factory()));
        } while (std::next_permutation(stamps.begin(), stamps.end()));
    }

    TEST(LastTimestampTest, StampsGivenOnRegistrationAreFound)
    {
        PostOfficeSetup setup(Dml::IncrementalTimestamp::Create(38));
        for (std::uint32_t id = 1; id <= 3; ++id)
            ASSERT_TRUE(setup.Register(id, 5).IsEmpty());
        EXPECT_EQ(41, Dml::ReadLastTimestamp(setup.office, Factory()));
    }

    TEST(LastTimestampTest, AsksForOneObjectSortedByStampDescending)
    {
        TestSupport::ScriptedPostOffice office;
        EXPECT_EQ(0, Dml::ReadLastTimestamp(office, Factory()));
        const std::vector<TestSupport::RecordedRequest> requests = office.GetRequests();
        ASSERT_EQ(1U, requests.size());
        EXPECT_FALSE(requests[0].subscribe);
        EXPECT_TRUE(Por::Util::UnitsEqual(*Comp(), *requests[0].selection));
        ASSERT_TRUE(requests[0].options);
        EXPECT_EQ(1U,
            Por::Util::GetUnitValue<std::uint32_t>(
                Por::Util::GetProperty(*requests[0].options, "LimitOptions").GetUnit()));
        const std::vector<Por::Util::SortKey> keys = Dml::Query::ParseSortingOptions(*requests[0].options);
        ASSERT_EQ(1U, keys.size());
        EXPECT_TRUE(keys[0].descending);
        EXPECT_NE(Common::WString::npos, keys[0].path.find(u"DmlTimeStamp"));
        // Signed 64-bit.
        EXPECT_EQ(9U, keys[0].kind);
    }

    TEST(LastTimestampTest, ReportFailureAndAStampOfAnotherKindAreThrown)
    {
        TestSupport::ScriptedPostOffice failing;
        failing.Queue(TestSupport::ScriptedResponse({}, Common::Error(0x51, 0xFC001B, "failed")));
        EXPECT_EQ(0xFC001BU, TestSupport::CodeOf([&] { Dml::ReadLastTimestamp(failing, Factory()); }));

        // Another kind, and no stamp at all, are the same type mismatch.
        const struct
        {
            const char* name;
            UnitPtr object;
            const char16_t* actual;
        } mismatches[] = {
            {"unsigned 32-bit", Comp(Prop("DmlTimeStamp", Val(41U))), u"dword"},
            {"no stamp", Comp(Prop("ID", Key(1))), u"17"},
        };
        for (const auto& c : mismatches)
        {
            SCOPED_TRACE(c.name);
            TestSupport::ScriptedPostOffice office;
            office.Queue(TestSupport::ScriptedResponse({Share(Por::Util::CopyUnit(*c.object, Factory()))}));
            try
            {
                Dml::ReadLastTimestamp(office, Factory());
                ADD_FAILURE() << "nothing thrown";
            }
            catch (const Por::ModuleError& error)
            {
                EXPECT_THAT(error,
                    TestSupport::ErrorIs(0xFA000AU, TestSupport::LineTagIs(0x40B7F506922567F4ULL),
                        TestSupport::MessageIs(Common::WString(u"POR: There is a mismatch in object internal "
                                                               u"structure. Expected object type is 'sqword', "
                                                               u"actual object type is '") +
                            c.actual + u"'.")));
            }
        }
    }
}
