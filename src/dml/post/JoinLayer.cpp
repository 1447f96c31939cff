#include "dml/post/JoinLayer.h"

#include "async/Completion.h"
#include "async/StepComposition.h"
#include "common/MakeShared.h"
#include "common/MessageCatalogue.h"
#include "dml/store/ObjectIdentity.h"
#include "dml/store/QueryOptions.h"
#include "por/ArrayAccess.h"
#include "por/TraitPaths.h"
#include "por/UnitCopy.h"
#include "por/UnitRef.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitOrdering.h"

#include <set>
#include <vector>

namespace Dml
{
    namespace
    {
        // The tag in the low half, the site in the high half.
        const std::uint64_t kJoinJobTag = 0x61C325E992CD430CULL;
        const std::uint64_t kMultipleJoinsTag = 0x61C325E992CD434CULL;
        const std::uint64_t kJoinPreparationTag = 0x61C325E992CD433DULL;

        typedef boost::shared_ptr<const Por::View::Unit> SharedUnit;
        typedef std::vector<Common::WString> TraitPaths;
        typedef ReportReaderAdapter::Callable UnitCallable;
        // The inner office's Report, or its Subscribe, bound to the caller's
        // reader and holder.
        typedef boost::function<boost::shared_ptr<Async::Job>(const ViewSpec&, Async::ActionHandler&)> ForwardCall;

        struct UnitOrder
        {
            bool operator()(const SharedUnit& left, const SharedUnit& right) const
            {
                return Por::Util::CompareUnits(*left, *right) < 0;
            }
        };

        typedef std::set<SharedUnit, UnitOrder> ValueSet;

        // Below the object only: a key on the object itself is not among them.
        TraitPaths FindPrimaryKeyPaths(const Por::View::Unit& object)
        {
            TraitPaths paths;
            Por::Util::CollectTraitPaths(object, "PrimaryKey", paths, false);
            return paths;
        }

        void ForEachUnitAtPaths(const Por::View::Unit& object, const TraitPaths& paths, const UnitCallable& callable)
        {
            for (const Common::WString& path : paths)
                callable(Por::Util::GetUnitByTraitPath(path, object));
        }

        void AppendForeignKey(
            const Por::View::Unit& unit, Por::Construction::Unit& array, Por::Construction::UnitFactory& factory)
        {
            const Por::View::ReplaceTraitUnit foreignKey = ReplacePrimaryKeyWithForeignKey(unit);
            std::auto_ptr<Por::Construction::Unit> copy(Por::Util::CopyUnit(foreignKey, factory));
            Por::AppendArrayElement(array, copy);
        }

        void AppendCopy(
            const Por::View::Unit& unit, Por::Construction::Unit& array, Por::Construction::UnitFactory& factory)
        {
            std::auto_ptr<Por::Construction::Unit> copy(Por::Util::CopyUnit(unit, factory));
            Por::AppendArrayElement(array, copy);
        }

        void CollectDistinct(const Por::View::Unit& unit, ValueSet& values, const UnitCallable& next,
            Por::Construction::UnitFactory& factory)
        {
            const SharedUnit copy(Por::Util::CopyUnit(unit, factory).release());
            if (values.insert(copy).second)
                next(unit);
        }

        // An empty value gives the new trait a nil value.
        void ReplaceTraitAtPath(Por::Construction::Unit& unit, const Common::WString& path,
            const Por::PropertyName& oldName, const Por::PropertyName& newName,
            std::auto_ptr<Por::Construction::Unit>& value, Por::Construction::UnitFactory& factory)
        {
            Por::Construction::Unit& target = Por::Util::GetUnitByTraitPath(path, unit);
            Por::Util::RemoveTrait(target, oldName);
            if (value.get())
                Por::Util::AddTrait(target, newName, value, factory);
            else
                Por::Util::AddNilTrait(target, newName, factory);
        }

        UnitCallable MakeForeignKeyCollector(Por::Construction::Unit& array, Por::Construction::UnitFactory& factory)
        {
            Por::Construction::Unit* const target = &array;
            Por::Construction::UnitFactory* const maker = &factory;
            const UnitCallable append = [target, maker](
                                            const Por::View::Unit& key) { AppendForeignKey(key, *target, *maker); };
            return [append](const Por::View::Unit& object) {
                ForEachUnitAtPaths(object, FindPrimaryKeyPaths(object), append);
            };
        }

        UnitCallable MakeJoinValueCollector(
            Por::Construction::Unit& array, const TraitPaths& joinPoints, Por::Construction::UnitFactory& factory)
        {
            Por::Construction::Unit* const target = &array;
            Por::Construction::UnitFactory* const maker = &factory;
            const boost::shared_ptr<ValueSet> values = Common::MakeShared<ValueSet>();
            const UnitCallable append = [target, maker](
                                            const Por::View::Unit& value) { AppendCopy(value, *target, *maker); };
            const UnitCallable distinct = [values, append, maker](const Por::View::Unit& value) {
                CollectDistinct(value, *values, append, *maker);
            };
            return [joinPoints, distinct](
                       const Por::View::Unit& object) { ForEachUnitAtPaths(object, joinPoints, distinct); };
        }

        bool IsEntryWithValue(Por::Construction::Unit& entry, const Por::Construction::Unit& value)
        {
            Por::Construction::Property* const second =
                Por::Util::IsComposite(entry) ? Por::Util::FindProperty(entry, "second") : nullptr;
            return second && &second->GetUnit() == &value;
        }

        // A counted request answers with one counter object, which holds
        // neither the keys nor the join points of the joined objects: the
        // joined objects are reported uncounted. The caller's unit is left
        // as it is.
        SharedUnit WithoutCounter(const SharedUnit& options, Por::Construction::UnitFactory& factory)
        {
            if (!options || !Query::FindCounter(*options))
                return options;
            std::auto_ptr<Por::Construction::Unit> copy(Por::Util::CopyUnit(*options, factory));
            if (Por::Util::IsComposite(*copy))
            {
                Por::Util::DeleteProperty(*copy, "Counter");
                return SharedUnit(copy.release());
            }
            // The map form: each entry the lookup finds goes, until it finds none.
            Por::Construction::ArrayValue& entries = Por::GetArrayValue(*copy);
            for (;;)
            {
                const Por::Util::ConstructionUnitRef found =
                    Por::Util::ConstructionUnitRef(copy.get()).FindMapValue("Counter");
                if (!found.IsValid())
                    break;
                const std::uint32_t size = Por::GetArraySize(*copy);
                std::uint32_t index = 0;
                while (index < size && !IsEntryWithValue(*Por::GetArrayElement(*copy, index), *found.Get()))
                    ++index;
                if (index == size)
                    break;
                entries.Erase(index);
            }
            return SharedUnit(copy.release());
        }

        // Por::Util::AddTrait drops a trait equal in name and value to one
        // that is there.
        bool CarriesEqualTrait(const Por::View::Unit& unit, const Por::PropertyName& name, const Por::View::Unit& value)
        {
            class Finder : public Por::ItemProcessor<const Por::View::Trait>
            {
            public:
                explicit Finder(const Por::View::Unit& value) : m_value(value), m_found(false) {}

                bool Process(const Por::View::Trait& trait) override
                {
                    m_found = Por::Util::CompareUnits(trait.GetValue(), m_value) == 0;
                    return m_found;
                }

                bool IsFound() const { return m_found; }

            private:
                const Por::View::Unit& m_value;
                bool m_found;
            };
            Finder finder(value);
            unit.GetTraits().Find(name, finder);
            return finder.IsFound();
        }

        class FirstRequestAction : public Async::Action
        {
        public:
            FirstRequestAction(JoinLayer& layer, const ViewSpec& request, const UnitCallable& collector)
                : m_layer(layer), m_request(request), m_collector(collector)
            {
            }

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                return m_layer.Report(m_request, m_collector, handler);
            }

        private:
            JoinLayer& m_layer;
            const ViewSpec m_request;
            ReportReaderAdapter m_collector;
        };

        class OuterRequestAction : public Async::Action
        {
        public:
            // `detached` holds the collected values when the request could
            // not take them (see StartJoin).
            OuterRequestAction(
                const ForwardCall& forward, const ViewSpec& request, std::auto_ptr<Por::Construction::Unit>& detached)
                : m_forward(forward), m_request(request), m_detached(detached.release())
            {
            }

            boost::shared_ptr<Async::Job> Execute(Async::ActionHandler& handler) override
            {
                return m_forward(m_request, handler);
            }

        private:
            ForwardCall m_forward;
            const ViewSpec m_request;
            std::unique_ptr<Por::Construction::Unit> m_detached;
        };

        class JoinJob : public Async::JobComposition<JoinJob>
        {
        public:
            JoinJob(std::auto_ptr<Async::Action>& first, std::auto_ptr<Async::Action>& second)
                : m_first(first.release()), m_second(second.release())
            {
            }

            Async::EntityDescription Describe() const override
            {
                return Async::MakeCatalogueDescription(kJoinJobTag, Common::Msg::DmlJoinJob);
            }

            // The creator holds the job by shared pointer.
            void Start(Async::ActionHandler& client)
            {
                // No owner: a request's error ends the join unchanged.
                GetControl().Initialize(client, nullptr, nullptr);
                m_nextStep.Set(this, &JoinJob::StartOuterRequest);
                GetControl().Start(*m_first, &m_nextStep);
            }

        private:
            Common::Error StartOuterRequest()
            {
                GetControl().Start(*m_second, nullptr);
                return Common::Error();
            }

            // Destroyed in reverse: the outer request goes first, as the
            // collector only points into it.
            std::unique_ptr<Async::Action> m_first;
            std::unique_ptr<Async::Action> m_second;
        };

        boost::shared_ptr<Async::Job> StartJoin(bool byId, const Common::WString& joinPath,
            Por::Construction::UnitFactory& factory, JoinLayer& layer, const ViewSpec& specification,
            const ForwardCall& forward, Async::ActionHandler& handler)
        {
            boost::shared_ptr<JoinJob> job;
            try
            {
                const Por::PropertyName joinName = byId ? Por::PropertyName("JoinById") : Por::PropertyName("Join");
                const Por::View::Unit& selection = *specification.selection;
                const Por::View::Unit& joined =
                    Por::Util::GetUniqueTrait(Por::Util::GetUnitByTraitPath(joinPath, selection), joinName);

                std::auto_ptr<Por::Construction::Unit> firstSelection(Por::Util::CopyUnit(joined, factory));
                TraitPaths joinPoints;
                if (!byId)
                {
                    Por::Util::CollectTraitPaths(joined, "JoinPoint", joinPoints, false);
                    for (const Common::WString& path : joinPoints)
                    {
                        std::auto_ptr<Por::Construction::Unit> none;
                        ReplaceTraitAtPath(*firstSelection, path, "JoinPoint", "AnyValue", none, factory);
                    }
                }
                const ViewSpec firstRequest(
                    SharedUnit(firstSelection.release()), WithoutCounter(specification.options, factory));

                std::auto_ptr<Por::Construction::Unit> values(factory.CreateArray());
                Por::Construction::Unit& valueArray = *values;
                const UnitCallable collector = byId ? MakeForeignKeyCollector(valueArray, factory)
                                                    : MakeJoinValueCollector(valueArray, joinPoints, factory);

                std::auto_ptr<Por::Construction::Unit> outerSelection(Por::Util::CopyUnit(selection, factory));
                // An empty "ValueIn" already there would make the new one be
                // dropped with the array the collector fills; that request
                // matches nothing anyway, so the values are kept aside.
                std::auto_ptr<Por::Construction::Unit> detached;
                if (CarriesEqualTrait(Por::Util::GetUnitByTraitPath(joinPath, *outerSelection), "ValueIn", valueArray))
                {
                    detached = values;
                    values = factory.CreateArray();
                }
                ReplaceTraitAtPath(*outerSelection, joinPath, joinName, "ValueIn", values, factory);
                const ViewSpec outerRequest(SharedUnit(outerSelection.release()), specification.options);

                std::auto_ptr<Async::Action> first(new FirstRequestAction(layer, firstRequest, collector));
                std::auto_ptr<Async::Action> second(new OuterRequestAction(forward, outerRequest, detached));
                job = Common::MakeShared<JoinJob>(first, second);
            }
            catch (const Common::Error& error)
            {
                Common::Error failure(kJoinPreparationTag, kJoinPreparationFailedCode);
                failure.SetSubError(error);
                return Async::CompleteWithError(handler, failure);
            }
            job->Start(handler);
            return job;
        }

        boost::shared_ptr<Async::Job> DispatchJoin(JoinLayer& layer, Por::Construction::UnitFactory& factory,
            const ViewSpec& specification, const ForwardCall& forward, Async::ActionHandler& handler)
        {
            // Without a selection there is nothing to join; the office below
            // answers for it.
            if (!specification.selection)
                return forward(specification, handler);
            TraitPaths paths;
            Por::Util::CollectTraitPaths(*specification.selection, "JoinById", paths, false);
            const bool byId = !paths.empty();
            Por::Util::CollectTraitPaths(*specification.selection, "Join", paths, false);
            if (paths.empty())
                return forward(specification, handler);
            if (paths.size() > 1)
                return Async::CompleteWithError(handler, Common::Error(kMultipleJoinsTag, kMultipleJoinsCode));
            return StartJoin(byId, paths.front(), factory, layer, specification, forward, handler);
        }
    }

    ReportReaderAdapter::ReportReaderAdapter(const Callable& callable) : m_callable(callable) {}

    void ReportReaderAdapter::Read(const Por::View::Unit& object) { m_callable(object); }

    JoinLayer::JoinLayer(std::auto_ptr<PostOffice>& inner, Por::Construction::UnitFactory& factory)
        : m_inner(inner.release()), m_factory(factory)
    {
    }

    JoinLayer::~JoinLayer() {}

    boost::shared_ptr<Async::Job> JoinLayer::Subscribe(const ViewSpec& specification, ReportReader& reader,
        std::auto_ptr<Subscription>& subscription, Async::ActionHandler& handler)
    {
        PostOffice& inner = *m_inner;
        ReportReader* const target = &reader;
        std::auto_ptr<Subscription>* const holder = &subscription;
        const ForwardCall forward = [&inner, target, holder](const ViewSpec& request, Async::ActionHandler& h) {
            return inner.Subscribe(request, *target, *holder, h);
        };
        return DispatchJoin(*this, m_factory, specification, forward, handler);
    }

    boost::shared_ptr<Async::Job> JoinLayer::Report(
        const ViewSpec& specification, ReportReader& reader, Async::ActionHandler& handler)
    {
        PostOffice& inner = *m_inner;
        ReportReader* const target = &reader;
        const ForwardCall forward = [&inner, target](const ViewSpec& request, Async::ActionHandler& h) {
            return inner.Report(request, *target, h);
        };
        return DispatchJoin(*this, m_factory, specification, forward, handler);
    }
}
