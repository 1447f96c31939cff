#include "uri/UriInputBuffer.h"

#include <antlr/CharScanner.hpp>

UriInputBuffer::UriInputBuffer(const char* bytes, std::size_t size) : m_bytes(bytes), m_size(size), m_position(0) {}

int UriInputBuffer::getChar()
{
    const int c = LA(1);
    consume();
    return c;
}

void UriInputBuffer::fill(unsigned int) {}

int UriInputBuffer::LA(unsigned int i)
{
    // Bytes as the stream reads them: 0 to 255, then the end for ever.
    const std::size_t at = m_position + i - 1;
    return at < m_size ? static_cast<unsigned char>(m_bytes[at]) : antlr::CharScanner::EOF_CHAR;
}

void UriInputBuffer::consume()
{
    if (m_position < m_size)
        ++m_position;
}

unsigned int UriInputBuffer::mark()
{
    m_marks.push_back(m_position);
    return static_cast<unsigned int>(m_marks.size() - 1);
}

bool UriInputBuffer::isMarked() const { return !m_marks.empty(); }

void UriInputBuffer::rewind(unsigned int mark)
{
    if (mark >= m_marks.size())
        return;
    m_position = m_marks[mark];
    m_marks.resize(mark);
}

unsigned int UriInputBuffer::entries() const { return static_cast<unsigned int>(m_size - m_position); }

void UriInputBuffer::reset()
{
    m_position = 0;
    m_marks.clear();
}
