#pragma once

#include "common/Types.h"
#include "serialization/RandomAccessFile.h"
#include "serialization/XmlNode.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Serialization
{
    // Receives the elements of a packet as events; every event is ignored
    // unless a sink overrides it.
    class xml_reader_interface
    {
    public:
        virtual ~xml_reader_interface();
        virtual void begin();
        virtual void end();
        virtual void start_element(const std::string& name);
        virtual void end_element();
        virtual void attribute(const std::string& name, const Common::WString& value);
        virtual void text(const Common::WString& text);
        virtual void binary(const std::string& bytes);
    };

    // Reads one binary XML element tree (after "BXML", the layout byte and
    // the ignored byte) and reports it to a sink. A short read records
    // 0x40002 on the file, and so does a declared length beyond the bytes
    // left; malformed shapes (an old-layout piece count of 0, a varint past
    // 32 bits, nesting past kMaxXmlNestingDepth, names repeated far beyond
    // the size of the stream) stop reading as well.
    class xml_reader_core
    {
    public:
        xml_reader_core(ri_file& file, xml_reader_interface& sink);
        virtual ~xml_reader_core();
        xml_reader_core(const xml_reader_core&) = delete;
        xml_reader_core& operator=(const xml_reader_core&) = delete;

        // True when the stream was read without a failure.
        bool run();

    protected:
        // False when no element was read: at an end-of-list reference, or on
        // a failure.
        virtual bool read_element(unsigned depth) = 0;

        // Nothing else writes the file's error while the reader runs, so its
        // state is kept here too.
        bool healthy() const;
        void refuse();
        // Records 0x40002 on the file.
        void fail(std::uint64_t lineTag);
        bool read_exact(void* buffer, std::uint32_t count, std::uint64_t lineTag);
        std::uint8_t read_byte();
        std::uint32_t read_varint();
        // The string stored under `id`, or the length and bytes that follow.
        bool read_string(std::uint32_t id, std::string& out);
        bool read_bytes(std::uint32_t length, std::string& out);
        bool read_text(std::uint32_t length, Common::WString& out);
        // A declared length the rest of the stream cannot hold records 0x40002.
        bool fits(std::uint32_t length);

        ri_file& m_file;
        xml_reader_interface& m_sink;
        std::map<std::uint32_t, std::string> m_strings;

    private:
        bool m_refused;
        bool m_failed;
        std::uint64_t m_size;
        std::uint64_t m_nameBudget;
    };

    // Layout 1: counted attributes and text pieces.
    class xml_reader_binary_old : public xml_reader_core
    {
    public:
        using xml_reader_core::xml_reader_core;

    protected:
        bool read_element(unsigned depth) override;
    };

    // Layout 2: lists ended by the reserved reference 0, and raw content items.
    class xml_reader_binary_new : public xml_reader_core
    {
    public:
        using xml_reader_core::xml_reader_core;

    protected:
        bool read_element(unsigned depth) override;

    private:
        bool read_content();
    };

    // Builds the element tree from the events; raw content is dropped and a
    // repeated attribute keeps its first value.
    class binary_reader : public xml_reader_interface
    {
    public:
        explicit binary_reader(xml_document& document);

        void begin() override;
        void start_element(const std::string& name) override;
        void end_element() override;
        void attribute(const std::string& name, const Common::WString& value) override;
        void text(const Common::WString& text) override;

    private:
        xml_document& m_document;
        std::vector<xml_node*> m_open;
        xml_name_table m_names;
    };

    // Reads the layout byte and the ignored byte, then the tree in that
    // layout; another layout is refused before any event.
    bool read_binary_xml(xml_reader_interface& sink, ri_file& file);
}
