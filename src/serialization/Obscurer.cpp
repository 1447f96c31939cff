#include "serialization/Obscurer.h"

#include "common/Text.h"
#include "common/ThreadLocalStorage.h"
#include "serialization/Base64.h"

#include <algorithm>
#include <climits>

namespace Serialization
{
    namespace
    {
        const std::uint32_t kNoTlsKey = 0xFFFFFFFFU;
        const char kDefaultKey[] = "7D31A05E2B6Fc1e3";
        const std::uint8_t kDefaultInitialisationVector[8] = {0x4B, 0x1E, 0x93, 0xD0, 0x27, 0x6A, 0xF5, 0x08};
        const char kDefaultPrefix[] = "E7A2F05D93B";

        std::vector<std::uint8_t> MakeKeyBytes(const std::array<char, 16>& key)
        {
            std::vector<std::uint8_t> bytes(key.begin(), key.end());
            bytes.push_back(0);
            return bytes;
        }

        const std::size_t kPrefixUnits = std::tuple_size<std::array<Common::WChar, 11>>::value;
    }

    ObscurerSettings::ObscurerSettings()
    {
        std::copy(kDefaultKey, kDefaultKey + key.size(), key.begin());
        std::copy(kDefaultInitialisationVector, kDefaultInitialisationVector + initialisationVector.size(),
            initialisationVector.begin());
        std::copy(kDefaultPrefix, kDefaultPrefix + prefix.size(), prefix.begin());
    }

    BlowfishCfb64Cipher::BlowfishCfb64Cipher(
        const std::uint8_t* key, std::size_t keyLength, const std::array<std::uint8_t, 8>& initialisationVector)
        : m_schedule(), m_initialisationVector(initialisationVector)
    {
        BF_set_key(&m_schedule, static_cast<int>(std::min<std::size_t>(keyLength, INT_MAX)), key);
    }

    void BlowfishCfb64Cipher::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const
    {
        Run(in, out, count, BF_ENCRYPT);
    }

    void BlowfishCfb64Cipher::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const
    {
        Run(in, out, count, BF_DECRYPT);
    }

    void BlowfishCfb64Cipher::Run(const std::uint8_t* in, std::uint8_t* out, std::size_t count, int direction) const
    {
        std::array<std::uint8_t, 8> vector = m_initialisationVector;
        int position = 0;
        // The cipher takes a long count; longer inputs continue in pieces
        // with the running vector and position.
        while (count > 0)
        {
            const std::size_t piece = std::min<std::size_t>(count, LONG_MAX);
            BF_cfb64_encrypt(in, out, static_cast<long>(piece), &m_schedule, vector.data(), &position, direction);
            in += piece;
            out += piece;
            count -= piece;
        }
    }

    BlowfishObscurer::BlowfishObscurer(const ObscurerSettings& settings)
        : m_cipher(MakeKeyBytes(settings.key).data(), settings.key.size() + 1, settings.initialisationVector),
          m_prefix(settings.prefix)
    {
    }

    Common::WString BlowfishObscurer::Obscure(const Common::WString& plainText) const
    {
        std::vector<std::uint8_t> bytes;
        bytes.reserve((kPrefixUnits + plainText.size()) * 2);
        const auto append = [&bytes](Common::WChar unit) {
            bytes.push_back(static_cast<std::uint8_t>(unit));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        };
        std::for_each(m_prefix.begin(), m_prefix.end(), append);
        std::for_each(plainText.begin(), plainText.end(), append);
        m_cipher.Encrypt(bytes.data(), bytes.data(), bytes.size());
        return Common::WidenString(EncodeBase64(bytes.data(), bytes.size()));
    }

    Common::WString BlowfishObscurer::Unobscure(const Common::WString& obscuredText) const
    {
        std::vector<std::uint8_t> narrowed(obscuredText.size());
        std::transform(obscuredText.begin(), obscuredText.end(), narrowed.begin(),
            [](Common::WChar unit) { return static_cast<std::uint8_t>(unit); });
        std::vector<std::uint8_t> bytes;
        if (!DecodeBase64(narrowed.data(), narrowed.size(), bytes) || bytes.size() % 2 != 0)
            return Common::WString();
        const std::size_t units = bytes.size() / 2;
        if (units <= kPrefixUnits)
            return Common::WString();
        m_cipher.Decrypt(bytes.data(), bytes.data(), bytes.size());

        Common::WString plain(units, Common::WChar());
        for (std::size_t i = 0; i < units; ++i)
            plain[i] = static_cast<Common::WChar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        // A wrong key, vector or corrupted text shows in the prefix.
        if (!std::equal(m_prefix.begin(), m_prefix.end(), plain.begin()))
            return Common::WString();
        return plain.substr(kPrefixUnits);
    }

    std::vector<std::uint8_t> BlowfishObscurer::Obscure(const std::vector<std::uint8_t>& bytes) const
    {
        std::vector<std::uint8_t> result(bytes.size());
        m_cipher.Encrypt(bytes.data(), result.data(), bytes.size());
        return result;
    }

    std::vector<std::uint8_t> BlowfishObscurer::Unobscure(const std::vector<std::uint8_t>& bytes) const
    {
        std::vector<std::uint8_t> result(bytes.size());
        m_cipher.Decrypt(bytes.data(), result.data(), bytes.size());
        return result;
    }

    std::auto_ptr<Obscurer> CreateBlowfishObscurer(const ObscurerSettings& settings)
    {
        return std::auto_ptr<Obscurer>(new BlowfishObscurer(settings));
    }

    DefaultObscurerHolder::DefaultObscurerHolder()
        : m_obscurer(CreateBlowfishObscurer()), m_tlsKey(Common::CreateTlsKey(nullptr))
    {
    }

    DefaultObscurerHolder::~DefaultObscurerHolder()
    {
        m_obscurer.reset();
        if (m_tlsKey != kNoTlsKey)
            Common::DeleteTlsKey(m_tlsKey);
    }

    DefaultObscurerHolder DefaultObscurer;
}
