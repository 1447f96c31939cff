#include "providers/base/InstanceParameters.h"

#include "common/Text.h"

namespace Qarn
{
    namespace Pvk
    {
        Common::WString GetParameterValue(const InstanceManagement::Instance& instance, const Common::WString& name)
        {
            const auto found = instance.Parameters.find(name);
            return found == instance.Parameters.end() ? Common::WString() : found->second;
        }

        std::vector<Common::WString> GetParameterValues(
            const InstanceManagement::Instance& instance, const Common::WString& name)
        {
            std::vector<Common::WString> values;
            const auto range = instance.Parameters.equal_range(name);
            for (auto entry = range.first; entry != range.second; ++entry)
                values.push_back(entry->second);
            return values;
        }

        bool HasParameter(const InstanceManagement::Instance& instance, const Common::WString& name)
        {
            return instance.Parameters.find(name) != instance.Parameters.end();
        }

        std::uint64_t ParseParameterNumber(const Common::WString& text)
        {
            std::uint64_t number = 0;
            // A malformed value is no error: the digits read so far stand.
            static_cast<void>(Common::ParseUnsigned(number, text.c_str(), 10));
            return number;
        }
    }
}
