/*
 * Builds host and cluster items from sample parameter lists and compares the results: key, names
 * and the attribute unit printed as text. Two helpers fix the remaining arguments, so a test
 * states just its parameters and, for a cluster, its key. Some tests compare the print of the
 * whole unit, which also catches an attribute too many; others take single printed attributes by
 * name from Blocks. The last test checks the number array form on its own.
 */
#include "providers/base/ServerAttributes.h"

#include "AttributeSamples.h"
#include "por/PrintedUnits.h"
#include "por/UnitSamples.h"
#include "providers/base/InventoryConstants.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
    using namespace AttributeSamples;

    const Qarn::Zel::ItemKey kHostKey(u"host-key", Qarn::Pvk::kHostTypeId);

    // The host gets the cluster C1 as its one parent, which the first test reads back from
    // Parents().
    std::auto_ptr<Qarn::Zel::Item> Server(const Parameters& parameters)
    {
        return Qarn::Pvk::MakeServerItem(MakeInstance(parameters, 5), kHostKey,
            {Qarn::Zel::ItemKey(u"C1", Qarn::Pvk::kClusterTypeId)}, Samples::Factory());
    }

    // The caller passes the key, because a cluster writes the key's text out as its ID attribute.
    std::auto_ptr<Qarn::Zel::Item> Cluster(const Parameters& parameters, const Qarn::Zel::ItemKey& key)
    {
        return Qarn::Pvk::MakeClusterItem(
            MakeInstance(parameters, 7), key, {Qarn::Pvk::GetHostsAndClustersGroupKey()}, Samples::Factory());
    }

    TEST(ServerAttributesTest, HostWithoutParameters)
    {
        // With no parameters Name, Vendor and Version are still written, as empty text, and Type
        // falls back to 10. HasAgent is false and AgentIDs is left out altogether. The path dc/vm1
        // comes from the sample instance and so is there even without a Name.
        const std::auto_ptr<Qarn::Zel::Item> item = Server({});
        EXPECT_TRUE(item->Key() == kHostKey);
        ASSERT_EQ(item->Parents().size(), 1U);
        EXPECT_EQ(item->Parents()[0].LocalID, u"C1");
        EXPECT_EQ(item->DisplayedName(), u"dc/vm1");
        EXPECT_EQ(item->PathElement(), u"dc/vm1");
        EXPECT_EQ(Samples::Printed(*item->Data()),
            " Root (Composite)\n"
            "   [ServerAttributes (b) = true]\n"
            "   HasAgent (b) = false\n"
            "   Name (Common::String) = \n"
            "   Templates (Composite)\n"
            "     Virtual Host Name (Common::String) = dc/vm1\n"
            "       [TemplateSource (NIL)]\n"
            "   Type (t) = 10\n"
            "   VSSupportedFirmware (Array)\n"
            "     [IsContainer (Common::String) = vector]\n"
            "   Vendor (Common::String) = \n"
            "   Version (Common::String) = \n");
    }

    TEST(ServerAttributesTest, ParametersGiveTheirAttributes)
    {
        // A parameter name may come more than once; its values then become the entries of one
        // array, in the order given.
        const auto blocks = Blocks(*Server(
            {{u"Name", u"esx1"}, {u"Type", u"vmwesx"}, {u"Vendor", u"V"}, {u"Version", u"7.0"},
                {u"VSSupportedFirmware", u"7"}, {u"VSSupportedFirmware", u"65537"}, {u"VSSupportedFirmware", u"8"},
                {u"VSSupportedFirmware", u""}, {u"AgentID", u"a2"},
                {u"AgentID", u"a1"}})->Data());
        EXPECT_EQ(blocks.at("Name"), "Name (Common::String) = esx1\n");
        EXPECT_EQ(blocks.at("Type"), "Type (t) = 1\n");
        EXPECT_EQ(blocks.at("Vendor"), "Vendor (Common::String) = V\n");
        EXPECT_EQ(blocks.at("Version"), "Version (Common::String) = 7.0\n");
        EXPECT_EQ(blocks.at("HasAgent"), "HasAgent (b) = true\n");
        // The entries are 16 bits wide, so 65537 wraps to 65537 - 65536 = 1. The empty text is not
        // skipped but gives an entry of 0, which keeps the positions in step with the parameters.
        EXPECT_EQ(blocks.at("VSSupportedFirmware"),
            "VSSupportedFirmware (Array)\n"
            "  [IsContainer (Common::String) = vector]\n"
            "  0 (t) = 7\n"
            "  1 (t) = 1\n"
            "  2 (t) = 8\n"
            "  3 (t) = 0\n");
        // a2 stays before a1: agent IDs are neither sorted nor renumbered.
        EXPECT_EQ(blocks.at("AgentIDs"),
            "AgentIDs (Array)\n"
            "  [IsContainer (Common::String) = vector]\n"
            "  0 (Common::String) = a2\n"
            "  1 (Common::String) = a1\n");
    }

    TEST(ServerAttributesTest, ClusterIsNamedByItsPathAndIdentifiedByItsKey)
    {
        const Qarn::Zel::ItemKey key(MixedEndianText(SampleId()), Qarn::Pvk::kClusterTypeId);
        // Pins the key's spelling first, since the printed unit below repeats it as a literal.
        ASSERT_EQ(key.LocalID, u"01234567-89AB-CDEF-0123-456789ABCDEF");
        // The Name parameter is there to be ignored: unlike a host, a cluster takes its Name
        // attribute from the path.
        const std::auto_ptr<Qarn::Zel::Item> item = Cluster({{u"Name", u"other"}, {u"Type", u"mshyperv"}}, key);
        EXPECT_TRUE(item->Key() == key);
        EXPECT_EQ(item->DisplayedName(), u"dc/vm1");
        EXPECT_EQ(item->PathElement(), u"dc/vm1");
        EXPECT_EQ(Samples::Printed(*item->Data()),
            " Root (Composite)\n"
            "   [ClusterAttributes (b) = true]\n"
            "   HasAgent (b) = false\n"
            "   ID (Common::String) = 01234567-89AB-CDEF-0123-456789ABCDEF\n"
            "   Name (Common::String) = dc/vm1\n"
            "   Type (t) = 5\n");
        const auto blocks = Blocks(*item->Data());
        // Copying 16-bit characters one by one into a std::string works here because the ID holds
        // just hex digits and hyphens.
        EXPECT_EQ(
            blocks.at("ID"), "ID (Common::String) = " + std::string(key.LocalID.begin(), key.LocalID.end()) + "\n");
    }

    TEST(ServerAttributesTest, ClusterAgents)
    {
        const Qarn::Zel::ItemKey key(u"k", Qarn::Pvk::kClusterTypeId);
        auto blocks = Blocks(*Cluster({{u"Type", u"vmwesx"}, {u"AgentID", u"x"}}, key)->Data());
        EXPECT_EQ(blocks.at("Type"), "Type (t) = 1\n");
        EXPECT_EQ(blocks.at("HasAgent"), "HasAgent (b) = true\n");
        EXPECT_EQ(blocks.at("AgentIDs"),
            "AgentIDs (Array)\n"
            "  [IsContainer (Common::String) = vector]\n"
            "  0 (Common::String) = x\n");
        // A HostID alone is enough to set HasAgent, yet it adds no AgentIDs array, so a reader of
        // the attributes must not expect the array whenever the flag is true.
        blocks = Blocks(*Cluster({{u"HostID", u"h"}}, key)->Data());
        EXPECT_EQ(blocks.at("HasAgent"), "HasAgent (b) = true\n");
        EXPECT_EQ(blocks.count("AgentIDs"), 0U);
    }

    TEST(ServerAttributesTest, NumberVectorHasTheStringVectorsForm)
    {
        // 65535 is the largest 16-bit value and must print unsigned, not as -1.
        EXPECT_EQ(Samples::Printed(*Qarn::Pvk::SerializeU16Vector({65535, 0}, Samples::Factory())),
            " Root (Array)\n"
            "   [IsContainer (Common::String) = vector]\n"
            "   0 (t) = 65535\n"
            "   1 (t) = 0\n");
    }
}
