/*
 * Item and type callbacks that keep what they are given and, following a script, stop or throw at
 * a chosen call. Each callback first takes its call number from the script, then stores its
 * argument, and lastly asks the script whether to stop. The script and the stored list have
 * separate locks.
 */
#include "support/RecordingItemConsumers.h"

#include "common/Error.h"

#include <new>
#include <stdexcept>

namespace TestSupport
{
    int CallScript::Next()
    {
        int call;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Counting under the lock gives concurrent calls distinct numbers. They start at 1, so
            // a throw position of 0 never matches.
            call = ++m_calls;
        }
        if (call != m_throwAt)
            return call;
        switch (m_thrown)
        {
            case Thrown::kStdException:
                throw std::runtime_error("the consumer throws");
            case Thrown::kOutOfMemory:
                throw std::bad_alloc();
            case Thrown::kOther:
                throw call;
            default:
                throw Common::Error(kThrownTag, kThrownCode, "the consumer throws");
        }
    }

    int CallScript::GetCalls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

    bool RecordingItemConsumer::Consume(std::auto_ptr<Qarn::Zel::Item>& item)
    {
        // Taken before the release below: when it throws, the caller still owns the item and
        // nothing is kept. With a throw at call 2, three calls leave a count of 3 but two items.
        const int call = m_script.Next();
        const boost::shared_ptr<const Qarn::Zel::Item> kept(item.release());
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.push_back(kept);
        // The item that triggers the stop has already been kept. With a stop after 2, call 1
        // returns false, and calls 2 and 3 return true.
        return m_script.StopsAt(call);
    }

    std::vector<boost::shared_ptr<const Qarn::Zel::Item>> RecordingItemConsumer::GetItems() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_items;
    }

    std::vector<Common::WString> RecordingItemConsumer::PathElements() const
    {
        std::vector<Common::WString> names;
        for (const boost::shared_ptr<const Qarn::Zel::Item>& item : GetItems())
            names.push_back(item->PathElement());
        return names;
    }

    bool RecordingTypeProcessor::Process(const boost::shared_ptr<const Qarn::Zel::ItemType>& type)
    {
        const int call = m_script.Next();
        std::lock_guard<std::mutex> lock(m_lock);
        m_types.push_back(type);
        return m_script.StopsAt(call);
    }

    std::vector<boost::shared_ptr<const Qarn::Zel::ItemType>> RecordingTypeProcessor::GetTypes() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_types;
    }

    std::vector<std::string> RecordingTypeProcessor::IDs() const
    {
        std::vector<std::string> ids;
        for (const boost::shared_ptr<const Qarn::Zel::ItemType>& type : GetTypes())
            ids.push_back(type->ID());
        return ids;
    }
}
