#pragma once

#include "common/NonCopyable.h"
#include "common/Types.h"

#include <openssl/blowfish.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Serialization
{
    // Turns texts and byte vectors into an obscured form and back. Bad input
    // never throws: it unobscures to an empty result.
    class Obscurer
    {
    public:
        virtual ~Obscurer() {}

        virtual Common::WString Obscure(const Common::WString& plainText) const = 0;
        virtual Common::WString Unobscure(const Common::WString& obscuredText) const = 0;
        virtual std::vector<std::uint8_t> Obscure(const std::vector<std::uint8_t>& bytes) const = 0;
        virtual std::vector<std::uint8_t> Unobscure(const std::vector<std::uint8_t>& bytes) const = 0;
    };

    // This is obfuscation, not encryption: whoever has these settings (the
    // defaults ship inside the module) can read every text obscured with them.
    // A text unobscures only with the settings it was obscured with.
    struct ObscurerSettings
    {
        // The key schedule receives these 16 bytes and a terminating NUL.
        std::array<char, 16> key;
        std::array<std::uint8_t, 8> initialisationVector;
        // Put before every plain text and checked again on reading.
        std::array<Common::WChar, 11> prefix;

        // The defaults: key "7D31A05E2B6Fc1e3", vector 4B 1E 93 D0 27 6A F5 08,
        // prefix "E7A2F05D93B".
        ObscurerSettings();
    };

    // Blowfish in 64-bit cipher feedback; every run starts afresh from the
    // vector at block position 0, so equal inputs give equal outputs.
    class BlowfishCfb64Cipher
    {
    public:
        BlowfishCfb64Cipher(
            const std::uint8_t* key, std::size_t keyLength, const std::array<std::uint8_t, 8>& initialisationVector);

        void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
        void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;

    private:
        void Run(const std::uint8_t* in, std::uint8_t* out, std::size_t count, int direction) const;

        BF_KEY m_schedule;
        std::array<std::uint8_t, 8> m_initialisationVector;
    };

    // Texts: the prefix and the text as UTF-16LE through the cipher, carried
    // as Base64. Byte vectors: the cipher alone, same length. Holds only its
    // settings, so any number of threads may share one instance.
    class BlowfishObscurer : public Obscurer
    {
    public:
        explicit BlowfishObscurer(const ObscurerSettings& settings = ObscurerSettings());

        Common::WString Obscure(const Common::WString& plainText) const override;
        Common::WString Unobscure(const Common::WString& obscuredText) const override;
        std::vector<std::uint8_t> Obscure(const std::vector<std::uint8_t>& bytes) const override;
        std::vector<std::uint8_t> Unobscure(const std::vector<std::uint8_t>& bytes) const override;

    private:
        BlowfishCfb64Cipher m_cipher;
        std::array<Common::WChar, 11> m_prefix;
    };

    std::auto_ptr<Obscurer> CreateBlowfishObscurer(const ObscurerSettings& settings = ObscurerSettings());

    // The instance the module builds when it is loaded: the obscurer first,
    // then a thread-specific key; at exit the obscurer goes first.
    class DefaultObscurerHolder : private Common::NonCopyable
    {
    public:
        DefaultObscurerHolder();
        ~DefaultObscurerHolder();

        const Obscurer& GetObscurer() const { return *m_obscurer; }
        // 0xFFFFFFFF when no key could be made.
        std::uint32_t GetTlsKey() const { return m_tlsKey; }

    private:
        std::auto_ptr<Obscurer> m_obscurer;
        std::uint32_t m_tlsKey;
    };

    extern DefaultObscurerHolder DefaultObscurer;
}
