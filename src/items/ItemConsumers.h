#pragma once

#include "common/NonCopyable.h"
#include "common/Types.h"
#include "items/Item.h"
#include "items/ItemType.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace Qarn
{
    namespace Zel
    {
        // What FindChild looks for: a child matches when its path element
        // equals it.
        typedef Common::WString ItemName;

        class ItemConsumer : public virtual Common::NonCopyable
        {
        public:
            ~ItemConsumer() override {}

            // May take the item out of the pointer; what it leaves the caller
            // destroys. True: no further items for this request.
            virtual bool Consume(std::auto_ptr<Item>& item) = 0;
        };

        class ItemTypeProcessor : public virtual Common::NonCopyable
        {
        public:
            ~ItemTypeProcessor() override {}

            // True: no further types wanted.
            virtual bool Process(const boost::shared_ptr<const ItemType>& type) = 0;
        };

        // The item interfaces and the job interfaces each have a base of their
        // own that forbids copies; a job hands out this member instead of
        // being the consumer itself.
        template <class Owner>
        class ConsumerOf : public ItemConsumer
        {
        public:
            explicit ConsumerOf(Owner& owner) : m_owner(owner) {}

            bool Consume(std::auto_ptr<Item>& item) override { return m_owner.Consume(item); }

        private:
            Owner& m_owner;
        };

        // The one callback interface without the non-copyable base.
        class ItemTypeIDProcessor
        {
        public:
            virtual ~ItemTypeIDProcessor() {}

            virtual void Process(const std::string& typeID) = 0;
        };
    }
}
