#include "serialization/RandomAccessFile.h"

#include "common/MessageCatalogue.h"
#include "serialization/Base64.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace
{
    using Serialization::buf_ifile;
    using Serialization::OpenBase64Content;
    using Serialization::ri_file;

    const char kTen[] = "0123456789";

    std::string ReadAll(ri_file& file, std::uint32_t count)
    {
        std::string out(count, '\0');
        std::uint32_t got = 99;
        file.Read(&out[0], count, got);
        out.resize(got);
        return out;
    }

    TEST(BufferFileTest, ReadsCopyWhatIsLeftAndStopAtTheEnds)
    {
        buf_ifile<char> file(kTen, 10);
        file.Seek(8);
        EXPECT_EQ("89", ReadAll(file, 5));
        EXPECT_EQ(10U, file.SeekFromCurrent(0));
        EXPECT_EQ("", ReadAll(file, 5));
        EXPECT_EQ(10U, file.SeekFromCurrent(0));

        EXPECT_EQ(7U, file.SeekFromEnd(-3));
        EXPECT_EQ("789", ReadAll(file, 100));

        // Positions are not clamped; outside the bytes nothing is read and
        // the position stays.
        file.Seek(20);
        EXPECT_EQ("", ReadAll(file, 1));
        EXPECT_EQ(20U, file.SeekFromCurrent(0));
        EXPECT_EQ(static_cast<std::uint64_t>(-2), file.SeekFromEnd(-12));
        EXPECT_EQ("", ReadAll(file, 1));
        EXPECT_EQ(static_cast<std::uint64_t>(-1), file.SeekFromCurrent(1));
        EXPECT_EQ(0U, file.SeekFromCurrent(1));
        EXPECT_EQ("0", ReadAll(file, 1));
    }

    TEST(BufferFileTest, SizeAndRewindKeepOrResetThePosition)
    {
        buf_ifile<char> file(kTen, 10);
        file.Seek(4);
        EXPECT_EQ(10U, file.Size());
        EXPECT_EQ(4U, file.SeekFromCurrent(0));
        EXPECT_TRUE(file.Rewind());
        EXPECT_EQ("0123", ReadAll(file, 4));

        // A held error does not stop a buffer file.
        file.SetError(Common::Error(1, 0x40002));
        EXPECT_EQ("45", ReadAll(file, 2));
    }

    TEST(BufferFileTest, UnsupportedOperationsRecordTheFirstErrorOnly)
    {
        buf_ifile<char> file(kTen, 10);
        file.MarkAccessUnsupported();
        EXPECT_EQ(0x4000EU, file.GetError().GetCode());
        EXPECT_EQ(Common::GetMessageText(Common::Msg::OperationNotSupported), file.GetError().GetMessage());
        const std::uint64_t accessTag = file.GetError().GetLineTag();

        buf_ifile<char> other(kTen, 10);
        other.MarkReadUnsupported();
        EXPECT_EQ(0x4000EU, other.GetError().GetCode());
        EXPECT_NE(accessTag, other.GetError().GetLineTag());

        buf_ifile<char> failed(kTen, 10);
        failed.SetError(Common::Error(7, 0x40002));
        failed.MarkReadUnsupported();
        failed.MarkAccessUnsupported();
        EXPECT_EQ(0x40002U, failed.GetError().GetCode());
        EXPECT_EQ(7U, failed.GetError().GetLineTag());
    }

    std::unique_ptr<ri_file> Open(const std::u16string& text) { return OpenBase64Content(text); }

    struct Base64Case
    {
        std::u16string text;
        const char* bytes; // null: the text is refused
    };

    // RFC 4648 section 10, then whitespace, padding and alphabet rules.
    const Base64Case kBase64Cases[] = {
        {u"", ""},
        {u"Zg==", "f"},
        {u"Zm8=", "fo"},
        {u"Zm9v", "foo"},
        {u"Zm9vYg==", "foob"},
        {u"Zm9vYmE=", "fooba"},
        {u"Zm9vYmFy", "foobar"},
        {u"QUJD", "ABC"},
        {u"QUI=", "AB"},
        {u"QQ==", "A"},
        {u"QQ= =", "A"},
        {u"QU JD\r\n", "ABC"},
        {u" \t\r\n", ""},
        {u"QQ==\n ", "A"},
        {u"QQ", nullptr},
        {u"QUJ", nullptr},
        {u"Q", nullptr},
        {u"QUJD=", nullptr},
        {u"Q===", nullptr},
        {u"=", nullptr},
        {u"QQ==QQ==", nullptr},
        {u"QQ=A", nullptr},
        {u"QQ===", nullptr},
        {u"QUI==", nullptr},
        {u"QU-D", nullptr},
        {u"QU_D", nullptr},
        {u"QU\u00C4D", nullptr},
        {u"QQ==\u00A0", nullptr},
        {u"QU\u0141D", nullptr},
        {std::u16string(u"QU\0JD", 5), nullptr},
    };

    TEST(Base64ContentTest, DecodesPublishedVectorsAndRefusesWhatIsNotStrictBase64)
    {
        for (const Base64Case& test : kBase64Cases)
        {
            const std::u16string& text = test.text;
            std::unique_ptr<ri_file> file = Open(text);
            if (!test.bytes)
            {
                EXPECT_FALSE(file) << std::string(text.begin(), text.end());
                continue;
            }
            ASSERT_TRUE(file) << std::string(text.begin(), text.end());
            EXPECT_EQ(std::strlen(test.bytes), file->Size());
            EXPECT_EQ(test.bytes, ReadAll(*file, 64)) << std::string(text.begin(), text.end());
        }
    }

    TEST(Base64ContentTest, EveryByteValueSurvivesWithLineBreaksInTheText)
    {
        std::vector<std::uint8_t> bytes(256);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i);
        for (std::size_t length = 254; length <= 256; ++length)
        {
            const std::string encoded = Serialization::EncodeBase64(bytes.data(), length);
            std::u16string text;
            for (std::size_t i = 0; i < encoded.size(); ++i)
            {
                text += static_cast<char16_t>(encoded[i]);
                if (i % 76 == 75)
                    text += u"\r\n";
            }
            std::unique_ptr<ri_file> file = Open(text);
            ASSERT_TRUE(file) << length;
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + length), ReadAll(*file, 300)) << length;
        }
    }

    TEST(MemoryFileTest, SizeIsKnownWithoutMovingAndAnErrorStopsReading)
    {
        std::unique_ptr<ri_file> file = Open(u"MDEyMzQ1Njc4OQ==");
        ASSERT_TRUE(file);
        file->Seek(3);
        EXPECT_EQ(10U, file->Size());
        EXPECT_EQ(3U, file->SeekFromCurrent(0));
        EXPECT_EQ("", ReadAll(*file, 0));
        EXPECT_EQ("3456", ReadAll(*file, 4));
        EXPECT_EQ(8U, file->SeekFromEnd(-2));
        EXPECT_EQ("89", ReadAll(*file, 4));
        file->Seek(static_cast<std::uint64_t>(-1));
        EXPECT_EQ("", ReadAll(*file, 4));

        file->Rewind();
        file->SetError(Common::Error(1, 0x40002));
        EXPECT_EQ("", ReadAll(*file, 4));
        EXPECT_EQ(0U, file->SeekFromCurrent(0));
    }
}
