// Parsing a 1 MiB packet of instance-like records: the text reader and both
// binary layouts into the element tree, beside libxml2's xmlReadMemory
// building its document from the same text.
// No aim was set: the bar is today's ratio over libxml2, the text reader at
// most 1.3x, the binary layouts at most 1.45x.
#include "serialization/XmlPacketReader.h"
#include "support/XmlPackets.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

namespace
{
    // The loop below stops once the text reaches this size, so the packet is slightly larger: the
    // last record is completed and the closing tag added.
    const std::size_t kPacketSize = 1 << 20;

    // Built once and shared, so the text reader, the binary writers and libxml2 all start from the
    // same characters.
    const std::string& TextPacket()
    {
        static const std::string packet = [] {
            std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Packet>\n";
            for (unsigned i = 0; text.size() < kPacketSize; ++i)
            {
                const std::string n = std::to_string(i);
                // Each record mixes attributes, indentation, non-ASCII UTF-8, an escaped ampersand
                // and a CDATA section with raw angle brackets, so more than the plain-text path of
                // a reader is exercised. The running number makes ids and names differ.
                text += "  <Instance version=\"2\" id=\"" + n +
                    "\">\n"
                    "    <Name>machine-" +
                    n +
                    " \xD0\xBC\xD0\xB0\xD1\x88\xD0\xB8\xD0\xBD\xD0\xB0</Name>\n"
                    "    <Guid>0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0</Guid>\n"
                    "    <State>3</State><Size>" +
                    std::to_string(i * 4096ULL) +
                    "</Size>\n"
                    "    <Parameters><multimap>\n"
                    "      <item><first>host</first><second>server-" +
                    n +
                    ".example &amp; co</second></item>\n"
                    "      <item><first>path</first><second><![CDATA[/vm/" +
                    n +
                    "/disk <0>]]></second></item>\n"
                    "    </multimap></Parameters>\n"
                    "    <Blob>QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=</Blob>\n"
                    "  </Instance>\n";
            }
            return text + "</Packet>\n";
        }();
        return packet;
    }

    // Gives the element tree from which the binary packets are written. A failed parse drops
    // whatever was built and returns an empty document.
    Serialization::xml_document ParseText()
    {
        const std::string& text = TextPacket();
        Serialization::buf_ifile<char> file(text.data(), static_cast<std::uint32_t>(text.size()));
        Serialization::xml_document tree;
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        if (!Serialization::parse_xml_packet(tree, file, line, column))
            tree.reset();
        return tree;
    }

    // The layout must be 1 or 2, as it is used as an index after subtracting one. The first call
    // builds both packets.
    const std::string& BinaryPacket(std::uint8_t layout)
    {
        // The temporary tree lives until the end of its full expression, so it is still there
        // while the writer walks it; the array keeps only the resulting bytes.
        static const std::string packets[2] = {
            TestSupport::BinaryXmlWriter(1).Element(*ParseText()).Bytes(),
            TestSupport::BinaryXmlWriter(2).Element(*ParseText()).Bytes(),
        };
        return packets[layout - 1];
    }

    // One loop serves text and binary packets, since the same parse call takes both. The bytes are
    // prepared by the caller before timing starts.
    void Parse(benchmark::State& state, const std::string& bytes)
    {
        for (auto _ : state)
        {
            // A new file and tree for each pass, so each parse starts at the first byte. Freeing
            // the tree is timed as well, matching xmlFreeDoc on the libxml2 side.
            Serialization::buf_ifile<char> file(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            Serialization::xml_document tree;
            std::uint32_t line = 0;
            std::uint32_t column = 0;
            if (!Serialization::parse_xml_packet(tree, file, line, column))
                state.SkipWithError("the packet did not parse");
            benchmark::DoNotOptimize(tree.get());
        }
        // Counts the packet's own size, which differs between layouts, so compare the layouts by
        // time per pass instead of by bytes per second.
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    }

    void BM_TextPacket(benchmark::State& state) { Parse(state, TextPacket()); }
    void BM_BinaryPacketOldLayout(benchmark::State& state) { Parse(state, BinaryPacket(1)); }
    void BM_BinaryPacketNewLayout(benchmark::State& state) { Parse(state, BinaryPacket(2)); }

    void BM_Libxml2ReadMemory(benchmark::State& state)
    {
        const std::string& text = TextPacket();
        for (auto _ : state)
        {
            // The name only labels the document, as nothing is read from disk, and XML_PARSE_NONET
            // forbids network access.
            xmlDocPtr document =
                xmlReadMemory(text.data(), static_cast<int>(text.size()), "packet.xml", nullptr, XML_PARSE_NONET);
            // SkipWithError does not leave the loop body, so the null document still reaches
            // xmlFreeDoc, which accepts null.
            if (!document)
                state.SkipWithError("libxml2 refused the packet");
            benchmark::DoNotOptimize(document);
            xmlFreeDoc(document);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    }

    BENCHMARK(BM_TextPacket)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_BinaryPacketOldLayout)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_BinaryPacketNewLayout)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
