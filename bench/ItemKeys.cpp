// Item keys as keys of std::map: inserting and finding 100k keys (without
// tags and with two) beside a map over the tuple (type, LocalID, Context)
// holding the same data; and the cost per tag of writing and reading key tags.
// No aim was set: the bar is today's ratio over the tuple map, inserts at
// most 0.85x, finds at most 1.2x without tags and 0.65x with two; the tags
// have no peer: per tag not to grow beyond 1.35x from one to eight tags.
#include "common/Guid.h"
#include "items/ItemKeyTags.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    // Tuples compare element by element, so the type decides first, then the LocalID, and the
    // Context only when both are equal.
    typedef std::tuple<std::string, std::u16string, std::string> KeyTuple;

    const std::size_t kKeys = 100000;

    // Each object starts from the same seed, so two callers that draw in the same order get the
    // same values. Adding or reordering a draw changes all the data after it.
    class PseudoRandom
    {
    public:
        std::uint32_t Next()
        {
            m_state = m_state * 1103515245U + 12345U;
            // The left shift leaves the low 13 bits zero, so those bits of the result are state
            // bits 8 to 20. A caller taking Next() % 4 thus gets state bits 8 and 9 instead of the
            // lowest two, which would cycle every four draws.
            return (m_state >> 8) ^ (m_state << 13);
        }

        Common::Guid NextGuid()
        {
            Common::Guid guid;
            guid.Data1 = Next();
            guid.Data2 = static_cast<std::uint16_t>(Next());
            guid.Data3 = static_cast<std::uint16_t>(Next());
            for (std::uint8_t& byte : guid.Data4)
                byte = static_cast<std::uint8_t>(Next());
            return guid;
        }

    private:
        std::uint32_t m_state = 20261229;
    };

    // LocalIDs are GUID texts as the instance providers make them, a few
    // item types share them; with tags, many keys share a LocalID and type
    // and differ in their Context only.
    std::vector<Qarn::Zel::ItemKey> MakeKeys(std::uint32_t tags)
    {
        static const char* const types[] = {"vok::vm::machine", "vok::vm::host", "vok::vm::server", "vok::vm::disk"};
        static const std::string values[] = {"vm#1", "disk", "{0}", ""};
        PseudoRandom random;
        // Drawn even when no tags are wanted, so the keys start from the same generator state for
        // either tag count.
        std::vector<Common::Guid> tagIDs;
        for (int index = 0; index < 8; ++index)
            tagIDs.push_back(random.NextGuid());
        std::vector<Qarn::Zel::ItemKey> keys;
        keys.reserve(kKeys);
        // Lives outside the loop because, with tags, one LocalID serves 16 keys in a row.
        Common::WString localID;
        for (std::size_t index = 0; index < kKeys; ++index)
        {
            // Index 0 passes in both cases, so localID is set before its first use. With tags,
            // 100000 / 16 gives 6250 LocalIDs; spread over four types, about four keys share both
            // LocalID and type and are told apart by the Context alone.
            if (tags == 0 || index % 16 == 0)
                localID = Common::GuidToWideString(random.NextGuid());
            Qarn::Zel::ItemKey key(localID, types[random.Next() % 4]);
            // Tag IDs and values come from small sets, so a key may draw one ID twice, and two
            // keys with the same LocalID and type may come out equal.
            for (std::uint32_t tag = 0; tag < tags; ++tag)
                Qarn::Zel::AppendKeyTag(
                    key, Qarn::Zel::ItemKeyTag(tagIDs[random.Next() % tagIDs.size()], values[random.Next() % 4]));
            keys.push_back(key);
        }
        return keys;
    }

    KeyTuple AsTuple(const Qarn::Zel::ItemKey& key) { return KeyTuple(key.ItemType, key.LocalID, key.Context); }

    // Only declared here: the two specializations below supply the data, and another key type
    // would compile but fail to link.
    template <class Key>
    const std::vector<Key>& Keys(std::uint32_t tags);

    template <>
    const std::vector<Qarn::Zel::ItemKey>& Keys(std::uint32_t tags)
    {
        // Both sets are built on the first call, whichever is asked for, and stay alive to the end
        // of the program, so the returned references remain valid.
        static const std::vector<Qarn::Zel::ItemKey> none = MakeKeys(0);
        static const std::vector<Qarn::Zel::ItemKey> two = MakeKeys(2);
        // Zero selects the untagged set and any other number the one with two tags, so a benchmark
        // argument of 8 would still measure two.
        return tags == 0 ? none : two;
    }

    template <>
    const std::vector<KeyTuple>& Keys(std::uint32_t tags)
    {
        // Converting the finished keys, not generating new ones, gives both maps the same data in
        // the same insertion order.
        static auto convert = [](const std::vector<Qarn::Zel::ItemKey>& keys) {
            std::vector<KeyTuple> tuples;
            for (const Qarn::Zel::ItemKey& key : keys)
                tuples.push_back(AsTuple(key));
            return tuples;
        };
        static const std::vector<KeyTuple> none = convert(Keys<Qarn::Zel::ItemKey>(0));
        static const std::vector<KeyTuple> two = convert(Keys<Qarn::Zel::ItemKey>(2));
        return tags == 0 ? none : two;
    }

    template <class Key>
    void Insert(benchmark::State& state)
    {
        // Fetched before the loop, so generating the keys is not timed.
        const std::vector<Key>& keys = Keys<Key>(static_cast<std::uint32_t>(state.range(0)));
        for (auto _ : state)
        {
            // Created and destroyed within the iteration, so the time includes freeing the nodes
            // as well as inserting them.
            std::map<Key, std::uint32_t> map;
            std::uint32_t value = 0;
            // A key equal to an earlier one leaves the map unchanged, so the map can end up
            // smaller than the key list. The item count below still counts each attempt.
            for (const Key& key : keys)
                map.emplace(key, ++value);
            benchmark::DoNotOptimize(map.size());
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
    }

    template <class Key>
    void Find(benchmark::State& state)
    {
        const std::vector<Key>& keys = Keys<Key>(static_cast<std::uint32_t>(state.range(0)));
        std::map<Key, std::uint32_t> map;
        std::uint32_t value = 0;
        // The map is filled once, ahead of the timed loop, and only read from then on.
        for (const Key& key : keys)
            map.emplace(key, ++value);
        for (auto _ : state)
        {
            std::uint32_t sum = 0;
            // The result of find needs no check against end(), because each key looked up was
            // inserted above. The sum may wrap: the values 1 to 100000 add up to 5000050000, which
            // leaves 705082704 in 32 bits. It serves only to make the lookups count.
            for (const Key& key : keys)
                sum += map.find(key)->second;
            benchmark::DoNotOptimize(sum);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
    }

    void ItemKeyMapInsert(benchmark::State& state) { Insert<Qarn::Zel::ItemKey>(state); }
    void TupleMapInsert(benchmark::State& state) { Insert<KeyTuple>(state); }
    void ItemKeyMapFind(benchmark::State& state) { Find<Qarn::Zel::ItemKey>(state); }
    void TupleMapFind(benchmark::State& state) { Find<KeyTuple>(state); }

    // The argument reaches Keys() through state.range(0): 0 for untagged keys, 2 for keys with two
    // tags. The four registrations use the same pair, so their rows can be compared.
    BENCHMARK(ItemKeyMapInsert)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
    BENCHMARK(TupleMapInsert)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
    BENCHMARK(ItemKeyMapFind)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
    BENCHMARK(TupleMapFind)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

    // Tags in pseudo-random GUID order, so that insertions land anywhere.
    std::vector<Qarn::Zel::ItemKeyTag> MakeTags(std::size_t count)
    {
        // A new generator per call makes a shorter list the beginning of a longer one: the single
        // tag measured with Arg(1) is also the first of the eight.
        PseudoRandom random;
        std::vector<Qarn::Zel::ItemKeyTag> tags;
        // Both values have four characters, so the tag count can vary without changing the value
        // length per tag.
        for (std::size_t index = 0; index < count; ++index)
            tags.push_back(Qarn::Zel::ItemKeyTag(random.NextGuid(), index % 2 ? "vm#1" : "disk"));
        return tags;
    }

    // The counter "per_tag" is the time of one tag.
    void CountTags(benchmark::State& state, std::size_t tags)
    {
        // The rate flag multiplies the tags by the iterations and divides by the time; the invert
        // flag turns that into time per tag. For example, 8 tags over 1000 iterations in 4 ms are
        // 2 million tags a second, shown as 0.5 microseconds.
        state.counters["per_tag"] = benchmark::Counter(
            static_cast<double>(tags), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    void AppendKeyTag(benchmark::State& state)
    {
        const std::vector<Qarn::Zel::ItemKeyTag> tags = MakeTags(static_cast<std::size_t>(state.range(0)));
        const Qarn::Zel::ItemKey empty(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "vok::vm::machine");
        for (auto _ : state)
        {
            // A fresh copy keeps tags from piling up across iterations. Copying is timed too, and
            // its cost weighs most on per_tag when there is only one tag.
            Qarn::Zel::ItemKey key = empty;
            for (const Qarn::Zel::ItemKeyTag& tag : tags)
                Qarn::Zel::AppendKeyTag(key, tag);
            benchmark::DoNotOptimize(key.Context.data());
        }
        CountTags(state, tags.size());
    }

    class CountingConsumer : public Qarn::Zel::ItemKeyTagConsumer
    {
    public:
        bool Consume(const Qarn::Zel::ItemKeyTag& tag) override
        {
            // Using the value's size ties the result to each tag received. The count is never
            // reset; a pass that delivers all eight tags adds 8 * 4 = 32 to it.
            count += tag.Value().size();
            return false;
        }

        std::size_t count = 0;
    };

    void ParseKeyTags(benchmark::State& state)
    {
        Qarn::Zel::ItemKey key(u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "vok::vm::machine");
        const std::vector<Qarn::Zel::ItemKeyTag> tags = MakeTags(static_cast<std::size_t>(state.range(0)));
        // The tags are written before timing starts, so the loop below measures reading alone.
        for (const Qarn::Zel::ItemKeyTag& tag : tags)
            Qarn::Zel::AppendKeyTag(key, tag);
        CountingConsumer consumer;
        for (auto _ : state)
        {
            Qarn::Zel::ParseKeyTags(key, consumer);
            benchmark::DoNotOptimize(consumer.count);
        }
        CountTags(state, tags.size());
    }

    // One, two and eight tags let per_tag be compared as the list grows: a steady value means the
    // total cost is linear in the tags.
    BENCHMARK(AppendKeyTag)->Arg(1)->Arg(2)->Arg(8);
    BENCHMARK(ParseKeyTags)->Arg(1)->Arg(2)->Arg(8);
}

BENCHMARK_MAIN();
