/*
 * Builds a unit from vectors of wide and narrow texts and compares its printed form. The result is
 * an array marked as a vector, with the texts under consecutive indexes in their given order,
 * duplicates and empty texts included.
 */
#include "serialization/StringVectorUnit.h"

#include "por/PrintedUnits.h"
#include "por/UnitSamples.h"

#include <gtest/gtest.h>

namespace
{
    TEST(SerializeStringVectorTest, MakesTheSerializedVectorOfTheTexts)
    {
        EXPECT_EQ(Samples::Printed(*Por::Serialization::SerializeStringVector(
                      std::vector<Common::WString>({u"b", u"\u0416", u"", u"b"}), Samples::Factory())),
            " Root (Array)\n"
            "   [IsContainer (Common::String) = vector]\n"
            "   0 (Common::String) = b\n"
            "   1 (Common::String) = \xD0\x96\n"
            "   2 (Common::String) = \n"
            "   3 (Common::String) = b\n");
        // The narrow byte E9 prints as C3 A9, the UTF-8 form of U+00E9, so a narrow byte stands
        // for one code unit.
        EXPECT_EQ(Samples::Printed(*Por::Serialization::SerializeStringVector(
                      std::vector<std::string>({"\xE9"}), Samples::Factory())),
            " Root (Array)\n"
            "   [IsContainer (Common::String) = vector]\n"
            "   0 (Common::String) = \xC3\xA9\n");
        // No texts still give a marked array, not a null unit.
        EXPECT_EQ(Samples::Printed(
                      *Por::Serialization::SerializeStringVector(std::vector<Common::WString>(), Samples::Factory())),
            " Root (Array)\n"
            "   [IsContainer (Common::String) = vector]\n");
    }
}
