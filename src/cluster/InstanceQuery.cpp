/*
 * Decides whether an instance satisfies a query's type, ID, parameter and caller-supplied
 * conditions. InstanceFilter compiles the parameter conditions once, when it is built, and reuses
 * the outcome for each instance it tests. Conditions on different names must all hold, while
 * conditions on one name are alternatives. A null condition or an empty predicate excludes
 * nothing.
 */
#include "cluster/InstanceQuery.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace InstanceManagement
{
    namespace
    {
        typedef std::multimap<Common::WString, Common::WString> Parameters;

        // Entries of one name are adjacent in the multimap, so a walk over
        // them finds what a walk over all entries from the front finds.
        bool HasAnyValue(
            const Parameters& parameters, const Common::WString& name, const Common::WString* values, std::size_t count)
        {
            // For an absent name lower_bound gives the next greater name or the end, so the loop
            // stops before its first pass. A count of 0 also yields false.
            for (auto entry = parameters.lower_bound(name); entry != parameters.end() && entry->first == name; ++entry)
            {
                for (std::size_t index = 0; index < count; ++index)
                {
                    if (entry->second == values[index])
                        return true;
                }
            }
            return false;
        }

        // The conjunction over names of disjunctions over values, flattened:
        // each name's entries are found once instead of once per value. The
        // outcome is the one of chaining HasParameter predicates, which have
        // no effects to keep in order.
        class CompiledConditions
        {
        public:
            struct Group
            {
                Common::WString name;
                std::vector<Common::WString> values;
            };

            // Groups must have at least one value each, since a group without values would reject
            // every instance.
            explicit CompiledConditions(std::vector<Group> groups) : m_groups(std::move(groups)) {}

            bool operator()(const Instance& instance) const
            {
                for (const Group& group : m_groups)
                {
                    if (!HasAnyValue(instance.Parameters, group.name, group.values.data(), group.values.size()))
                        return false;
                }
                return true;
            }

        private:
            std::vector<Group> m_groups;
        };
    }

    InstanceFilter::InstanceFilter(const InstanceQuery& query)
        : m_type(query.Type), m_ids(query.IDs), m_predicate(query.Predicate)
    {
        if (!query.ParameterConditions.is_null)
            m_parameterPredicate = CompileParameterConditions(query.ParameterConditions.value);
    }

    bool InstanceFilter::Matches(const Instance& instance) const
    {
        if (!m_type.is_null && instance.Type != m_type.value)
            return false;
        if (m_parameterPredicate && !m_parameterPredicate(instance))
            return false;
        // A present but empty ID list matches no instance. The caller's predicate comes after this
        // test, so it sees only instances that passed the others.
        if (!m_ids.is_null && std::find(m_ids.value.begin(), m_ids.value.end(), instance.ID) == m_ids.value.end())
            return false;
        if (m_predicate && !m_predicate(instance))
            return false;
        return true;
    }

    InstancePredicate CompileParameterConditions(const ParameterConditionList& conditions)
    {
        // Pointers are sorted instead of the conditions, which stay in the caller's order. They
        // are used only during this call; the groups copy the strings, so the predicate can
        // outlive the list.
        std::vector<const ParameterCondition*> sorted;
        sorted.reserve(conditions.size());
        for (const ParameterCondition& condition : conditions)
            sorted.push_back(&condition);
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const ParameterCondition* left, const ParameterCondition* right) { return left->Name < right->Name; });

        std::vector<CompiledConditions::Group> groups;
        // Each pass consumes one run of equal names. Conditions B=1, A=2, B=3 and C=null give the
        // groups A{2} and B{1, 3}; C has no value, so it is dropped.
        for (auto run = sorted.begin(); run != sorted.end();)
        {
            const Common::WString& name = (*run)->Name;
            CompiledConditions::Group group;
            for (; run != sorted.end() && (*run)->Name == name; ++run)
            {
                if (!(*run)->Value.is_null)
                    group.values.push_back((*run)->Value.value);
            }
            if (!group.values.empty())
            {
                group.name = name;
                groups.push_back(std::move(group));
            }
        }
        // An empty predicate tells Matches to skip the parameter test.
        if (groups.empty())
            return InstancePredicate();
        return CompiledConditions(std::move(groups));
    }

    // The result can be empty, so test it before calling it.
    InstancePredicate MakeParameterPredicate(const ParameterCondition& condition)
    {
        if (condition.Value.is_null)
            return InstancePredicate();
        Common::WString name = condition.Name;
        Common::WString value = condition.Value.value;
        return [name, value](const Instance& instance) { return HasParameter(instance, name, value); };
    }

    bool HasParameter(const Instance& instance, const Common::WString& name, const Common::WString& value)
    {
        // The single value is passed as an array of length 1.
        return HasAnyValue(instance.Parameters, name, &value, 1);
    }
}
