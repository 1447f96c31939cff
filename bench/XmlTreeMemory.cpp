// Heap held by a parsed packet's tree, per input byte: families of many
// small sibling elements (the shape that amplifies most) and an
// instance-like packet, at 1 MiB and 16 MiB of text, beside libxml2's
// document tree for the same text. Aim: our tree at most 16 bytes per
// input byte for the sibling families.
//
// Counted are the heap chunks the parse leaves allocated ("tree") and the
// most it held at once ("peak"), each chunk as glibc sizes it (usable size
// plus its header), through the global operator new on our side and
// libxml2's memory hooks on the peer's.
#include "serialization/XmlPacketReader.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace
{
    // Plain counters without locking, so they hold only while a single thread allocates during
    // counting.
    std::size_t g_live = 0;
    std::size_t g_peak = 0;
    // Limits counting to the measured stretch, since the replaced operator new also serves the
    // benchmark library and the building of the input. A block allocated before counting must not
    // be freed during it, or g_live, being unsigned, could wrap below zero.
    bool g_counting = false;

    // On 64-bit glibc a request of 24 bytes has a usable size of 24 and counts as 32 with the
    // header. Null counts as 0, which lets realloc of a null block work like malloc.
    std::size_t ChunkSize(void* block) { return block ? malloc_usable_size(block) + sizeof(std::size_t) : 0; }

    void* CountedMalloc(std::size_t size)
    {
        void* block = std::malloc(size);
        if (block && g_counting)
        {
            g_live += ChunkSize(block);
            if (g_live > g_peak)
                g_peak = g_live;
        }
        return block;
    }

    void CountedFree(void* block)
    {
        // The size has to be read before the free, because afterwards the block may no longer be
        // inspected.
        if (block && g_counting)
            g_live -= ChunkSize(block);
        std::free(block);
    }

    void* CountedRealloc(void* block, std::size_t size)
    {
        // Taken before realloc, which may move the block and make the old pointer invalid.
        const std::size_t before = g_counting ? ChunkSize(block) : 0;
        void* grown = std::realloc(block, size);
        if (grown && g_counting)
        {
            // The difference may wrap when the block shrinks, but unsigned addition still gives
            // the right sum: going from 64 to 32 lowers g_live by 32.
            g_live += ChunkSize(grown) - before;
            if (g_live > g_peak)
                g_peak = g_live;
        }
        return grown;
    }

    // Allocates through CountedMalloc so that libxml2's string copies are counted; the size
    // includes the terminator.
    char* CountedStrdup(const char* text)
    {
        const std::size_t size = std::strlen(text) + 1;
        char* copy = static_cast<char*>(CountedMalloc(size));
        if (copy)
            std::memcpy(copy, text, size);
        return copy;
    }
}

// Replaces the global operator new for the whole program, which is why it stands outside the
// unnamed namespace. A request of zero bytes becomes one, because malloc(0) may return null while
// new must not.
void* operator new(std::size_t size)
{
    if (void* block = CountedMalloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { CountedFree(block); }
// The compiler may call this sized form instead, so it too has to lead to CountedFree. The passed
// size is ignored, as the chunk itself tells its size.
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }

namespace
{
    const std::size_t kMiB = 1 << 20;

    // For "<a/>" at 1 MiB the 8-byte opening tag is followed by 262142 elements, and the closing
    // tag brings the text to 1048585 bytes.
    std::string Repeat(const std::string& head, const std::string& element, std::size_t size)
    {
        std::string text = head + "<Packet>";
        text.reserve(size + 64);
        while (text.size() < size)
            text += element;
        return text + "</Packet>";
    }

    std::string InstancePacket(std::size_t size)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Packet>\n";
        for (unsigned i = 0; text.size() < size; ++i)
        {
            const std::string n = std::to_string(i);
            text += "  <Instance version=\"2\" id=\"" + n + "\">\n    <Name>machine-" + n +
                "</Name>\n    <Guid>0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0</Guid>\n    <State>3</State>\n"
                "    <Parameters><multimap><item><first>host</first><second>server-" +
                n + "</second></item></multimap></Parameters>\n  </Instance>\n";
        }
        return text + "</Packet>\n";
    }

    // The shapes, by index: empty elements written short and long, empty
    // elements on lines of their own, and instance-like records.
    std::string Packet(int shape, std::size_t size)
    {
        switch (shape)
        {
            case 0:
                return Repeat("", "<a/>", size);
            case 1:
                return Repeat("", "<a></a>", size);
            case 2:
                return Repeat("", "\n  <item/>", size);
            default:
                return InstancePacket(size);
        }
    }

    // Indexed by the same shape number as the switch in Packet, so the two must keep the same
    // order.
    const char* const kShapeNames[] = {"<a/>", "<a></a>", "line <item/>", "instances"};

    void Report(benchmark::State& state, std::size_t inputSize, std::size_t tree, std::size_t peak)
    {
        // Divides by the real length of the text, not the requested size, which the text slightly
        // exceeds.
        state.counters["tree_B_per_byte"] = static_cast<double>(tree) / static_cast<double>(inputSize);
        state.counters["peak_B_per_byte"] = static_cast<double>(peak) / static_cast<double>(inputSize);
        state.SetLabel(kShapeNames[state.range(0)]);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputSize));
    }

    void BM_TreeMemory(benchmark::State& state)
    {
        const std::string text =
            Packet(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * kMiB);
        std::size_t tree = 0;
        std::size_t peak = 0;
        for (auto _ : state)
        {
            Serialization::buf_ifile<char> file(text.data(), static_cast<std::uint32_t>(text.size()));
            Serialization::xml_document document;
            std::uint32_t line = 0;
            std::uint32_t column = 0;
            // Zeroed on each pass, after the input and the empty document exist, so only what the
            // parse allocates is counted.
            g_live = g_peak = 0;
            g_counting = true;
            const bool parsed = Serialization::parse_xml_packet(document, file, line, column);
            // Read before the document is released, because reset lowers g_live again. Each pass
            // overwrites both values, so the last one is reported.
            tree = g_live;
            peak = g_peak;
            document.reset();
            g_counting = false;
            if (!parsed)
                state.SkipWithError("the packet did not parse");
        }
        Report(state, text.size(), tree, peak);
    }

    void BM_Libxml2TreeMemory(benchmark::State& state)
    {
        const std::string text =
            Packet(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * kMiB);
        // The order is free, malloc, realloc, strdup. The hooks stay installed afterwards, but
        // count only while g_counting is set.
        xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
        std::size_t tree = 0;
        std::size_t peak = 0;
        for (auto _ : state)
        {
            g_live = g_peak = 0;
            g_counting = true;
            // XML_PARSE_HUGE lifts the parser's built-in size limits for the large inputs.
            xmlDocPtr document = xmlReadMemory(
                text.data(), static_cast<int>(text.size()), "packet.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
            tree = g_live;
            peak = g_peak;
            xmlFreeDoc(document);
            g_counting = false;
            // Only tests the pointer after the free and does not follow it; xmlFreeDoc accepts
            // null, so a refused packet gets this far.
            if (!document)
                state.SkipWithError("libxml2 refused the packet");
        }
        Report(state, text.size(), tree, peak);
    }

    void Shapes(benchmark::internal::Benchmark* b)
    {
        // Four shapes at two sizes give eight runs per benchmark. The first argument is the shape,
        // the second the size in MiB.
        for (int shape = 0; shape < 4; ++shape)
            for (int mib : {1, 16})
                b->Args({shape, mib});
    }

    // Two passes suffice for byte counts, which do not need averaging as times do. As the second
    // pass is the one reported, memory that a library allocates once on first use stays out of the
    // result.
    BENCHMARK(BM_TreeMemory)->Apply(Shapes)->Unit(benchmark::kMillisecond)->Iterations(2);
    BENCHMARK(BM_Libxml2TreeMemory)->Apply(Shapes)->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK_MAIN();
