#pragma once

#include "common/Guid.h"
#include "common/Types.h"
#include "serialization/OptionalType.h"
#include "typemeta/Instance.h"

#include <cstdint>
#include <functional>
#include <list>

namespace InstanceManagement
{
    typedef std::list<Common::GuidTemplate<Common::LittleEndian>> InstanceIdList;
    typedef std::list<Instance> InstanceList;

    // May be empty: an empty predicate imposes nothing and is never called.
    typedef std::function<bool(const Instance&)> InstancePredicate;

    struct ParameterCondition
    {
        Common::WString Name;
        // A null value imposes nothing.
        optional_type<Common::WString> Value;
    };

    typedef std::list<ParameterCondition> ParameterConditionList;

    // Which instances a provider serves; every null field imposes nothing.
    struct InstanceQuery
    {
        optional_type<std::uint32_t> Type;
        optional_type<ParameterConditionList> ParameterConditions;
        optional_type<InstanceIdList> IDs;
        InstancePredicate Predicate;
    };

    // A query with its parameter conditions compiled once, for testing many
    // instances. Holds copies of everything and is not changed afterwards.
    class InstanceFilter
    {
    public:
        explicit InstanceFilter(const InstanceQuery& query);

        bool Matches(const Instance& instance) const;

    private:
        optional_type<std::uint32_t> m_type;
        InstancePredicate m_parameterPredicate;
        optional_type<InstanceIdList> m_ids;
        InstancePredicate m_predicate;
    };

    // For every distinct name (in name order) at least one of its values (in
    // the caller's order); empty when no condition has a value.
    InstancePredicate CompileParameterConditions(const ParameterConditionList& conditions);

    // Empty when the condition's value is null.
    InstancePredicate MakeParameterPredicate(const ParameterCondition& condition);

    // An exact match of name and value, no case folding.
    bool HasParameter(const Instance& instance, const Common::WString& name, const Common::WString& value);
}
