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

                void BuildText(const Por::Util::UnitBuilderPtr& builder, const Common::WString& text)
                {
                    Por::Util::BuildValue(builder, text);
                    Por::Util::BuildEnd(builder);
                }

                void BuildKeyPattern(const Por::Util::UnitBuilderPtr& builder, const ItemKey& key)
                {
                    Patterns::KeyTagBuilder tags(builder, key);
                    ParseKeyTags(key, tags);
                    Por::Util::BuildEnd(builder);
                }

                // Opens the root and writes the children selection.
                Por::Util::UnitBuilderPtr StartChildrenPattern(
                    const ItemKey& parent, Por::Construction::UnitFactory& factory)
                {
                    const Por::Util::UnitBuilderPtr builder = Por::Util::CreateUnitBuilder(factory);
                    Por::Util::BuildComposite(builder);
                    Por::Util::BuildProperty(builder, Forms::kParents);
                    Por::Util::BuildArray(builder);
                    Por::Util::BuildTrait(builder, kIncludedInArray);
                    BuildKeyPattern(builder, parent);
                    Por::Util::BuildEnd(builder);
                    return builder;
                }

                // Adds "Is" to the open root, closes it and makes the selection.
                Dml::ViewSpec FinishPattern(const Por::Util::UnitBuilderPtr& builder, const Common::WString& form)
                {
                    Por::Util::BuildTrait(builder, Forms::kIs);
                    BuildText(builder, form);
                    Por::Util::BuildEnd(builder);
                    const boost::shared_ptr<const Por::View::Unit> selection(Por::Util::BuildResult(builder).release());
                    return Dml::ViewSpec(selection, boost::shared_ptr<const Por::View::Unit>());
                }
            }

            namespace Patterns
            {
                KeyTagBuilder::KeyTagBuilder(const Por::Util::UnitBuilderPtr& builder, const ItemKey& key)
                    : m_builder(builder)
                {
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
                    return false;
                }

                Dml::ViewSpec MakeItemPattern(const ItemKey& key, Por::Construction::UnitFactory& factory)
                {
                    const Por::Util::UnitBuilderPtr builder = Por::Util::CreateUnitBuilder(factory);
                    Por::Util::BuildComposite(builder);
                    Por::Util::BuildProperty(builder, Forms::kID);
                    Por::Util::BuildComposite(builder);
                    Por::Util::BuildTrait(builder, kEqualValue);
                    BuildKeyPattern(builder, key);
                    Por::Util::BuildEnd(builder);
                    return FinishPattern(builder, Forms::kItemForm);
                }

                Dml::ViewSpec MakeChildrenPattern(const ItemKey& parent, Por::Construction::UnitFactory& factory)
                {
                    return FinishPattern(StartChildrenPattern(parent, factory), Forms::kItemForm);
                }

                Dml::ViewSpec MakeChildPattern(
                    const ItemKey& parent, const Common::WString& name, Por::Construction::UnitFactory& factory)
                {
                    const Por::Util::UnitBuilderPtr builder = StartChildrenPattern(parent, factory);
                    Por::Util::BuildProperty(builder, Forms::kPathElement);
                    Por::Util::BuildValue(builder, name);
                    Por::Util::BuildTrait(builder, kEqualValue);
                    BuildText(builder, name);
                    Por::Util::BuildEnd(builder);
                    return FinishPattern(builder, Forms::kItemForm);
                }

                Dml::ViewSpec MakeItemTypePattern(Por::Construction::UnitFactory& factory)
                {
                    std::auto_ptr<Por::Construction::Unit> selection = factory.CreateComposite();
                    std::auto_ptr<Por::Construction::Unit> form = factory.CreateValue(Forms::kItemTypeForm);
                    Por::Util::AddTrait(*selection, Forms::kIs, form, factory);
                    return Dml::ViewSpec(boost::shared_ptr<const Por::View::Unit>(selection.release()),
                        boost::shared_ptr<const Por::View::Unit>());
                }
            }

            void AddProxiable(Por::Construction::Unit& composite, bool value, Por::Construction::UnitFactory& factory)
            {
                std::auto_ptr<Por::Construction::Unit> unit = factory.CreateValue(value);
                Por::Util::AddProperty(composite, kProxiable, unit, factory);
            }

            void SetProxiable(
                boost::shared_ptr<Por::Construction::Unit>& unit, bool value, Por::Construction::UnitFactory& factory)
            {
                if (!unit)
                    unit.reset(factory.CreateComposite().release());
                AddProxiable(*unit, value, factory);
            }
        }
    }
}
