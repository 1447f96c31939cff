/*
 * Builds the units that select an item, the children of a parent, one child by name, or item
 * types, and wraps them in a Dml::ViewSpec whose second unit is empty. Conditions are written as
 * traits on the property they restrict. The three item patterns end in Finish, which marks the
 * root with the item form and gives up write access to it. KeyTagBuilder writes a key through a
 * unit builder instead, and the Proxiable helpers add a single flag to a composite.
 */
#include "items/ItemQueryPatterns.h"

#include "common/Guid.h"
#include "common/Text.h"
#include "items/ItemUnits.h"
#include "items/UnitFormNames.h"
#include "por/UnitUtilities.h"

namespace Qarn
{
    namespace Zel
    {
        namespace Query
        {
            namespace
            {
                const Por::PropertyName kEqualValue("EqualValue");
                const Por::PropertyName kIncludedInArray("IncludedInArray");
                const Por::PropertyName kProxiable("Proxiable");

                // Expects a property or trait to have been opened just before. The BuildEnd
                // belongs to the text value, not to the composite around it.
                void BuildText(const Por::Util::UnitBuilderPtr& builder, const Common::WString& text)
                {
                    Por::Util::BuildValue(builder, text);
                    Por::Util::BuildEnd(builder);
                }

                // Copying an Owned moves the unit and leaves the source null, so there is one
                // owner at a time.
                typedef std::auto_ptr<Por::Construction::Unit> Owned;

                // The root with the children selection: the key pattern is
                // the key in its stored form.
                Owned StartChildren(const ItemKey& parent, Por::Construction::UnitFactory& factory)
                {
                    // The array gets no elements; the key to look for is carried by its
                    // IncludedInArray trait, which has to be added before the array goes into the
                    // root.
                    Owned parents = factory.CreateArray();
                    Owned stored = SerializeItemKey(parent, factory);
                    Por::Util::AddTrait(*parents, kIncludedInArray, stored, factory);
                    Owned root = factory.CreateComposite();
                    Por::Util::AddProperty(*root, Forms::kParents, parents, factory);
                    return root;
                }

                // Adds "Is" of the item form to the root and makes the selection.
                Dml::ViewSpec Finish(Owned root, Por::Construction::UnitFactory& factory)
                {
                    // The trait must be added first, as the finished selection is reachable only
                    // as a const unit.
                    Owned form = factory.CreateValue(Forms::kItemForm);
                    Por::Util::AddTrait(*root, Forms::kIs, form, factory);
                    // release() passes the unit to the shared_ptr, which deletes it from then on.
                    return Dml::ViewSpec(boost::shared_ptr<const Por::View::Unit>(root.release()),
                        boost::shared_ptr<const Por::View::Unit>());
                }
            }

            namespace Patterns
            {
                KeyTagBuilder::KeyTagBuilder(const Por::Util::UnitBuilderPtr& builder, const ItemKey& key)
                    : m_builder(builder)
                {
                    // This composite is not ended in the constructor, so that Consume can add
                    // further properties to it. It has to be ended after the last tag.
                    Por::Util::BuildComposite(m_builder);
                    Por::Util::BuildProperty(m_builder, Forms::kItemType);
                    BuildText(m_builder, Common::WidenString(key.ItemType));
                    Por::Util::BuildProperty(m_builder, Forms::kLocalID);
                    BuildText(m_builder, key.LocalID);
                    Por::Util::BuildTrait(m_builder, Forms::kPrimaryKey);
                    Por::Util::BuildNil(m_builder);
                    Por::Util::BuildEnd(m_builder);
                    Por::Util::BuildTrait(m_builder, Forms::kIs);
                    BuildText(m_builder, Forms::kItemKeyForm);
                }

                bool KeyTagBuilder::Consume(const ItemKeyTag& tag)
                {
                    Por::Util::BuildProperty(m_builder, TagPropertyName(tag));
                    BuildText(m_builder, Common::WidenString(tag.Value()));
                    // False asks for more, so ParseKeyTags goes on to the next tag.
                    return false;
                }

                Dml::ViewSpec MakeItemPattern(const ItemKey& key, Por::Construction::UnitFactory& factory)
                {
                    // The composite stays without properties; the stored key is attached as its
                    // EqualValue trait.
                    Owned id = factory.CreateComposite();
                    Owned stored = SerializeItemKey(key, factory);
                    Por::Util::AddTrait(*id, kEqualValue, stored, factory);
                    Owned root = factory.CreateComposite();
                    Por::Util::AddProperty(*root, Forms::kID, id, factory);
                    return Finish(root, factory);
                }

                Dml::ViewSpec MakeChildrenPattern(const ItemKey& parent, Por::Construction::UnitFactory& factory)
                {
                    // The parent is the only condition here besides the item form.
                    return Finish(StartChildren(parent, factory), factory);
                }

                Dml::ViewSpec MakeChildPattern(
                    const ItemKey& parent, const Common::WString& name, Por::Construction::UnitFactory& factory)
                {
                    // Starts from the same root as MakeChildrenPattern and narrows it by one more
                    // property.
                    Owned root = StartChildren(parent, factory);
                    Owned element = factory.CreateValue(name);
                    // The same text is needed in two units, since one becomes the property and the
                    // other its trait, and a unit has one owner. For the name "a", PathElement is
                    // "a" with an EqualValue of "a".
                    Owned wanted = factory.CreateValue(name);
                    Por::Util::AddTrait(*element, kEqualValue, wanted, factory);
                    Por::Util::AddProperty(*root, Forms::kPathElement, element, factory);
                    return Finish(root, factory);
                }

                Dml::ViewSpec MakeItemTypePattern(Por::Construction::UnitFactory& factory)
                {
                    // Finish is not used, because it would mark the root with the item form
                    // instead of the item type form.
                    std::auto_ptr<Por::Construction::Unit> selection = factory.CreateComposite();
                    std::auto_ptr<Por::Construction::Unit> form = factory.CreateValue(Forms::kItemTypeForm);
                    Por::Util::AddTrait(*selection, Forms::kIs, form, factory);
                    return Dml::ViewSpec(boost::shared_ptr<const Por::View::Unit>(selection.release()),
                        boost::shared_ptr<const Por::View::Unit>());
                }
            }

            void AddProxiable(Por::Construction::Unit& composite, bool value, Por::Construction::UnitFactory& factory)
            {
                // The flag is written for false as well, so a false value is stated rather than
                // left out.
                std::auto_ptr<Por::Construction::Unit> unit = factory.CreateValue(value);
                Por::Util::AddProperty(composite, kProxiable, unit, factory);
            }

            void SetProxiable(
                boost::shared_ptr<Por::Construction::Unit>& unit, bool value, Por::Construction::UnitFactory& factory)
            {
                // An empty pointer receives a new composite, which the caller sees through the
                // reference. A unit already there is extended in place, so other holders of the
                // same pointer see the flag too.
                if (!unit)
                    unit.reset(factory.CreateComposite().release());
                AddProxiable(*unit, value, factory);
            }
        }
    }
}
