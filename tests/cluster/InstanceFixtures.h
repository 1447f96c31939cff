#pragma once

// Managed instances named by small numbers: instance n has the GUID whose
// first field is n, so GUID order is number order.

#include "cluster/InstanceQuery.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace InstanceFixtures
{
    typedef std::vector<std::pair<Common::WString, Common::WString>> Parameters;

    inline Common::Guid Id(std::uint32_t number)
    {
        Common::Guid guid = {number, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
        return guid;
    }

    inline InstanceManagement::Instance MakeInstance(
        std::uint32_t number, std::uint32_t type, const Parameters& parameters)
    {
        InstanceManagement::Instance instance;
        instance.ID = Id(number);
        instance.Type = type;
        for (const auto& parameter : parameters)
            instance.Parameters.insert(parameter);
        return instance;
    }

    inline std::vector<std::uint32_t> Numbers(const InstanceManagement::InstanceList& instances)
    {
        std::vector<std::uint32_t> numbers;
        for (const auto& instance : instances)
            numbers.push_back(instance.ID.Data1);
        return numbers;
    }

    inline InstanceManagement::InstanceIdList Ids(std::initializer_list<std::uint32_t> numbers)
    {
        InstanceManagement::InstanceIdList ids;
        for (std::uint32_t number : numbers)
            ids.push_back(Id(number));
        return ids;
    }

    inline InstanceManagement::ParameterCondition Condition(const Common::WString& name, const Common::WString& value)
    {
        return {name, optional_type<Common::WString>(value)};
    }

    inline InstanceManagement::ParameterCondition NullCondition(const Common::WString& name)
    {
        return {name, optional_type<Common::WString>()};
    }

    // A query with the fields that are set.
    struct Query
    {
        InstanceManagement::InstanceQuery query;

        Query& Type(std::uint32_t type)
        {
            query.Type = optional_type<std::uint32_t>(type);
            return *this;
        }

        Query& Conditions(const InstanceManagement::ParameterConditionList& conditions)
        {
            query.ParameterConditions = optional_type<InstanceManagement::ParameterConditionList>(conditions);
            return *this;
        }

        Query& IDs(const InstanceManagement::InstanceIdList& ids)
        {
            query.IDs = optional_type<InstanceManagement::InstanceIdList>(ids);
            return *this;
        }

        Query& Predicate(const InstanceManagement::InstancePredicate& predicate)
        {
            query.Predicate = predicate;
            return *this;
        }
    };

    inline InstanceManagement::InstancePredicate NotNumber(std::uint32_t number)
    {
        return [number](const InstanceManagement::Instance& instance) { return instance.ID.Data1 != number; };
    }

    // 1..6 with the parameters the queries of the tests pick between;
    // 4's value differs from 1's only in case.
    inline std::vector<InstanceManagement::Instance> SampleInstances()
    {
        return {
            MakeInstance(1, 1, {{u"Type", u"vmwesx"}}),
            MakeInstance(2, 1, {{u"Type", u"mshyperv"}}),
            MakeInstance(3, 2, {{u"Type", u"xen"}, {u"Type", u"kvm"}}),
            MakeInstance(4, 0, {{u"Type", u"VMWESX"}, {u"Os", u"linux"}}),
            MakeInstance(5, 1, {{u"Os", u"linux"}, {u"Type", u"vmwesx"}}),
            MakeInstance(6, 2, {}),
        };
    }
}
