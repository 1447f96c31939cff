#pragma once

#include "items/ItemUpdates.h"
#include "support/RecordingItemConsumers.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    // One call of an update consumer as it arrived.
    struct RecordedUpdate
    {
        enum Kind
        {
            Appeared,
            Changed,
            Disappeared
        };

        Kind kind;
        Qarn::Zel::ItemKey key;
        Common::WString pathElement;
        // Empty for a disappearance.
        boost::shared_ptr<const Qarn::Zel::Item> item;
    };

    // Takes every item it is handed and keeps the calls in order; throws
    // (a Common::Error with CallScript::kThrownCode unless told otherwise)
    // at the k-th call (0: never), before it records anything. Calls may
    // come from any thread.
    class RecordingUpdateConsumer : public Qarn::Zel::ItemUpdateConsumer
    {
    public:
        explicit RecordingUpdateConsumer(int throwAt = 0, CallScript::Thrown thrown = {}) : m_script(0, throwAt, thrown)
        {
        }

        void ItemAppeared(std::auto_ptr<Qarn::Zel::Item>& item) override;
        void ItemChanged(std::auto_ptr<Qarn::Zel::Item>& item) override;
        void ItemDisappeared(const std::pair<Qarn::Zel::ItemKey, Qarn::Zel::ItemName>& item) override;

        int GetCallCount() const { return m_script.GetCalls(); }
        std::vector<RecordedUpdate> GetUpdates() const;
        // "+name", "~name" and "-name" by path element (narrowed), in order.
        std::vector<std::string> Events() const;
        // The items as the updates leave them: appearances and changes set
        // an entry, disappearances remove it.
        std::map<Qarn::Zel::ItemKey, boost::shared_ptr<const Qarn::Zel::Item>> Picture() const;

    private:
        void Keep(RecordedUpdate::Kind kind, std::auto_ptr<Qarn::Zel::Item>& item);

        CallScript m_script;
        mutable std::mutex m_lock;
        std::vector<RecordedUpdate> m_updates;
    };

    // Reads until the receiver has had `calls` calls in all; each read ends
    // once it has delivered what was pending, and one that does not end
    // within 100 ms is cancelled and tried again.
    void ReadUntil(Qarn::Zel::ItemUpdateSubscription& subscription, RecordingUpdateConsumer& receiver, int calls);
}
