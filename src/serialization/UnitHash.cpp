/*
 * Computes the MD5 digest of a unit tree from its canonical bytes, without holding those bytes in
 * memory as a whole. WalkUnit and UnitEvents call each other down the tree, the writer turns their
 * events into bytes, and DigestSink gathers these for MD5. In-memory units are read directly and
 * others through Accept and Enumerate; both paths must give the same events in the same order, or
 * equal trees would hash differently. MD5HashConsumer buffers pieces from its own callers and
 * shares no state with the walk.
 */
#include "serialization/UnitHash.h"

#include "por/InMemoryUnits.h"
#include "por/UnitNesting.h"
#include "por/UnitVisitors.h"
#include "serialization/CanonicalWriter.h"

#include <cstring>

namespace Por
{
    namespace Util
    {
        MD5HashConsumer::MD5HashConsumer() : m_pending(0) {}

        void MD5HashConsumer::Flush()
        {
            if (m_pending != 0)
                m_context.Update(m_buffer, m_pending);
            m_pending = 0;
        }

        // Callers may cut their data anywhere: MD5 depends on the bytes and their order, not on
        // how they are split between calls.
        void MD5HashConsumer::Consume(const void* data, std::uint32_t length)
        {
            // m_pending never exceeds the buffer size, so the subtraction cannot wrap, while a
            // 32-bit sum of m_pending and a large length could.
            if (length <= sizeof m_buffer - m_pending)
            {
                // Most pieces are a tag or a number: copied in place, a
                // library call costs more than the bytes.
                std::uint8_t* const out = m_buffer + m_pending;
                const std::uint8_t* const in = static_cast<const std::uint8_t*>(data);
                if (length <= 8)
                {
                    for (std::uint32_t i = 0; i < length; ++i)
                        out[i] = in[i];
                }
                else
                {
                    std::memcpy(out, in, length);
                }
                m_pending += length;
                return;
            }
            // The bytes already held come earlier in the stream and must reach the digest before
            // this piece.
            Flush();
            // The buffer is empty now, so a shorter piece starts it afresh; one that is at least
            // as large as the buffer skips the copy.
            if (length < sizeof m_buffer)
            {
                std::memcpy(m_buffer, data, length);
                m_pending = length;
            }
            else
                m_context.Update(data, length);
        }

        // MD5 finalisation appends padding and the total length, so all Consume calls belong
        // before this one.
        UnitHash MD5HashConsumer::GetDigest()
        {
            Flush();
            UnitHash digest;
            m_context.Final(digest.data());
            return digest;
        }

        namespace
        {
            // The canonical bytes gathered in place and handed to the digest
            // in whole blocks.
            class DigestSink
            {
            public:
                DigestSink() : m_pending(0) {}

                void Put(const void* data, std::uint32_t length)
                {
                    if (length <= kBytes - m_pending)
                    {
                        std::memcpy(m_buffer + m_pending, data, length);
                        m_pending += length;
                    }
                    else
                        PutBeyond(data, length);
                }

                // Gives each character two bytes, the second zero: "A" becomes 41 00, as in
                // little-endian 16-bit text. The count is in characters, so twice as many bytes
                // are written.
                void PutWidened(const char* text, std::uint32_t count)
                {
                    for (std::uint32_t done = 0; done < count;)
                    {
                        // Without room for a whole pair, piece would be 0 and the loop would never
                        // advance. With 511 bytes pending, Drain hands over 448 and keeps 63,
                        // which leaves room for (512 - 63) / 2 = 224 characters.
                        if (m_pending + 2 > kBytes)
                            Drain();
                        std::uint32_t piece = (kBytes - m_pending) / 2;
                        if (piece > count - done)
                            piece = count - done;
                        std::uint8_t* const out = m_buffer + m_pending;
                        for (std::uint32_t i = 0; i < piece; ++i)
                        {
                            out[2 * i] = static_cast<unsigned char>(text[done + i]);
                            out[2 * i + 1] = 0;
                        }
                        m_pending += 2 * piece;
                        done += piece;
                    }
                }

                UnitHash Finish()
                {
                    // Passes on the tail that Drain would keep back, so the digest covers the last
                    // partial block too.
                    m_context.Update(m_buffer, m_pending);
                    m_pending = 0;
                    UnitHash digest;
                    m_context.Final(digest.data());
                    return digest;
                }

            private:
                // Eight MD5 blocks of 64 bytes, so a full buffer drains to nothing.
                static const std::uint32_t kBytes = 512;

                // Hands over the whole blocks and keeps the rest.
                void Drain()
                {
                    // Division rounds down to whole blocks: 200 pending bytes give 3 * 64 = 192
                    // handed over and 8 kept.
                    const std::uint32_t whole = m_pending / 64 * 64;
                    m_context.Update(m_buffer, whole);
                    // With fewer than 64 bytes pending, whole is 0 and source and destination are
                    // the same, which memmove allows.
                    std::memmove(m_buffer, m_buffer + whole, m_pending - whole);
                    m_pending -= whole;
                }

                // Takes a piece that did not fit. Drain leaves at most 63 bytes, so a piece of up
                // to 449 bytes is sure to be buffered after it; a longer one may go to the digest
                // directly.
                void PutBeyond(const void* data, std::uint32_t length)
                {
                    Drain();
                    if (length <= kBytes - m_pending)
                    {
                        std::memcpy(m_buffer + m_pending, data, length);
                        m_pending += length;
                        return;
                    }
                    // The held bytes go first to keep the order. Later blocks may then no longer
                    // line up with those of MD5, which does not change the digest.
                    m_context.Update(m_buffer, m_pending);
                    m_pending = 0;
                    m_context.Update(data, length);
                }

                Common::Md5 m_context;
                std::uint32_t m_pending;
                std::uint8_t m_buffer[kBytes];
            };

            typedef Detail::CanonicalWriter<DigestSink> DigestWriter;

            // Declared ahead because UnitEvents recurses through it for nested units.
            void WalkUnit(const View::Unit& unit, DigestWriter& writer, std::uint32_t depth);

            // The events of the value-first walk (value, its elements or
            // properties, then the traits), in the walk's order and at its
            // depths. In-memory units and containers are read directly;
            // any other implementation through its interfaces.
            class UnitEvents : public ItemProcessor<const View::Unit>,
                               public ItemProcessor<const View::Property>,
                               public ItemProcessor<const View::Trait>
            {
            public:
                UnitEvents(DigestWriter& writer, std::uint32_t depth) : m_writer(writer), m_depth(depth) {}

                template <class Holder>
                void operator()(const Object<Holder>& object)
                {
                    // The holder's type selects the Held overload at compile time. The value comes
                    // before the traits, as on the interface path, and an empty traits holder adds
                    // no events.
                    Held(object.GetHolder());
                    if (!object.GetTraitsHolder().IsEmpty())
                        WalkTraits(object.GetTraits());
                }

                void operator()(const View::NilValue&) { m_writer.Nil(); }

                template <class T>
                void operator()(const View::ScalarValue<T>& value)
                {
                    m_writer.Value(value.GetValue());
                }

                template <class T>
                void operator()(const View::ComplexValue<T>& value)
                {
                    m_writer.Value(value.GetValue());
                }

                void operator()(const View::ArrayValue& value)
                {
                    // The value is tested on its own, since a unit that was not recognised as
                    // in-memory comes through here too. Held writes the same events as the
                    // enumeration below.
                    if (const ArrayValueHolder* const holder = AsInMemory<ArrayValueHolder>(value))
                    {
                        Held(*holder);
                        return;
                    }
                    m_writer.Array();
                    value.Enumerate(static_cast<ItemProcessor<const View::Unit>&>(*this));
                }

                void operator()(const View::CompositeValue& value)
                {
                    if (const CompositeValueHolder* const holder = AsInMemory<CompositeValueHolder>(value))
                    {
                        Held(*holder);
                        return;
                    }
                    m_writer.Composite();
                    value.Enumerate(static_cast<ItemProcessor<const View::Property>&>(*this));
                }

                void WalkTraits(const View::Traits& traits)
                {
                    traits.Enumerate(static_cast<ItemProcessor<const View::Trait>&>(*this));
                }

                bool Process(const View::Unit& element) override
                {
                    WalkUnit(element, m_writer, m_depth + 1);
                    return false;
                }

                bool Process(const View::Property& property) override
                {
                    // The name precedes its unit, so {a: 1, b: 2} gives name a, unit 1, name b,
                    // unit 2.
                    m_writer.Property(property.GetName());
                    WalkUnit(property.GetUnit(), m_writer, m_depth + 1);
                    return false;
                }

                bool Process(const View::Trait& trait) override
                {
                    m_writer.Trait(trait.GetName());
                    // A trait's value is a full unit that can have traits of its own, so it goes
                    // through the same walk and counts as one level deeper.
                    WalkUnit(trait.GetValue(), m_writer, m_depth + 1);
                    return false;
                }

            private:
                void Held(const NilValueHolder&) { m_writer.Nil(); }

                template <class T>
                void Held(const ScalarValueHolder<T>& holder)
                {
                    m_writer.Value(holder.GetValue());
                }

                template <class T>
                void Held(const ComplexValueHolder<T>& holder)
                {
                    m_writer.Value(holder.GetValue());
                }

                void Held(const ArrayValueHolder& holder)
                {
                    m_writer.Array();
                    for (const Construction::Unit* element : holder.GetElements())
                        WalkUnit(*element, m_writer, m_depth + 1);
                }

                void Held(const CompositeValueHolder& holder)
                {
                    m_writer.Composite();
                    // Properties are taken in the order the holder keeps them; nothing here sorts
                    // them.
                    for (const Construction::Property* property : holder.GetProperties())
                    {
                        m_writer.Property(property->GetName());
                        WalkUnit(property->GetUnit(), m_writer, m_depth + 1);
                    }
                }

                DigestWriter& m_writer;
                // Depth of the unit whose events these are; its elements, property units and trait
                // values are walked at one more.
                std::uint32_t m_depth;
            };

            // Bounded as every walk is.
            void WalkUnit(const View::Unit& unit, DigestWriter& writer, std::uint32_t depth)
            {
                // The check comes before the recursion, since each level of the tree takes further
                // stack frames.
                CheckUnitNesting(depth);
                writer.BeginUnit();
                UnitEvents events(writer, depth);
                const std::uint32_t kind = InMemoryKindOf(unit);
                if (kind != Kind::None)
                {
                    ApplyToInMemory(kind, unit, events);
                }
                else
                {
                    // The adaptor passes on only the value, so the traits need their own call
                    // after it; in the other branch the events object walks them itself.
                    View::Detail::UnitVisitorAdaptor<UnitEvents> adaptor(events);
                    unit.Accept(adaptor);
                    events.WalkTraits(unit.GetTraits());
                }
                writer.EndUnit();
            }
        }

        // The bytes are those BinaryDataProvider gives the value-first walk.
        UnitHash CalculateUnitHash(const View::Unit& unit)
        {
            // The root starts at depth 0. An array holding 7 gives BeginUnit, Array, BeginUnit,
            // Value(7), EndUnit, EndUnit. Finish must wait until the walk is over, and if the walk
            // throws there is no digest.
            DigestSink sink;
            DigestWriter writer(sink);
            WalkUnit(unit, writer, 0);
            return sink.Finish();
        }
    }
}
