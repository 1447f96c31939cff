/*
 * Reads and builds the options of a query: counter, sorting, offset, limit and notification flags.
 * Readers go through FindOption, whose result is either tested for validity or dereferenced
 * directly when the option is required. Builders go through GetOrAddOption, which creates a
 * missing option and returns the unit inside the options, so the change is made in place. Sorting
 * has its own small walker, which turns nested templates into a flat list of path, direction and
 * kind. What AddSort and MakeCounterObject write is what ParseSortingOptions and GetCounterValue
 * read back.
 */
#include "dml/store/QueryOptions.h"

#include "common/Guid.h"
#include "common/MessageCatalogue.h"
#include "dml/store/Errors.h"
#include "dml/store/ObjectIdentity.h"
#include "por/ArrayAccess.h"
#include "por/TraitPaths.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitRef.h"
#include "por/UnitTreeSearch.h"
#include "por/UnitUtilities.h"
#include "por/ValueTypeIndex.h"

namespace Dml
{
    namespace Query
    {
        namespace
        {
            const std::uint64_t kSortingItemTag = 0x2E6B9F41D7035CA8ULL;

            // An absent option gives an invalid reference, not an error; callers that skip the
            // IsValid test rely on Get to throw.
            Por::Util::ViewUnitRef FindOption(const Por::View::Unit& options, const Por::PropertyName& name)
            {
                return Por::Util::ViewUnitRef(&options).FindMapValue(name);
            }

            bool GetBoolOption(const Por::View::Unit& options, const Por::PropertyName& name)
            {
                const Por::Util::ViewUnitRef option = FindOption(options, name);
                return option.IsValid() && Por::Util::GetUnitValue<bool>(*option.Get());
            }

            // Passing a maker instead of a finished unit means that nothing is created when the
            // option already exists.
            typedef std::auto_ptr<Por::Construction::Unit> (*OptionMaker)(Por::Construction::UnitFactory& factory);

            std::auto_ptr<Por::Construction::Unit> MakeComposite(Por::Construction::UnitFactory& factory)
            {
                return factory.CreateComposite();
            }

            std::auto_ptr<Por::Construction::Unit> MakeUnsigned(Por::Construction::UnitFactory& factory)
            {
                // The explicit type fixes the unit's kind: SetLimit later stores an unsigned
                // 32-bit value here, and a unit of another kind would make it throw.
                return factory.CreateValue(std::uint32_t(0));
            }

            std::auto_ptr<Por::Construction::Unit> MakeArray(Por::Construction::UnitFactory& factory)
            {
                return factory.CreateArray();
            }

            // Finds the option or adds what the maker returns. The kind of an existing option is
            // not compared with the maker's, so a caller that needs a certain kind finds out when
            // it uses the result.
            Por::Construction::Unit& GetOrAddOption(Por::Construction::Unit& options, const Por::PropertyName& name,
                Por::Construction::UnitFactory& factory, OptionMaker make)
            {
                Por::Util::ConstructionUnitRef option = Por::Util::ConstructionUnitRef(&options).FindMapValue(name);
                if (!option.IsValid())
                {
                    std::auto_ptr<Por::Construction::Unit> added(make(factory));
                    Por::Util::AddProperty(options, name, added, factory);
                    // Looked up again because `added` was handed over to AddProperty; the
                    // reference returned must be to the unit as it sits in the options.
                    option = Por::Util::ConstructionUnitRef(&options).FindMapValue(name);
                }
                return *option.Get();
            }

            // The position of the walk in the sort template.
            class BrowseContext : private Common::NonCopyable
            {
            public:
                // The root of the walk has an empty path, which ends the recursion in
                // PropertyContext::GetPath.
                virtual Common::WString GetPath() const { return Common::WString(); }
            };

            class PropertyContext : public BrowseContext
            {
            public:
                // Keeps references only. The parent is the root or a local of an enclosing Process
                // call, so a context must not be kept beyond the walk.
                PropertyContext(const Por::View::Property& property, const BrowseContext& parent)
                    : m_property(property), m_parent(parent)
                {
                }

                // Builds the path from the root down by asking the parent first. For a template
                // City inside Address, the root gives an empty path, Address is appended to it,
                // and City to that. This runs only when a key is stored or an error is raised.
                Common::WString GetPath() const override
                {
                    return Por::Util::AppendPropertyToTraitPath(m_parent.GetPath(), m_property.GetName());
                }

            private:
                const Por::View::Property& m_property;
                const BrowseContext& m_parent;
            };

            // Properties: only the first of a composite is walked. Units:
            // the elements of an array, each a composite walked at the
            // array's own path.
            class SortingParseProcess : public Por::ItemProcessor<const Por::View::Property>,
                                        public Por::ItemProcessor<const Por::View::Unit>
            {
            public:
                // The key list is shared by all nested processes of one walk, so keys land in it
                // in the order in which their leaves are reached.
                SortingParseProcess(const BrowseContext& context, std::vector<Por::Util::SortKey>& keys)
                    : m_context(context), m_keys(keys)
                {
                }

                // Goes down until it meets a unit that is neither composite nor array; that leaf
                // becomes one key. A composite alone leads to one leaf, but an array below it can
                // give several: A holding an array of {B} and {C} yields the keys A-B and A-C, in
                // that order.
                void Walk(const Por::View::Unit& unit)
                {
                    const std::uint32_t kind = Por::Util::GetValueTypeIndex(unit);
                    if (kind == Por::Kind::Composite)
                        Por::Util::EnumerateProperties(unit, *this);
                    else if (kind == Por::Kind::Array)
                        Por::GetArrayValue(unit).Enumerate(*this);
                    else
                    {
                        const bool descending =
                            Por::Util::HasTrait(unit, "Descending") && !Por::Util::HasTrait(unit, "Ascending ");
                        m_keys.push_back(Por::Util::SortKey(m_context.GetPath(), descending, kind));
                    }
                }

                bool Process(const Por::View::Property& property) override
                {
                    // The deeper path goes to a new process, while this one keeps its own context.
                    const PropertyContext context(property, m_context);
                    SortingParseProcess process(context, m_keys);
                    process.Walk(property.GetUnit());
                    // True ends the enumeration after the first property; the overload for array
                    // elements returns false to go on to the next.
                    return true;
                }

                bool Process(const Por::View::Unit& element) override
                {
                    if (Por::Util::GetValueTypeIndex(element) != Por::Kind::Composite)
                        throw MakeError(kSortingItemTag, kSortingItemsNotCompositeCode,
                            Common::Msg::DmlSortingItemsNotComposite, m_context.GetPath());
                    // Uses this same process, so an element adds nothing to the path; its first
                    // property does.
                    Por::Util::EnumerateProperties(element, *this);
                    return false;
                }

            private:
                const BrowseContext& m_context;
                std::vector<Por::Util::SortKey>& m_keys;
            };
        }

        // This and the three tests below look at presence, not value: a "LimitOptions" of 0 still
        // counts as found.
        bool FindCounter(const Por::View::Unit& options) { return FindOption(options, "Counter").IsValid(); }

        bool FindSortingOptions(const Por::View::Unit& options)
        {
            return FindOption(options, "SortingOptions").IsValid();
        }

        bool FindOffsetOptions(const Por::View::Unit& options)
        {
            return FindOption(options, "OffsetOptions").IsValid();
        }

        bool FindLimitOptions(const Por::View::Unit& options) { return FindOption(options, "LimitOptions").IsValid(); }

        bool GetFullObjectNotifications(const Por::View::Unit& options)
        {
            return GetBoolOption(options, "FullObjectNotifications");
        }

        boost::shared_ptr<const Por::View::Unit> WithoutFullObjectNotifications(
            const boost::shared_ptr<const Por::View::Unit>& options, Por::Construction::UnitFactory& factory)
        {
            // The caller's own pointer comes back, even when it is null, if there is nothing to
            // switch off; a copy is made only for a flag that is true.
            if (!options || !GetFullObjectNotifications(*options))
                return options;
            std::auto_ptr<Por::Construction::Unit> copy = Por::Util::CopyUnit(*options, factory);
            // Sure to be found, since the unit just copied had this option with the value true.
            // The change goes into the copy because the source is const and may be shared.
            const Por::Util::ConstructionUnitRef option =
                Por::Util::ConstructionUnitRef(copy.get()).FindMapValue("FullObjectNotifications");
            Por::Util::SetUnitValue<bool>(*option.Get(), false);
            // If the shared_ptr cannot allocate its count it deletes the pointer it was given, so
            // releasing the copy first does not leak it.
            return boost::shared_ptr<const Por::View::Unit>(copy.release());
        }

        bool GetReentrantNotifications(const Por::View::Unit& options)
        {
            return GetBoolOption(options, "ReentrantNotifications");
        }

        // The result refers into the options, so they must outlive its use.
        const Por::View::Unit& GetCounterObjectTemplate(const Por::View::Unit& options)
        {
            return *FindOption(options, "Counter").FindMapValue("CounterObjectTemplate").Get();
        }

        // Options holding the array {Name}, {Size}, with Size marked "Descending", give two keys:
        // Name ascending, then Size descending. An error midway discards the keys found so far, as
        // the list is local.
        std::vector<Por::Util::SortKey> ParseSortingOptions(const Por::View::Unit& options)
        {
            std::vector<Por::Util::SortKey> keys;
            const BrowseContext root;
            SortingParseProcess process(root, keys);
            process.Walk(*FindOption(options, "SortingOptions").Get());
            return keys;
        }

        // A result of 0 can mean a count of zero, a missing value or one of another kind; callers
        // cannot tell these apart.
        std::uint32_t GetCounterValue(const Por::View::Unit& counterObject)
        {
            const Por::Util::ViewUnitRef value = FindOption(counterObject, "CounterValue");
            return value.IsValid() ? Por::Util::GetUnitValueOr<std::uint32_t>(*value.Get(), 0) : 0;
        }

        // Calls must be made in order of priority, as each key goes to the end of the array. The
        // template should be a composite around the scalar to sort by, since ParseSortingOptions
        // refuses array elements of other kinds.
        void AddSort(Por::Construction::Unit& options, const Por::View::Unit& sortTemplate,
            const Por::PropertyName& directionTrait, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> copy(Por::Util::CopyUnit(sortTemplate, factory));
            Por::Construction::Unit& leaf = *Por::FindInnermostUnit(*copy);
            const std::uint32_t kind = Por::Util::GetValueTypeIndex(leaf);
            // Checked before the options are touched: GetSortingOptionsArray adds the array when
            // it is absent, so a rejected template would otherwise leave an empty "SortingOptions"
            // behind, and FindSortingOptions would report it.
            if (kind == Por::Kind::Array || kind == Por::Kind::Composite)
                return;
            // The leaf belongs to the copy, so the caller's template stays unmarked and can be
            // used again with another direction.
            Por::Util::AddNilTrait(leaf, directionTrait, factory);
            GetSortingOptionsArray(options, factory).PushBack(copy);
        }

        void AddDescendingSort(Por::Construction::Unit& options, const Por::View::Unit& sortTemplate,
            Por::Construction::UnitFactory& factory)
        {
            AddSort(options, sortTemplate, "Descending", factory);
        }

        // A second call overwrites the first, so the last limit counts.
        void SetLimit(Por::Construction::Unit& options, std::uint32_t limit, Por::Construction::UnitFactory& factory)
        {
            Por::Util::SetUnitValue(GetOrAddUnsignedOption(options, "LimitOptions", factory), limit);
        }

        void AddCounter(Por::Construction::Unit& options, Por::Construction::UnitFactory& factory)
        {
            Common::Guid id;
            Common::GenerateGuid(id, 0);
            std::auto_ptr<Por::Construction::Unit> counterTemplate(factory.CreateComposite());
            std::auto_ptr<Por::Construction::Unit> idUnit(factory.CreateValue(id));
            Por::Util::AddProperty(*counterTemplate, "ID", idUnit, factory);
            // Marks "ID" as the key, without which the GetKeyObject check in
            // SetCounterObjectTemplate would refuse the template. The property has to exist before
            // it can be given a trait by name.
            Por::Util::AddNilTraitToProperty(*counterTemplate, "ID", "PrimaryKey", factory);
            SetCounterObjectTemplate(options, *counterTemplate, factory);
        }

        void SetCounterObjectTemplate(Por::Construction::Unit& options, const Por::View::Unit& counterTemplate,
            Por::Construction::UnitFactory& factory)
        {
            // Called only for the error it throws when there is no key object. It must stay ahead
            // of GetOrAddCompositeOption, or a refused template would leave an empty "Counter" in
            // the options.
            GetKeyObject(counterTemplate);
            Por::Construction::Unit& counter = GetOrAddCompositeOption(options, "Counter", factory);
            std::auto_ptr<Por::Construction::Unit> copy(Por::Util::CopyUnit(counterTemplate, factory));
            Por::Util::AddProperty(counter, "CounterObjectTemplate", copy, factory);
        }

        Por::Construction::ArrayValue& GetSortingOptionsArray(
            Por::Construction::Unit& options, Por::Construction::UnitFactory& factory)
        {
            return Por::GetArrayValue(GetOrAddArrayOption(options, "SortingOptions", factory));
        }

        Por::Construction::Unit& GetOrAddCompositeOption(
            Por::Construction::Unit& options, const Por::PropertyName& name, Por::Construction::UnitFactory& factory)
        {
            return GetOrAddOption(options, name, factory, MakeComposite);
        }

        Por::Construction::Unit& GetOrAddUnsignedOption(
            Por::Construction::Unit& options, const Por::PropertyName& name, Por::Construction::UnitFactory& factory)
        {
            return GetOrAddOption(options, name, factory, MakeUnsigned);
        }

        Por::Construction::Unit& GetOrAddArrayOption(
            Por::Construction::Unit& options, const Por::PropertyName& name, Por::Construction::UnitFactory& factory)
        {
            return GetOrAddOption(options, name, factory, MakeArray);
        }

        // The counter object keeps the template's other properties, its key included, so it can be
        // matched to the template. A count of 7 is stored as unsigned 32-bit, the kind
        // GetCounterValue expects, and is read back as 7.
        std::auto_ptr<Por::Construction::Unit> MakeCounterObject(
            std::uint32_t count, const Por::View::Unit& counterTemplate, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> counterObject(Por::Util::CopyUnit(counterTemplate, factory));
            std::auto_ptr<Por::Construction::Unit> value(factory.CreateValue(count));
            Por::Util::AddProperty(*counterObject, "CounterValue", value, factory);
            return counterObject;
        }
    }
}
