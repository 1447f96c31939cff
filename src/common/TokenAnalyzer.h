#pragma once

#include "common/Types.h"

#include <map>
#include <set>

namespace Core
{
    // Receives a text cut into plain pieces and occurrences of tokens, in order.
    class TokenAnalyzer
    {
    public:
        virtual ~TokenAnalyzer();
        virtual void Begin() = 0;
        virtual void OnToken(const Common::WString& token) = 0;
        virtual void OnText(const Common::WString& text) = 0;
        virtual void End() = 0;
    };

    // The tokens to find; with a non-empty escape string, an escape before a
    // token (or a doubled escape) makes it plain text.
    struct TokenSet
    {
        std::set<Common::WString> tokens;
        Common::WString escape;
    };

    const std::uint32_t kEmptyTokenCode = 0xE60001;
    const std::uint32_t kEmptyTokenSetCode = 0xE60002;

    // Cuts a text at the tokens of a set, trying longer tokens before their
    // prefixes; what it hands on is never scanned again.
    class TokenScanner
    {
    public:
        // Throws Common::Error 0xE60002 for an empty set and 0xE60001 for a
        // set that holds the empty token.
        explicit TokenScanner(const std::set<Common::WString>& tokens);

        // Feeds OnText and OnToken; neither Begin nor End.
        void Scan(const Common::WString& text, TokenAnalyzer& analyzer) const;

    private:
        const std::set<Common::WString>& m_tokens;
    };

    // Begin, the scan, End. An empty set gives the whole text as plain text.
    void AnalyzeTokens(const Common::WString& text, const TokenSet& tokens, TokenAnalyzer& analyzer);

    // Rebuilds the text with each token replaced; tokens without a
    // replacement are kept as they are.
    class TokenReplacer : public TokenAnalyzer
    {
    public:
        void Begin() override;
        void OnToken(const Common::WString& token) override;
        void OnText(const Common::WString& text) override;
        void End() override;

        void SetReplacement(const Common::WString& token, const Common::WString& replacement);
        TokenSet GetTokens() const;
        Common::WString GetResult() const { return m_result; }

    private:
        std::map<Common::WString, Common::WString> m_replacements;
        Common::WString m_result;
    };
}
