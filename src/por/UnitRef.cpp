#include "por/UnitRef.h"

#include "common/MessageCatalogue.h"
#include "por/ModuleError.h"
#include "por/TypedAccess.h"
#include "por/UnitVisitors.h"

#include <cstring>
#include <string>

namespace Por
{
    namespace Util
    {
        namespace
        {
            const std::uint64_t kNullUnitRefTag = 0x6C1E2B0F4D9A3716ULL;

            // Built on first use, so that static initialisers elsewhere may read maps.
            const PropertyName& KeyName()
            {
                static const PropertyName name("first");
                return name;
            }

            const PropertyName& ValueName()
            {
                static const PropertyName name("second");
                return name;
            }

            // The view and the construction interfaces that a map is read through.
            template <class U>
            struct MapInterfaces;

            template <>
            struct MapInterfaces<const View::Unit>
            {
                typedef const View::ArrayValue Array;
                typedef const View::CompositeValue Composite;
                typedef const View::Property Property;
                typedef View::NullVisitor NullVisitor;
            };

            template <>
            struct MapInterfaces<Construction::Unit>
            {
                typedef Construction::ArrayValue Array;
                typedef Construction::CompositeValue Composite;
                typedef Construction::Property Property;
                typedef Construction::NullVisitor NullVisitor;
            };

            template <class U>
            class MapElementFinder : public MapInterfaces<U>::NullVisitor
            {
                typedef MapInterfaces<U> Interfaces;
                typedef typename Interfaces::Property Property;

            public:
                using Interfaces::NullVisitor::Visit;

                explicit MapElementFinder(const PropertyName& key) : m_key(key), m_result(nullptr) {}

                void Visit(typename Interfaces::Array& array) override
                {
                    ArrayItemsProcessor items(m_key, m_result);
                    array.Enumerate(items);
                }

                void Visit(typename Interfaces::Composite& composite) override
                {
                    ResultObserver observer(m_result);
                    composite.Find(m_key, observer);
                }

                U* GetResult() const { return m_result; }

            private:
                class ResultObserver : public ItemProcessor<Property>
                {
                public:
                    explicit ResultObserver(U*& result) : m_result(result) {}

                    bool Process(Property& property) override
                    {
                        m_result = &property.GetUnit();
                        return true;
                    }

                private:
                    U*& m_result;
                };

                class ArrayItemsProcessor : public ItemProcessor<U>
                {
                public:
                    ArrayItemsProcessor(const PropertyName& key, U*& result) : m_key(key), m_result(result) {}

                    bool Process(U& element) override
                    {
                        KeyValueAccessor accessor(m_key, m_result);
                        element.Accept(accessor);
                        return accessor.m_matched;
                    }

                private:
                    class KeyValueAccessor : public ItemProcessor<Property>, public Interfaces::NullVisitor
                    {
                    public:
                        using Interfaces::NullVisitor::Visit;

                        KeyValueAccessor(const PropertyName& key, U*& result)
                            : m_matched(false), m_key(key), m_result(result)
                        {
                        }

                        void Visit(typename Interfaces::Composite& composite) override
                        {
                            composite.Find(KeyName(), *this);
                            if (m_matched)
                            {
                                ResultObserver observer(m_result);
                                composite.Find(ValueName(), observer);
                            }
                        }

                        // Keys compare as the low bytes of their 16-bit units.
                        bool Process(Property& first) override
                        {
                            const Common::WString text =
                                GetUnitValueOr<Common::WString>(first.GetUnit(), Common::WString());
                            std::string narrowed(text.size(), '\0');
                            for (std::size_t i = 0; i < text.size(); ++i)
                                narrowed[i] = static_cast<char>(text[i] & 0xFF);
                            m_matched = std::strcmp(narrowed.c_str(), m_key.GetText()) == 0;
                            return true;
                        }

                        bool m_matched;

                    private:
                        const PropertyName& m_key;
                        U*& m_result;
                    };

                    const PropertyName& m_key;
                    U*& m_result;
                };

                const PropertyName& m_key;
                U* m_result;
            };
        }

        template <class U>
        void UnitRef<U>::ThrowIfNull() const
        {
            if (!m_unit)
                ThrowModuleError(kNullUnitRefTag, kElementNotFoundCode, Common::Msg::PorArrayElementNotFound);
        }

        template <class U>
        UnitRef<U> UnitRef<U>::FindMapValue(const PropertyName& key) const
        {
            if (!m_unit)
                return UnitRef();
            MapElementFinder<U> finder(key);
            m_unit->Accept(finder);
            return UnitRef(finder.GetResult());
        }

        template class UnitRef<const View::Unit>;
        template class UnitRef<Construction::Unit>;
    }
}
