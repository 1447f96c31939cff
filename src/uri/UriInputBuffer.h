#pragma once

#include <antlr/InputBuffer.hpp>

#include <cstddef>
#include <vector>

// The lexer's input over bytes held in memory. The runtime's character buffer
// keeps every byte read after a mark in a queue that it compacts by moving
// the rest of the queue every few thousand bytes consumed, and a syntactic
// predicate over a long host marks the whole rest of the input: the parse
// then takes time in the square of the input. Here a position moves over the
// bytes and a mark is a saved position, so lookahead and rewinding cost
// nothing per byte. The bytes are not copied and must outlive the reading.
class UriInputBuffer : public antlr::InputBuffer
{
public:
    UriInputBuffer(const char* bytes, std::size_t size);

    int getChar() override;
    void fill(unsigned int amount) override;
    int LA(unsigned int i) override;
    void consume() override;
    unsigned int mark() override;
    bool isMarked() const override;
    void rewind(unsigned int mark) override;
    unsigned int entries() const override;
    void reset() override;

private:
    const char* m_bytes;
    std::size_t m_size;
    std::size_t m_position;
    // Positions saved by mark(); a mark is its index, as marks nest.
    std::vector<std::size_t> m_marks;
};
