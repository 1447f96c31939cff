#pragma once

#include "por/View.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Qarn
{
    namespace Zel
    {
        class ItemType
        {
        public:
            // With includeSelf the ID is appended to the parent types unless
            // it is among them already. The extensions are taken over; null
            // gives a type without them.
            ItemType(const std::string& id, bool includeSelf, const std::vector<std::string>& parentTypes,
                std::auto_ptr<Por::View::Unit> extensions);
            ItemType(const std::string& id, bool includeSelf, std::auto_ptr<Por::View::Unit> extensions);
            virtual ~ItemType();

            const std::string& ID() const { return m_id; }
            const std::vector<std::string>& ParentTypes() const { return m_parentTypes; }
            const boost::shared_ptr<const Por::View::Unit>& Extensions() const { return m_extensions; }

            // Whole strings only: "vok::vm::machine" is no parent type of a
            // list holding "kos::vok::vm::machine".
            bool HasParentType(const std::string& typeID) const;

        private:
            std::string m_id;
            std::vector<std::string> m_parentTypes;
            boost::shared_ptr<const Por::View::Unit> m_extensions;
        };
    }
}
