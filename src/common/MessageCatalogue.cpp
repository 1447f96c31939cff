#include "common/MessageCatalogue.h"

#include "common/Error.h"
#include "common/ResourceFile.h"

#include <memory>
#include <new>
#include <vector>

namespace Common
{
    const char kCatalogueName[] = "virt_qarn_addon.msg";

    namespace Detail
    {
        const WChar* g_messageTexts[kMessageCount] = {};
    }

    namespace
    {
        const std::uint64_t kShortCatalogueTag = 0x6B0E93D25A170001ULL;

        WChar* g_textArea = nullptr;

        std::uint32_t LittleEndian(const unsigned char* bytes)
        {
            return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        }

        // Reads exactly `count` bytes; a short read is recorded on the file.
        bool ReadExactly(si_file& file, void* buffer, std::uint32_t count)
        {
            std::uint32_t got = 0;
            file.Read(buffer, count, got);
            if (file.GetError().Succeeded() && got < count)
                file.SetError(Error(kShortCatalogueTag, kEndOfFileCode, GetMessageText(Msg::EndOfFileReached)));
            return file.GetError().Succeeded();
        }
    }

    const WChar* GetMessageText(std::uint32_t index)
    {
        return index < kMessageCount ? Detail::g_messageTexts[index] : nullptr;
    }

    WString GetMessageString(std::uint32_t index)
    {
        const WChar* text = GetMessageText(index);
        return text ? WString(text) : WString();
    }

    bool LoadMessageCatalogue(const char* name, const WChar** table, std::uint32_t expectedCount, WChar*& textArea)
    {
        std::unique_ptr<si_file> file(OpenResourceFile(name));
        if (!file)
            return false;
        unsigned char header[8];
        if (!ReadExactly(*file, header, sizeof header))
            return false;
        const std::uint32_t count = LittleEndian(header);
        const std::uint32_t size = LittleEndian(header + 4);
        if (count != expectedCount || count > 0xFFFFFFFFU / 4)
            return false;
        // The declared sizes are outside bytes: nothing is allocated for more
        // than the resource itself holds.
        const std::uint64_t resourceSize = file->Size();
        if (!file->GetError().Succeeded() || resourceSize < sizeof header + std::uint64_t(count) * 4 + size)
            return false;

        std::vector<unsigned char> offsets;
        try
        {
            offsets.resize(static_cast<std::size_t>(count) * 4);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        if (!ReadExactly(*file, offsets.data(), count * 4))
            return false;

        // Whole 16-bit units only, and a terminator at the very end, so that
        // every text that starts inside the area also ends inside it.
        if (size < sizeof(WChar) || size % sizeof(WChar) != 0)
            return false;
        std::unique_ptr<WChar[]> area(new (std::nothrow) WChar[size / sizeof(WChar)]);
        if (!area || !ReadExactly(*file, area.get(), size) || area[size / sizeof(WChar) - 1] != 0)
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint32_t offset = LittleEndian(&offsets[static_cast<std::size_t>(i) * 4]);
            if (offset >= size || offset % sizeof(WChar) != 0)
                return false;
        }

        for (std::uint32_t i = 0; i < count; ++i)
            table[i] = area.get() + LittleEndian(&offsets[static_cast<std::size_t>(i) * 4]) / sizeof(WChar);
        Detail::SetCatalogueBounds(area.get(), reinterpret_cast<const unsigned char*>(area.get()) + size);
        file.reset();
        textArea = area.release();
        return true;
    }

    bool LoadModuleCatalogue()
    {
        if (g_textArea)
            return true;
        return LoadMessageCatalogue(kCatalogueName, Detail::g_messageTexts, kMessageCount, g_textArea);
    }

    void UnloadModuleCatalogue()
    {
        if (!g_textArea)
            return;
        Detail::SetCatalogueBounds(nullptr, nullptr);
        for (const WChar*& text : Detail::g_messageTexts)
            text = nullptr;
        delete[] g_textArea;
        g_textArea = nullptr;
    }
}
