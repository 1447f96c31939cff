/*
 * Writes the text pieces reported by a token analysis to an output iterator, with a derived writer
 * that leaves out the empty ones.
 */
#pragma once

#include "common/TokenAnalyzer.h"

namespace Core
{
    // Collects the text between tokens, empty pieces included; tokens and
    // the start and end of input are dropped.
    template <class OutputIterator>
    class ExpressionWriter : public TokenAnalyzer
    {
    public:
        explicit ExpressionWriter(OutputIterator out) : m_out(out) {}

        void Begin() override {}
        void OnToken(const Common::WString&) override {}
        void OnText(const Common::WString& text) override { *m_out++ = text; }
        void End() override {}

    private:
        // A copy that advances on its own: the caller's iterator does not move with it.
        OutputIterator m_out;
    };
}

namespace Qarn
{
    namespace Human
    {
        template <class OutputIterator>
        class NonEmptyExpressionWriter : public Core::ExpressionWriter<OutputIterator>
        {
        public:
            explicit NonEmptyExpressionWriter(OutputIterator out) : Core::ExpressionWriter<OutputIterator>(out) {}

            void OnText(const Common::WString& text) override
            {
                // The pieces "a", "" and "b" come out as "a" and "b". The qualified call reaches
                // the base version; an unqualified one would call this override again.
                if (!text.empty())
                    Core::ExpressionWriter<OutputIterator>::OnText(text);
            }
        };
    }
}
