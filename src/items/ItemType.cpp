#include "items/ItemType.h"

#include <algorithm>

namespace Qarn
{
    namespace Zel
    {
        ItemType::ItemType(const std::string& id, bool includeSelf, const std::vector<std::string>& parentTypes,
            std::auto_ptr<Por::View::Unit> extensions)
            : m_id(id), m_parentTypes(parentTypes), m_extensions(extensions.release())
        {
            if (includeSelf && !HasParentType(m_id))
                m_parentTypes.push_back(m_id);
        }

        ItemType::ItemType(const std::string& id, bool includeSelf, std::auto_ptr<Por::View::Unit> extensions)
            : m_id(id), m_extensions(extensions.release())
        {
            if (includeSelf)
                m_parentTypes.push_back(m_id);
        }

        ItemType::~ItemType() {}

        bool ItemType::HasParentType(const std::string& typeID) const
        {
            return std::find(m_parentTypes.begin(), m_parentTypes.end(), typeID) != m_parentTypes.end();
        }
    }
}
