/*
 * Cuts a text at the occurrences of given tokens and feeds the pieces, in order, to an analyzer's
 * callbacks. AnalyzeTokens drives a run: it calls Begin, lets a TokenScanner walk the text and
 * closes with End; with an escape string, an EscapeState in between merges escaped tokens into the
 * surrounding text. TokenReplacer is an analyzer that joins the pieces again with replacements;
 * its GetTokens supplies the set for a run and GetResult returns the outcome.
 */
#include "common/TokenAnalyzer.h"

#include "common/Error.h"
#include "common/MessageCatalogue.h"

namespace Core
{
    namespace
    {
        const std::uint64_t kEmptyTokenTag = 0x5C50D715041C0083ULL;
        const std::uint64_t kEmptyTokenSetTag = 0x5C50D715041C0089ULL;

        // Sits between the scanner and the analyser when the set has an
        // escape string: escaped tokens reach the analyser as text, escape
        // included.
        class EscapeState : public TokenAnalyzer
        {
        public:
            EscapeState(const Common::WString& escape, TokenAnalyzer& analyzer)
                : m_escape(escape), m_analyzer(analyzer), m_escaped(false)
            {
            }

            // AnalyzeTokens has already called Begin on the real analyzer.
            void Begin() override {}

            // The scanner hands over an empty text before every token; only
            // real text between an escape and a token ends the escape.
            void OnText(const Common::WString& text) override
            {
                if (text.empty())
                    return;
                m_pending += text;
                m_escaped = false;
            }

            void OnToken(const Common::WString& token) override
            {
                if (token == m_escape)
                {
                    m_pending += token;
                    // A second escape straight after the first cancels it: with escape ! the text
                    // !!{x} leaves m_escaped false, so {x} is still reported as a token.
                    m_escaped = !m_escaped;
                }
                else if (m_escaped)
                {
                    m_pending += token;
                    m_escaped = false;
                }
                else
                {
                    // With escape ! and token {x}, the text a!{x}b{x} gets here at the second {x}
                    // with a!{x}b pending: one OnText, then one OnToken.
                    m_analyzer.OnText(m_pending);
                    m_pending.clear();
                    m_analyzer.OnToken(token);
                }
            }

            void End() override
            {
                if (!m_pending.empty())
                    m_analyzer.OnText(m_pending);
                m_analyzer.End();
            }

        private:
            const Common::WString& m_escape;
            TokenAnalyzer& m_analyzer;
            Common::WString m_pending;
            bool m_escaped;
        };
    }

    TokenAnalyzer::~TokenAnalyzer() {}

    TokenScanner::TokenScanner(const std::set<Common::WString>& tokens) : m_tokens(tokens)
    {
        if (tokens.empty())
            throw Common::Error(
                kEmptyTokenSetTag, kEmptyTokenSetCode, Common::GetMessageText(Common::Msg::EmptyTokenList));
        // An empty token would match at every position without moving Scan forward, so its loop
        // would never end.
        if (tokens.count(Common::WString()))
            throw Common::Error(
                kEmptyTokenTag, kEmptyTokenCode, Common::GetMessageText(Common::Msg::EmptyTokensNotAllowed));
    }

    void TokenScanner::Scan(const Common::WString& text, TokenAnalyzer& analyzer) const
    {
        std::size_t start = 0;
        std::size_t position = 0;
        while (position < text.size())
        {
            const Common::WString* match = nullptr;
            // A longer string sorts after its own prefix, so walking the set backwards tries ab
            // before a. For xabc this gives text x, token ab, text c.
            for (auto token = m_tokens.rbegin(); token != m_tokens.rend(); ++token)
            {
                if (text.compare(position, token->size(), *token) == 0)
                {
                    match = &*token;
                    break;
                }
            }
            if (!match)
            {
                ++position;
                continue;
            }
            analyzer.OnText(text.substr(start, position - start));
            analyzer.OnToken(*match);
            position += match->size();
            start = position;
        }
        analyzer.OnText(text.substr(start));
    }

    void AnalyzeTokens(const Common::WString& text, const TokenSet& tokens, TokenAnalyzer& analyzer)
    {
        analyzer.Begin();
        // Checked first because TokenScanner throws for an empty set; an escape string has no
        // effect in this case.
        if (tokens.tokens.empty())
        {
            analyzer.OnText(text);
            analyzer.End();
            return;
        }
        if (tokens.escape.empty())
        {
            TokenScanner(tokens.tokens).Scan(text, analyzer);
            analyzer.End();
            return;
        }
        // The scanner keeps only a reference to its set, so this copy has to outlive the scan.
        std::set<Common::WString> withEscape = tokens.tokens;
        withEscape.insert(tokens.escape);
        EscapeState state(tokens.escape, analyzer);
        TokenScanner(withEscape).Scan(text, state);
        state.End();
    }

    void TokenReplacer::Begin() { m_result.clear(); }

    void TokenReplacer::OnToken(const Common::WString& token)
    {
        const auto found = m_replacements.find(token);
        m_result += found == m_replacements.end() ? token : found->second;
    }

    void TokenReplacer::OnText(const Common::WString& text) { m_result += text; }

    void TokenReplacer::End() {}

    void TokenReplacer::SetReplacement(const Common::WString& token, const Common::WString& replacement)
    {
        m_replacements[token] = replacement;
    }

    // The escape stays empty, so AnalyzeTokens scans straight into the replacer. The map yields
    // its keys sorted, which makes the end hint right each time.
    TokenSet TokenReplacer::GetTokens() const
    {
        TokenSet tokens;
        for (const auto& entry : m_replacements)
            tokens.tokens.insert(tokens.tokens.end(), entry.first);
        return tokens;
    }
}
