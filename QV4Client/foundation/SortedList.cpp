/*
 * Implements the block-allocated position list, whose nodes are linked in append order and read
 * through a cursor, and the bisection that the sorted list template uses for its lookups and
 * insertions.
 */
#include "foundation/SortedList.h"

namespace {

// Blocks grow so that a handful of results stay small and long lists need few allocations.
constexpr qsizetype firstBlockSize = 16;
constexpr qsizetype largestBlockSize = 16384;

} // namespace

TLinkedList::~TLinkedList()
{
    Clear();
}

void TLinkedList::Append(qsizetype value)
{
    if (m_blockUsed == m_blockSize) {
        // Block sizes run 16, 32, 64 and so on up to 16384, then stay there.
        m_blockSize = m_blockSize == 0 ? firstBlockSize : qMin(m_blockSize * 2, largestBlockSize);
        // Growing the vector moves only the block owners, so the links between nodes stay valid.
        m_blocks.push_back(std::make_unique_for_overwrite<Node[]>(size_t(m_blockSize)));
        m_blockUsed = 0;
    }
    Node *node = &m_blocks.back()[size_t(m_blockUsed++)];
    node->Value = value;
    node->Next = nullptr;
    if (!m_head) {
        m_head = node;
        m_cursor = node;
    } else {
        m_tail->Next = node;
    }
    m_tail = node;
    ++m_count;
}

bool TLinkedList::Next(qsizetype &value)
{
    if (!m_cursor) {
        value = 0;
        return false;
    }
    value = m_cursor->Value;
    m_cursor = m_cursor->Next;
    return true;
}

void TLinkedList::Clear()
{
    // This frees every node, so pointers obtained from Head, Tail or Cursor dangle afterwards.
    m_blocks.clear();
    m_blockSize = 0;
    m_blockUsed = 0;
    m_head = nullptr;
    m_tail = nullptr;
    m_cursor = nullptr;
    m_count = 0;
}

bool sortedListFind(const qint32 *keys, qsizetype count, qint32 key, qsizetype &index)
{
    index = 0;
    if (count == 0)
        return false;
    qsizetype lo = 0;
    qsizetype hi = count - 1;
    for (;;) {
        const qsizetype mid = (lo + hi) / 2;
        if (keys[mid] >= key) {
            if (keys[mid] <= key) {
                index = mid;
                return true;
            }
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
        // With keys 10, 20, 30 and key 25, lo becomes 2, then hi drops to 1, and the search ends
        // with insertion index 2.
        index = lo;
        if (hi < lo)
            return false;
    }
}
