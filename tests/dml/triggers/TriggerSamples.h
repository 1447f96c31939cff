#pragma once
// Scripted triggers, and a dataset manager on a memory store whose commits
// run the central trigger registry.

#include "dml/post/DataGatewaySamples.h"

#include "async/Errors.h"
#include "async/LifeCycle.h"
#include "dml/store/MessageRetranslator.h"
#include "dml/triggers/CentralTriggerRegistry.h"
#include "dml/triggers/Trigger.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

namespace TriggerSamples
{
    using namespace GatewaySamples;

    // What a trigger was called with: after only, created; both, updated;
    // before only, deleted. Copies of the images.
    typedef Dml::Message Seen;

    inline std::string DescribeCall(const Seen& images)
    {
        if (images.before && images.after)
            return "~" + DescribeImage(images.before) + ">" + DescribeImage(images.after) + ";";
        if (images.after)
            return "+" + DescribeImage(images.after) + ";";
        return "-" + DescribeImage(images.before) + ";";
    }

    // Records each call as "+id.score;", "~id.score>id.score;" or
    // "-id.score;" and answers it with its behaviour (success at once when
    // it has none). Thread-safe.
    class ScriptedTrigger : public Dml::Trigger
    {
    public:
        typedef std::function<JobPtr(const Seen&, Dml::TriggerContext&, Async::ActionHandler&)> Behaviour;

        explicit ScriptedTrigger(std::uint64_t tag = 0x7E57000000000001ULL, const Behaviour& behaviour = Behaviour())
            : m_tag(tag), m_behaviour(behaviour)
        {
        }

        JobPtr OnObjectCreated(
            const Por::View::Unit& after, Dml::TriggerContext& context, Async::ActionHandler& h) override
        {
            return Called(nullptr, &after, context, h);
        }

        JobPtr OnObjectUpdated(const Por::View::Unit& before, const Por::View::Unit& after,
            Dml::TriggerContext& context, Async::ActionHandler& h) override
        {
            return Called(&before, &after, context, h);
        }

        JobPtr OnObjectDeleted(
            const Por::View::Unit& before, Dml::TriggerContext& context, Async::ActionHandler& h) override
        {
            return Called(&before, nullptr, context, h);
        }

        Async::EntityDescription Describe() const override
        {
            return Async::EntityDescription(m_tag, u"scripted trigger");
        }

        std::string Calls() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_calls;
        }

        int Count() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_count;
        }

        std::uint64_t GetTag() const { return m_tag; }

    private:
        JobPtr Called(const Por::View::Unit* before, const Por::View::Unit* after, Dml::TriggerContext& context,
            Async::ActionHandler& h)
        {
            Seen images;
            if (before)
                images.before = Share(Por::Util::CopyUnit(*before, Factory()));
            if (after)
                images.after = Share(Por::Util::CopyUnit(*after, Factory()));
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_calls += DescribeCall(images);
                ++m_count;
            }
            if (!m_behaviour)
                return Async::CompleteWithSuccess(h);
            return m_behaviour(images, context, h);
        }

        const std::uint64_t m_tag;
        const Behaviour m_behaviour;
        mutable std::mutex m_lock;
        std::string m_calls;
        int m_count = 0;
    };

    inline std::uint32_t ScoreOf(const SharedUnit& image)
    {
        return static_cast<std::uint32_t>(
            Por::Util::GetUnitValue<std::int32_t>(Por::Util::GetProperty(*image, "score").GetUnit()));
    }

    // Changes through the context; the units live until the job has gone.
    inline JobPtr RegisterThrough(Dml::TriggerContext& context, UnitPtr object, Async::ActionHandler& h)
    {
        const SharedUnit unit = Share(object);
        return Async::Detail::MakeLifeCycleJob(context.GetObjectRegistry().Register(*unit, h), unit);
    }

    inline JobPtr UpdateThrough(Dml::TriggerContext& context, UnitPtr key, UnitPtr patch, Async::ActionHandler& h)
    {
        const SharedUnit keyUnit = Share(key);
        const SharedUnit patchUnit = Share(patch);
        return Async::Detail::MakeLifeCycleJob(
            context.GetObjectRegistry().Update(*keyUnit, *patchUnit, h), std::make_pair(keyUnit, patchUnit));
    }

    // Registers object id + offset in the group, with the created object's
    // score, for every object the trigger sees created.
    inline ScriptedTrigger::Behaviour CreateCompanion(std::uint32_t offset, std::uint32_t group)
    {
        return [offset, group](const Seen& images, Dml::TriggerContext& context, Async::ActionHandler& h) {
            if (images.before || !images.after)
                return Async::CompleteWithSuccess(h);
            return RegisterThrough(context,
                Object(IdOf(*images.after) + offset, group, static_cast<std::int32_t>(ScoreOf(images.after))), h);
        };
    }

    inline ScriptedTrigger::Behaviour Fail(const Common::Error& error)
    {
        return [error](const Seen&, Dml::TriggerContext&, Async::ActionHandler& h) {
            return Async::CompleteWithError(h, error);
        };
    }

    inline Common::Error RegisterTrigger(
        Dml::TriggerRegistry& registry, Dml::Trigger& trigger, std::uint32_t& index, UnitPtr selection = Comp())
    {
        const Dml::ViewSpec spec(Share(selection), SharedUnit());
        return Waited([&](Async::ActionHandler& h) { return registry.Register(spec, trigger, index, h); });
    }

    inline Common::Error UnregisterTrigger(Dml::TriggerRegistry& registry, std::uint32_t index)
    {
        return Waited([&](Async::ActionHandler& h) { return registry.Unregister(index, h); });
    }

    // A dataset manager over a memory store; every commit runs the central
    // registry's triggers.
    struct TriggerSetup
    {
        TriggerSetup()
            : timestamp(Dml::IncrementalTimestamp::Create(100)),
              registry(timestamp, Factory(), *memory.patterns),
              provider(*memory.store, Factory()),
              gateway(Dml::CreateDataGateway(*memory.patterns, provider, registry, timestamp))
        {
        }

        // The index of the new registration.
        std::uint32_t Add(Dml::Trigger& trigger, UnitPtr selection = Comp())
        {
            std::uint32_t index = 0;
            EXPECT_TRUE(RegisterTrigger(registry, trigger, index, selection).IsEmpty());
            return index;
        }

        Common::Error Register(std::uint32_t id, std::uint32_t group, std::int32_t score)
        {
            const UnitPtr object = Object(id, group, score);
            return Waited([&](Async::ActionHandler& h) { return gateway->Register(*object, h); });
        }

        Common::Error Update(std::uint32_t id, std::int32_t from, std::int32_t to)
        {
            const UnitPtr key = Key(id);
            const UnitPtr patch = Patch(id, from, to);
            return Waited([&](Async::ActionHandler& h) { return gateway->Update(*key, *patch, h); });
        }

        Common::Error Unregister(std::uint32_t id)
        {
            const UnitPtr key = Key(id);
            return Waited([&](Async::ActionHandler& h) { return gateway->Unregister(*key, h); });
        }

        // "id.score;" of every stored object, by id.
        std::string Stored()
        {
            TransactionPtr transaction = memory.Begin();
            Collector collector;
            EXPECT_TRUE(Done([&](Async::ActionHandler& h) {
                return transaction->Select(Spec(Comp()), collector, h);
            }).IsEmpty());
            std::vector<SharedUnit> objects = collector.objects;
            std::sort(objects.begin(), objects.end(),
                [](const SharedUnit& a, const SharedUnit& b) { return IdOf(*a) < IdOf(*b); });
            std::string text;
            for (const SharedUnit& object : objects)
                text += DescribeImage(object) + ";";
            return text;
        }

        boost::shared_ptr<Dml::Timestamp> timestamp;
        MemoryStore memory;
        Dml::CentralTriggerRegistry registry;
        Dml::CoreStorageProvider provider;
        std::auto_ptr<Dml::DataGateway> gateway;
    };
}
