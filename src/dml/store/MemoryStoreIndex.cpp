/*
 * Turns a composite into a 64-bit hash and works out which hashes a stored object is filed under
 * and which single hash a selection looks up. IndexHashes::Of serves the stored side and Selected
 * the query side. Both go through IndexHash with the same property name, and that is what lets a
 * lookup find its objects. A hash only narrows the candidates: composites that differ may share
 * one, so the store still runs the pattern on every entry it visits.
 */
#include "dml/store/MemoryStoreIndex.h"

#include "por/ArrayAccess.h"
#include "por/TypedAccess.h"
#include "por/UnitUtilities.h"
#include "por/UnitVisitors.h"
#include "por/ValueTypeIndex.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace Dml
{
    namespace Detail
    {
        namespace
        {
            const std::uint64_t kHashSeed = 0xCBF29CE484222325ULL;

            // Each step can be undone (a shift xor, or a multiplication by an odd number), so
            // different inputs never merge here. The shifts bring high bits down, which
            // multiplication alone never does. Zero stays zero.
            std::uint64_t Mix(std::uint64_t hash)
            {
                hash ^= hash >> 33;
                hash *= 0xFF51AFD7ED558CCDULL;
                hash ^= hash >> 33;
                hash *= 0xC4CEB9FE1A85EC53ULL;
                return hash ^ (hash >> 33);
            }

            // Passing an earlier result as `hash` continues that hash, so fields can be chained; a
            // size of zero returns it unchanged. Numbers go in as raw memory, so the result
            // depends on the machine's byte order.
            std::uint64_t HashBytes(const void* data, std::size_t size, std::uint64_t hash)
            {
                const unsigned char* bytes = static_cast<const unsigned char*>(data);
                for (std::size_t i = 0; i < size; ++i)
                    hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
                return hash;
            }

            // The bits that every number equal to this one has in its kind.
            template <class T>
            std::uint64_t NumberBits(T value)
            {
                // A floating kind other than double would pick this template and stop here, rather
                // than lose its fraction in the cast below.
                static_assert(std::is_integral<T>::value, "an integral kind");
                return static_cast<std::uint64_t>(value);
            }

            std::uint64_t NumberBits(double value)
            {
                // The two zeros compare equal; NaN equals nothing, so any bits serve.
                if (value == 0)
                    value = 0;
                std::uint64_t bits = 0;
                std::memcpy(&bits, &value, sizeof bits);
                return bits;
            }

            // The kind of one property's unit and, for a text or a number, its value.
            class ValueHasher
            {
            public:
                explicit ValueHasher(std::uint64_t hash) : m_hash(hash) {}

                // Taken by kinds without an overload below, such as arrays and nested composites:
                // only the kind counts, so two arrays with different elements hash alike.
                template <class Value>
                void operator()(const Value&)
                {
                    Kind(Value::kKindIndex);
                }

                template <class T>
                void operator()(const Por::View::ScalarValue<T>& value)
                {
                    // The kind goes in before the value, so the same number held in two different
                    // kinds gives two different hashes.
                    Kind(Por::View::ScalarValue<T>::kKindIndex);
                    const std::uint64_t bits = NumberBits(value.GetValue());
                    m_hash = HashBytes(&bits, sizeof bits, m_hash);
                }

                void operator()(const Por::View::ComplexValue<Common::WString>& value)
                {
                    Kind(Por::Kind::String);
                    const Common::WString& text = value.GetValue();
                    // No length or terminator is needed, because the text is the last thing hashed
                    // for its property. An empty text adds only its kind.
                    m_hash = HashBytes(text.data(), text.size() * sizeof(Common::WChar), m_hash);
                }

                std::uint64_t GetHash() const { return m_hash; }

            private:
                void Kind(std::uint32_t kind) { m_hash = HashBytes(&kind, sizeof kind, m_hash); }

                std::uint64_t m_hash;
            };

            // Each property mixed on its own and summed, so that the order
            // in which a composite lists them does not count.
            class CompositeHasher : public Por::ItemProcessor<const Por::View::Property>
            {
            public:
                bool Process(const Por::View::Property& property) override
                {
                    const char* name = property.GetName().GetText();
                    // The terminating zero is hashed too, marking where the name ends and the kind
                    // begins.
                    ValueHasher hasher(HashBytes(name, std::strlen(name) + 1, kHashSeed));
                    Por::View::Detail::UnitVisitorAdaptor<ValueHasher> adaptor(hasher);
                    property.GetUnit().Accept(adaptor);
                    // Unsigned addition wraps and ignores order: {a, b} and {b, a} give the same
                    // sum. A composite without properties leaves it at 0.
                    m_sum += Mix(hasher.GetHash());
                    return false;
                }

                std::uint64_t m_sum = 0;
            };

            // The one trait of that name whose value is a composite, or null.
            class CompositeOperand : public Por::ItemProcessor<const Por::View::Trait>
            {
            public:
                bool Process(const Por::View::Trait& trait) override
                {
                    // An operand of another kind has no index hash, so the search goes on to the
                    // next trait of that name.
                    if (Por::Util::GetValueTypeIndex(trait.GetValue()) != Por::Kind::Composite)
                        return false;
                    m_operand = &trait.GetValue();
                    return true;
                }

                const Por::View::Unit* m_operand = nullptr;
            };

            // The result points into `pattern` and is valid only as long as that unit lives.
            const Por::View::Unit* FindCompositeOperand(
                const Por::View::Unit& pattern, const Por::PropertyName& property, const Por::PropertyName& trait)
            {
                const Por::View::Property* found = Por::Util::FindProperty(pattern, property);
                if (!found)
                    return nullptr;
                CompositeOperand operand;
                found->GetUnit().GetTraits().Find(trait, operand);
                return operand.m_operand;
            }

            class ParentHashes : public Por::ItemProcessor<const Por::View::Unit>
            {
            public:
                ParentHashes(const Por::PropertyName& property, std::vector<std::uint64_t>& hashes)
                    : m_property(property), m_hashes(hashes)
                {
                }

                bool Process(const Por::View::Unit& parent) override
                {
                    // Elements that are not composites get no hash, as Selected only ever looks up
                    // composites.
                    if (Por::Util::GetValueTypeIndex(parent) == Por::Kind::Composite)
                        m_hashes.push_back(IndexHash(m_property, parent));
                    return false;
                }

            private:
                const Por::PropertyName& m_property;
                std::vector<std::uint64_t>& m_hashes;
            };
        }

        std::uint64_t IndexHash(const Por::PropertyName& property, const Por::View::Unit& composite)
        {
            CompositeHasher hasher;
            Por::Util::EnumerateProperties(composite, hasher);
            const char* name = property.GetText();
            // The property name keeps the two uses apart: an object whose own key is K and one
            // lying under K are filed under different hashes, though both hash the same composite.
            return Mix(HashBytes(name, std::strlen(name), hasher.m_sum));
        }

        // Without properties Of returns no hashes and Selected returns false, so m_properties is
        // never read and selections walk the whole table.
        IndexHashes::IndexHashes() : m_enabled(false) {}

        IndexHashes::IndexHashes(const IndexedProperties& properties) : m_enabled(true), m_properties(properties) {}

        std::vector<std::uint64_t> IndexHashes::Of(const Por::View::Unit& unit) const
        {
            std::vector<std::uint64_t> hashes;
            if (!m_enabled || Por::Util::GetValueTypeIndex(unit) != Por::Kind::Composite)
                return hashes;
            const Por::View::Property* key = Por::Util::FindProperty(unit, m_properties.key);
            if (key && Por::Util::GetValueTypeIndex(key->GetUnit()) == Por::Kind::Composite)
                hashes.push_back(IndexHash(m_properties.key, key->GetUnit()));
            const Por::View::Property* parents = Por::Util::FindProperty(unit, m_properties.parents);
            if (parents && Por::Util::GetValueTypeIndex(parents->GetUnit()) == Por::Kind::Array)
            {
                ParentHashes parentHashes(m_properties.parents, hashes);
                Por::GetArrayValue(parents->GetUnit()).Enumerate(parentHashes);
            }
            // Sorting brings equal hashes together for unique to drop: {7, 3, 7} becomes {3, 7}.
            // An object listing the same parent twice thus gets that hash once.
            std::sort(hashes.begin(), hashes.end());
            hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
            return hashes;
        }

        // `hash` is written only when the result is true.
        bool IndexHashes::Selected(const Por::View::Unit& selection, std::uint64_t& hash) const
        {
            if (!m_enabled || Por::Util::GetValueTypeIndex(selection) != Por::Kind::Composite)
                return false;
            static const Por::PropertyName kEqualValue("EqualValue");
            static const Por::PropertyName kIncludedInArray("IncludedInArray");
            // The key is tried first, and its hash alone is used even if the selection also names
            // a parent. That suffices, since the pattern is still tested in full on each
            // candidate.
            if (const Por::View::Unit* key = FindCompositeOperand(selection, m_properties.key, kEqualValue))
            {
                hash = IndexHash(m_properties.key, *key);
                return true;
            }
            if (const Por::View::Unit* parent = FindCompositeOperand(selection, m_properties.parents, kIncludedInArray))
            {
                hash = IndexHash(m_properties.parents, *parent);
                return true;
            }
            return false;
        }
    }
}
