#pragma once

// Instances and the printed blocks of attribute units for the tests of the
// machine, server and cluster items.

#include "common/Guid.h"
#include "por/PrintedUnits.h"
#include "typemeta/Instance.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace AttributeSamples
{
    typedef std::vector<std::pair<Common::WString, Common::WString>> Parameters;

    inline Common::Guid SampleId()
    {
        return {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    }

    inline InstanceManagement::Instance MakeInstance(const Parameters& parameters, std::uint32_t type = 4)
    {
        InstanceManagement::Instance instance;
        instance.ID = SampleId();
        instance.Type = type;
        instance.FullPath = u"dc/vm1";
        instance.LastBackup = 1700000000;
        instance.BackupStatus = 3;
        for (const auto& parameter : parameters)
            instance.Parameters.insert(parameter);
        return instance;
    }

    // The text form read from the GUID's bytes: the first three fields stored
    // little-endian, the last eight bytes in order.
    inline Common::WString MixedEndianText(const Common::Guid& guid)
    {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(&guid);
        char text[40];
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3],
            b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        return Common::WString(text, text + 36);
    }

    // The printed unit split into its top-level blocks: a member's line and
    // the deeper lines under it, keyed by the member's name; traits of the
    // root under "[traits]".
    inline std::map<std::string, std::string> Blocks(const Por::View::Unit& unit)
    {
        std::map<std::string, std::string> blocks;
        std::istringstream lines(Samples::Printed(unit));
        std::string line;
        std::getline(lines, line);
        std::string current;
        while (std::getline(lines, line))
        {
            const bool topLevel = line.compare(0, 3, "   ") == 0 && line.size() > 3 && line[3] != ' ';
            if (topLevel)
                current = line[3] == '[' ? std::string("[traits]") : line.substr(3, line.find(" (") - 3);
            blocks[current] += line.substr(3) + "\n";
        }
        return blocks;
    }
}
