#include "items/ReadOnlyItem.h"

namespace Qarn
{
    namespace Zel
    {
        ReadOnlyItem::ReadOnlyItem(const ItemKey& key, const Common::WString& pathElement,
            const std::vector<ItemKey>& parents, const Common::WString& displayedName,
            std::auto_ptr<Por::View::Unit> data)
            : m_pathElement(pathElement),
              m_parents(parents),
              m_key(key),
              m_displayedName(displayedName),
              m_data(data.release())
        {
        }

        ReadOnlyItem::ReadOnlyItem(
            const ItemKey& key, const Common::WString& displayedName, std::auto_ptr<Por::View::Unit> data)
            : m_pathElement(key.LocalID), m_key(key), m_displayedName(displayedName), m_data(data.release())
        {
        }

        ReadOnlyItem::ReadOnlyItem(const ItemKey& key, const std::vector<ItemKey>& parents,
            const Common::WString& displayedName, std::auto_ptr<Por::View::Unit> data)
            : m_pathElement(key.LocalID),
              m_parents(parents),
              m_key(key),
              m_displayedName(displayedName),
              m_data(data.release())
        {
        }

        ReadOnlyItem::ReadOnlyItem(const ReadOnlyItem& other)
            : Common::NonCopyable(),
              Item(),
              m_pathElement(other.m_pathElement),
              m_parents(other.m_parents),
              m_key(other.m_key),
              m_displayedName(other.m_displayedName),
              m_data(other.m_data)
        {
        }

        ItemKey ReadOnlyItem::Key() const { return m_key; }

        Common::WString ReadOnlyItem::PathElement() const { return m_pathElement; }

        Common::WString ReadOnlyItem::DisplayedName() const { return m_displayedName; }

        boost::shared_ptr<const Por::View::Unit> ReadOnlyItem::Data() const { return m_data; }

        std::vector<ItemKey> ReadOnlyItem::Parents() const { return m_parents; }

        std::auto_ptr<Item> ReadOnlyItem::Clone() const { return std::auto_ptr<Item>(new ReadOnlyItem(*this)); }
    }
}
