// Stand-in for the platform's resource library: serves named entries of the
// stored zip archive that a module file carries in its section ".zip".
#include "resource/ResourceControl.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    typedef char16_t WChar;

    struct Faults
    {
        VqaResourceFaults flags = {false, false, false, false, false, 0xFFFFFFFFU, nullptr, 0, nullptr, 0};
        std::vector<std::uint8_t> data;
        bool hasData = false;
        std::vector<std::uint8_t> errorChain;
        bool hasErrorChain = false;
    };

    Faults g_faults;
    VqaResourceCounters g_counters;
    int g_resourceData;

    // A fresh test process may need the initialisation to fail before any
    // control call can reach the library; a control call overrides it.
    bool g_startFaultsApplied = false;

    void ApplyStartFaults()
    {
        if (g_startFaultsApplied)
            return;
        g_startFaultsApplied = true;
        const char* value = std::getenv("VQA_RESOURCE_FAIL_INIT");
        if (value && *value == '1')
            g_faults.flags.failInit = true;
    }

    struct Resource
    {
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
        std::uint32_t readLimit = 0xFFFFFFFFU;
    };

    class File
    {
    public:
        explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
        ~File()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) const
        {
            unsigned char* out = static_cast<unsigned char*>(buffer);
            while (length)
            {
                const ssize_t got = ::pread(m_fd, out, length, static_cast<off_t>(offset));
                if (got <= 0)
                    return false;
                out += got;
                offset += static_cast<std::uint64_t>(got);
                length -= static_cast<std::size_t>(got);
            }
            return true;
        }

        bool IsOpen() const { return m_fd >= 0; }

    private:
        int m_fd;
    };

    template <class Ehdr, class Shdr>
    bool FindSection(const File& file, const char* wanted, std::uint64_t& offset, std::uint64_t& size)
    {
        Ehdr header;
        if (!file.ReadAt(0, &header, sizeof header) || header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 ||
            header.e_shstrndx >= header.e_shnum)
            return false;
        std::vector<Shdr> sections(header.e_shnum);
        if (!file.ReadAt(header.e_shoff, sections.data(), sections.size() * sizeof(Shdr)))
            return false;
        const Shdr& names = sections[header.e_shstrndx];
        if (names.sh_size > (1U << 24))
            return false;
        std::vector<char> table(names.sh_size + 1, '\0');
        if (!file.ReadAt(names.sh_offset, table.data(), names.sh_size))
            return false;
        for (const Shdr& section : sections)
        {
            if (section.sh_name < names.sh_size && std::strcmp(&table[section.sh_name], wanted) == 0)
            {
                offset = section.sh_offset;
                size = section.sh_size;
                return true;
            }
        }
        return false;
    }

    bool ReadArchive(const std::string& path, std::vector<std::uint8_t>& archive)
    {
        const File file(path);
        unsigned char ident[EI_NIDENT];
        if (!file.IsOpen() || !file.ReadAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
            return false;
        std::uint64_t offset = 0, size = 0;
        const bool found = ident[EI_CLASS] == ELFCLASS32
            ? FindSection<Elf32_Ehdr, Elf32_Shdr>(file, ".zip", offset, size)
            : FindSection<Elf64_Ehdr, Elf64_Shdr>(file, ".zip", offset, size);
        if (!found || size > (1U << 28))
            return false;
        archive.resize(static_cast<std::size_t>(size));
        return file.ReadAt(offset, archive.data(), archive.size());
    }

    std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        return value;
    }

    bool Fits(std::size_t at, std::size_t length, std::size_t size) { return at <= size && size - at >= length; }

    // Only stored (uncompressed) entries are served.
    bool FindEntry(const std::vector<std::uint8_t>& zip, const std::string& name, std::vector<std::uint8_t>& entry)
    {
        const std::size_t kEndSize = 22;
        if (zip.size() < kEndSize)
            return false;
        std::size_t end = zip.size() - kEndSize;
        const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
        while (Le(zip, end, 4) != 0x06054b50)
        {
            if (end == lowest)
                return false;
            --end;
        }
        const std::size_t count = Le(zip, end + 10, 2);
        std::size_t at = Le(zip, end + 16, 4);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (!Fits(at, 46, zip.size()) || Le(zip, at, 4) != 0x02014b50)
                return false;
            const std::uint32_t method = Le(zip, at + 10, 2);
            const std::uint32_t stored = Le(zip, at + 20, 4);
            const std::size_t nameLength = Le(zip, at + 28, 2);
            const std::size_t skip = 46 + nameLength + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
            const std::size_t local = Le(zip, at + 42, 4);
            if (!Fits(at + 46, nameLength, zip.size()))
                return false;
            if (name.size() == nameLength && std::memcmp(&zip[at + 46], name.data(), nameLength) == 0)
            {
                if (method != 0 || !Fits(local, 30, zip.size()) || Le(zip, local, 4) != 0x04034b50)
                    return false;
                const std::size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
                if (!Fits(data, stored, zip.size()))
                    return false;
                entry.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                    zip.begin() + static_cast<std::ptrdiff_t>(data + stored));
                return true;
            }
            at += skip;
        }
        return false;
    }

    void Remember(char* out, std::size_t capacity, const std::string& text)
    {
        const std::size_t length = std::min(capacity - 1, text.size());
        std::memcpy(out, text.data(), length);
        out[length] = '\0';
    }

    bool Open(void** handle, const WChar* modulePath, const char* name, void* data)
    {
        if (!handle)
            return false;
        *handle = nullptr;
        ++g_counters.opens;
        std::string path;
        for (const WChar* unit = modulePath; unit && *unit; ++unit)
            path.push_back(static_cast<char>(*unit));
        Remember(g_counters.lastModulePath, sizeof g_counters.lastModulePath, path);
        Remember(g_counters.lastName, sizeof g_counters.lastName, name ? name : "");
        if (g_faults.flags.failOpen || !name || data != &g_resourceData)
            return false;

        Resource* resource = new Resource;
        resource->readLimit = g_faults.flags.readLimit;
        std::vector<std::uint8_t> archive;
        if (g_faults.hasData)
            resource->bytes = g_faults.data;
        else if (!ReadArchive(path, archive) || !FindEntry(archive, name, resource->bytes))
        {
            delete resource;
            return false;
        }
        *handle = resource;
        return true;
    }
}

extern "C"
{
    __attribute__((visibility("default"))) void* InitResourceDataFileApi()
    {
        ApplyStartFaults();
        ++g_counters.inits;
        return g_faults.flags.failInit ? nullptr : &g_resourceData;
    }

    __attribute__((visibility("default"))) void CloseResourceDataFileApi(void*) {}

    __attribute__((visibility("default"))) bool OpenResourceFileExtApi(
        void** handle, const WChar* modulePath, const char* name, void* data)
    {
        return Open(handle, modulePath, name, data);
    }

    __attribute__((visibility("default"))) bool OpenResourceFileZipApi(
        void** handle, const WChar* modulePath, const char* name, void* data)
    {
        return Open(handle, modulePath, name, data);
    }

    __attribute__((visibility("default"))) void CloseResourceFileApi(void* handle)
    {
        if (handle)
            ++g_counters.closes;
        delete static_cast<Resource*>(handle);
    }

    __attribute__((visibility("default"))) bool RewindResourceFileApi(void* handle)
    {
        if (!handle || g_faults.flags.failRewind)
            return false;
        static_cast<Resource*>(handle)->position = 0;
        return true;
    }

    __attribute__((visibility("default"))) bool SizeResourceFileApi(void* handle, std::uint64_t* size)
    {
        if (!handle || !size || g_faults.flags.failSize)
            return false;
        *size = static_cast<Resource*>(handle)->bytes.size();
        return true;
    }

    __attribute__((visibility("default"))) bool ReadResourceFileApi(
        void* handle, void* buffer, std::uint32_t count, std::uint32_t* bytesRead)
    {
        if (bytesRead)
            *bytesRead = 0;
        if (!handle || !bytesRead || (count && !buffer) || g_faults.flags.failRead)
            return false;
        Resource& resource = *static_cast<Resource*>(handle);
        const std::size_t visible = std::min<std::size_t>(resource.bytes.size(), resource.readLimit);
        const std::size_t left = resource.position < visible ? visible - resource.position : 0;
        const std::size_t length = std::min<std::size_t>(count, left);
        if (length)
            std::memcpy(buffer, resource.bytes.data() + resource.position, length);
        resource.position += length;
        *bytesRead = static_cast<std::uint32_t>(length);
        return true;
    }

    // The buffer holds 4096 bytes; the last argument is always 0.
    __attribute__((visibility("default"))) bool GetResourceFileErrorApi(void* handle, void* buffer, std::uint32_t)
    {
        if (!handle || !buffer || !g_faults.hasErrorChain)
            return false;
        std::memset(buffer, 0, 4096);
        std::memcpy(buffer, g_faults.errorChain.data(), std::min<std::size_t>(g_faults.errorChain.size(), 4096));
        return true;
    }

    __attribute__((visibility("default"))) void VqaResourceSetFaults(const VqaResourceFaults* faults)
    {
        g_startFaultsApplied = true;
        g_faults = Faults();
        g_counters = VqaResourceCounters();
        if (!faults)
            return;
        g_faults.flags = *faults;
        if (faults->data)
        {
            g_faults.data.assign(faults->data, faults->data + faults->dataSize);
            g_faults.hasData = true;
        }
        if (faults->errorChain)
        {
            g_faults.errorChain.assign(faults->errorChain, faults->errorChain + faults->errorChainSize);
            g_faults.hasErrorChain = true;
        }
        g_faults.flags.data = nullptr;
        g_faults.flags.errorChain = nullptr;
    }

    __attribute__((visibility("default"))) void VqaResourceGetCounters(VqaResourceCounters* counters)
    {
        if (counters)
            *counters = g_counters;
    }
}
