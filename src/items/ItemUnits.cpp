#include "items/ItemUnits.h"

#include "common/Error.h"
#include "common/Guid.h"
#include "common/MessageCatalogue.h"
#include "common/Text.h"
#include "items/ItemKeyTags.h"
#include "items/ItemQueryPatterns.h"
#include "items/ReadOnlyItem.h"
#include "items/UnitFormNames.h"
#include "por/ArrayAccess.h"
#include "por/TypedAccess.h"
#include "por/UnitCopy.h"
#include "por/UnitUtilities.h"
#include "por/ops/UnitDiff.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace Qarn
{
    namespace Zel
    {
        namespace
        {
            const std::uint64_t kItemNotReadTag = 0xBBA41F4395E9796DULL;
            const std::uint64_t kItemTypeNotReadTag = 0xBBA41F4395E97948ULL;
            const std::uint64_t kTagNameNotGuidTag = 0xBBA41F4395E97A12ULL;

            typedef std::auto_ptr<Por::Construction::Unit> OwnedUnit;

            void Add(Por::Construction::Unit& target, const Por::PropertyName& name, OwnedUnit value,
                Por::Construction::UnitFactory& factory)
            {
                Por::Util::AddProperty(target, name, value, factory);
            }

            const Common::WString& ReadText(const Por::View::Unit& unit, const Por::PropertyName& name)
            {
                return Por::Util::GetUnitValue<Common::WString>(Por::Util::GetProperty(unit, name).GetUnit());
            }

            [[noreturn]] void ThrowUnconvertible(std::uint64_t lineTag, const Common::Error* cause)
            {
                Common::Error error(
                    lineTag, kUnconvertibleObjectCode, Common::GetMessageText(Common::Msg::PorBlockNotConvertible));
                if (cause)
                    error.SetSubError(*cause);
                throw error;
            }

            // Every property but the two key fields is a tag named by its GUID
            // text; a name that is not exactly that text is refused rather
            // than read as whatever GUID its first digits make.
            class TagReader : public Por::ItemProcessor<const Por::View::Property>
            {
            public:
                explicit TagReader(ItemKey& key) : m_key(key) {}

                bool Process(const Por::View::Property& property) override
                {
                    const Por::PropertyName& name = property.GetName();
                    if (name == Forms::kItemType || name == Forms::kLocalID)
                        return false;
                    Common::Guid id = {};
                    const char* text = name.GetText();
                    if (std::strlen(text) != Common::kGuidTextSize - 1 || !HasGuidTextShape(text) ||
                        !Common::GuidFromString(id, text))
                        ThrowUnconvertible(kTagNameNotGuidTag, nullptr);
                    const Common::WString& value = Por::Util::GetUnitValue<Common::WString>(property.GetUnit());
                    AppendKeyTag(m_key, ItemKeyTag(id, NarrowUnitText(value)));
                    return false;
                }

            private:
                ItemKey& m_key;
            };

            // Adds one property per tag: its GUID text, its value widened.
            class TagWriter : public ItemKeyTagConsumer
            {
            public:
                TagWriter(Por::Construction::Unit& unit, Por::Construction::UnitFactory& factory)
                    : m_unit(unit), m_factory(factory)
                {
                }

                bool Consume(const ItemKeyTag& tag) override
                {
                    Add(m_unit, TagPropertyName(tag), m_factory.CreateValue(Common::WidenString(tag.Value())),
                        m_factory);
                    return false;
                }

            private:
                Por::Construction::Unit& m_unit;
                Por::Construction::UnitFactory& m_factory;
            };

            // Reads the elements of an array in order, dropping repeats: a
            // short list is searched, a longer one keeps an ordered index.
            template <class T, class Read>
            class UniqueElementReader : public Por::ItemProcessor<const Por::View::Unit>
            {
            public:
                UniqueElementReader(std::vector<T>& out, Read read) : m_out(out), m_read(read) {}

                bool Process(const Por::View::Unit& element) override
                {
                    T value = m_read(element);
                    if (m_out.size() < kSearchedElements)
                    {
                        if (std::find(m_out.begin(), m_out.end(), value) == m_out.end())
                            m_out.push_back(value);
                        return false;
                    }
                    if (m_seen.empty())
                        m_seen.insert(m_out.begin(), m_out.end());
                    if (m_seen.insert(value).second)
                        m_out.push_back(value);
                    return false;
                }

            private:
                static const std::size_t kSearchedElements = 16;

                std::vector<T>& m_out;
                Read m_read;
                std::set<T> m_seen;
            };

            // An absent list is empty; a value that is no array throws the
            // type mismatch.
            template <class T, class Read>
            std::vector<T> ReadUniqueList(const Por::View::Unit& unit, const Por::PropertyName& name, Read read)
            {
                std::vector<T> result;
                if (const Por::View::Property* property = Por::Util::FindProperty(unit, name))
                {
                    const Por::View::ArrayValue& array = Por::GetArrayValue(property->GetUnit());
                    result.reserve(array.GetSize());
                    UniqueElementReader<T, Read> reader(result, read);
                    array.Enumerate(reader);
                }
                return result;
            }

            std::string ReadTypeID(const Por::View::Unit& element)
            {
                return NarrowUnitText(Por::Util::GetUnitValue<Common::WString>(element));
            }

            ItemKey ReadKey(const Por::View::Unit& element) { return DeserializeItemKey(element); }

            std::auto_ptr<Por::View::Unit> CopyOptional(
                const Por::View::Unit& unit, const Por::PropertyName& name, Por::Construction::UnitFactory& factory)
            {
                std::auto_ptr<Por::View::Unit> copy;
                if (const Por::View::Property* property = Por::Util::FindProperty(unit, name))
                    copy.reset(Por::Util::CopyUnit(property->GetUnit(), factory).release());
                return copy;
            }

            void AddIs(
                Por::Construction::Unit& target, const Common::WString& form, Por::Construction::UnitFactory& factory)
            {
                OwnedUnit value = factory.CreateValue(form);
                Por::Util::AddTrait(target, Forms::kIs, value, factory);
            }
        }

        Por::PropertyName TagPropertyName(const ItemKeyTag& tag)
        {
            char guid[Common::kGuidTextSize];
            return Por::PropertyName(Common::WidenCString(Common::FormatGuid(guid, tag.ID())));
        }

        std::string NarrowUnitText(const Common::WString& text)
        {
            std::string result;
            result.reserve(text.size());
            for (const Common::WChar unit : text)
            {
                if (unit == 0)
                    break;
                result += static_cast<char>(unit & 0xFF);
            }
            return result;
        }

        std::auto_ptr<Por::Construction::Unit> SerializeItemKey(
            const ItemKey& key, Por::Construction::UnitFactory& factory)
        {
            OwnedUnit unit = factory.CreateComposite();
            Add(*unit, Forms::kItemType, factory.CreateValue(Common::WidenString(key.ItemType)), factory);
            Add(*unit, Forms::kLocalID, factory.CreateValue(key.LocalID), factory);
            TagWriter tags(*unit, factory);
            ParseKeyTags(key, tags);
            Por::Util::AddNilTrait(*unit, Forms::kPrimaryKey, factory);
            AddIs(*unit, Forms::kItemKeyForm, factory);
            return unit;
        }

        ItemKey DeserializeItemKey(const Por::View::Unit& unit)
        {
            const Common::WString& type = ReadText(unit, Forms::kItemType);
            ItemKey key(ReadText(unit, Forms::kLocalID), NarrowUnitText(type));
            TagReader tags(key);
            Por::Util::EnumerateProperties(unit, tags);
            return key;
        }

        std::auto_ptr<Por::Construction::Unit> ItemKeysToUnit(
            const std::vector<ItemKey>& keys, Por::Construction::UnitFactory& factory)
        {
            OwnedUnit array = factory.CreateArray();
            Por::Construction::ArrayValue& elements = Por::GetArrayValue(*array);
            for (const ItemKey& key : keys)
                elements.PushBack(SerializeItemKey(key, factory));
            return array;
        }

        std::auto_ptr<Por::Construction::Unit> ItemTypeToUnit(
            const ItemType& type, Por::Construction::UnitFactory& factory)
        {
            OwnedUnit unit = factory.CreateComposite();
            OwnedUnit id = factory.CreateValue(Common::WidenString(type.ID()));
            Por::Util::AddNilTrait(*id, Forms::kPrimaryKey, factory);
            Add(*unit, Forms::kID, id, factory);
            OwnedUnit parents = factory.CreateArray();
            Por::Construction::ArrayValue& elements = Por::GetArrayValue(*parents);
            for (const std::string& parent : type.ParentTypes())
                elements.PushBack(factory.CreateValue(Common::WidenString(parent)));
            Add(*unit, Forms::kParentTypes, parents, factory);
            if (const boost::shared_ptr<const Por::View::Unit>& extensions = type.Extensions())
                Add(*unit, Forms::kExtensions, Por::Util::CopyUnit(*extensions, factory), factory);
            AddIs(*unit, Forms::kItemTypeForm, factory);
            return unit;
        }

        std::auto_ptr<ItemType> UnitToItemType(const Por::View::Unit& unit, Por::Construction::UnitFactory& factory)
        {
            try
            {
                const std::string id = NarrowUnitText(ReadText(unit, Forms::kID));
                const std::vector<std::string> parents =
                    ReadUniqueList<std::string>(unit, Forms::kParentTypes, &ReadTypeID);
                return std::auto_ptr<ItemType>(
                    new ItemType(id, false, parents, CopyOptional(unit, Forms::kExtensions, factory)));
            }
            catch (const Common::Error& error)
            {
                ThrowUnconvertible(kItemTypeNotReadTag, &error);
            }
        }

        namespace
        {
            // The parts of an item's form, each written from its own fields.
            enum FormParts : unsigned
            {
                kKeyPart = 1U,
                kDisplayedNamePart = 2U,
                kPathPart = 4U,
                kParentsPart = 8U,
                kDataPart = 16U,
                kTypePart = 32U,
                kWholeForm = 63U
            };

            // The item's form, or of it only the parts asked for.
            OwnedUnit ItemPartsToUnit(const Item& item, const Common::WString& basePath, unsigned parts,
                Por::Construction::UnitFactory& factory)
            {
                OwnedUnit unit = factory.CreateComposite();
                if (parts & kKeyPart)
                    Add(*unit, Forms::kID, SerializeItemKey(item.Key(), factory), factory);
                if (parts & kDisplayedNamePart)
                    Add(*unit, Forms::kDisplayedName, factory.CreateValue(item.DisplayedName()), factory);
                const Common::WString pathElement = (parts & kPathPart) ? item.PathElement() : Common::WString();
                if (parts & kPathPart)
                    Add(*unit, Forms::kPathElement, factory.CreateValue(pathElement), factory);
                if (parts & kParentsPart)
                    Add(*unit, Forms::kParents, ItemKeysToUnit(item.Parents(), factory), factory);
                if (parts & kDataPart)
                    if (const boost::shared_ptr<const Por::View::Unit> data = item.Data())
                        Add(*unit, Forms::kAttributes, Por::Util::CopyUnit(*data, factory), factory);
                if (parts & kPathPart)
                    Add(*unit, Forms::kFullPath,
                        factory.CreateValue(basePath.empty() ? pathElement : basePath + u'/' + pathElement), factory);
                if (parts & kTypePart)
                    AddIs(*unit, Forms::kItemForm, factory);
                return unit;
            }

            // The parts of two items' forms that may differ. A part written
            // from equal fields is an equal unit, which adds nothing to a
            // diff; data is always taken, as only its units can tell.
            unsigned PartsThatMayDiffer(const Item& left, const Item& right)
            {
                const ReadOnlyItem* const heldLeft = AsReadOnly(left);
                const ReadOnlyItem* const heldRight = AsReadOnly(right);
                unsigned parts = kDataPart;
                if (heldLeft && heldRight)
                {
                    if (!(heldLeft->HeldKey() == heldRight->HeldKey()))
                        parts |= kKeyPart;
                    if (heldLeft->HeldDisplayedName() != heldRight->HeldDisplayedName())
                        parts |= kDisplayedNamePart;
                    if (heldLeft->HeldPathElement() != heldRight->HeldPathElement())
                        parts |= kPathPart;
                    if (heldLeft->HeldParents() != heldRight->HeldParents())
                        parts |= kParentsPart;
                    return parts;
                }
                return kWholeForm;
            }
        }

        std::auto_ptr<Por::Construction::Unit> ItemToUnit(
            const Item& item, const Common::WString& basePath, Por::Construction::UnitFactory& factory)
        {
            return ItemPartsToUnit(item, basePath, kWholeForm, factory);
        }

        std::auto_ptr<Por::Construction::Unit> MakeItemPatch(
            const Item& oldItem, const Item& newItem, Por::Construction::UnitFactory& factory)
        {
            // The diff of two composites is made property by property, and
            // both forms carry the same type: what is left out of both
            // changes nothing in it.
            const unsigned parts = PartsThatMayDiffer(oldItem, newItem);
            const OwnedUnit before = ItemPartsToUnit(oldItem, Common::WString(), parts, factory);
            const OwnedUnit after = ItemPartsToUnit(newItem, Common::WString(), parts, factory);
            return Por::Util::MakePackedDiff(*before, *after, factory);
        }

        std::auto_ptr<Item> UnitToItem(const Por::View::Unit& unit, Por::Construction::UnitFactory& factory)
        {
            try
            {
                const ItemKey key = DeserializeItemKey(Por::Util::GetProperty(unit, Forms::kID).GetUnit());
                const Common::WString& displayedName = ReadText(unit, Forms::kDisplayedName);
                const Common::WString& pathElement = ReadText(unit, Forms::kPathElement);
                const std::vector<ItemKey> parents = ReadUniqueList<ItemKey>(unit, Forms::kParents, &ReadKey);
                return std::auto_ptr<Item>(new ReadOnlyItem(
                    key, pathElement, parents, displayedName, CopyOptional(unit, Forms::kAttributes, factory)));
            }
            catch (const Common::Error& error)
            {
                ThrowUnconvertible(kItemNotReadTag, &error);
            }
        }
    }
}
