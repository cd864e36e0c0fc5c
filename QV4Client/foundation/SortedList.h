#pragma once

#include <QtGlobal>

#include <memory>
#include <type_traits>
#include <vector>

// A singly linked list of positions with a read cursor; the find-all searches hand their results
// out in it. Nodes are carved from blocks so that long result lists do not cost one allocation each.
class TLinkedList
{
public:
    struct Node
    {
        qsizetype Value;
        Node *Next;
    };

    TLinkedList() = default;
    ~TLinkedList();
    TLinkedList(const TLinkedList &) = delete;
    TLinkedList &operator=(const TLinkedList &) = delete;

    // The first node appended to an empty list becomes head, tail and cursor at once; later appends
    // leave the cursor where it is.
    void Append(qsizetype value);
    // Gives the cursor's value and moves on; false with value 0 once reading is finished.
    bool Next(qsizetype &value);
    void Clear();

    qsizetype Count() const { return m_count; }
    const Node *Head() const { return m_head; }
    const Node *Tail() const { return m_tail; }
    const Node *Cursor() const { return m_cursor; }

private:
    std::vector<std::unique_ptr<Node[]>> m_blocks;
    qsizetype m_blockSize = 0;
    qsizetype m_blockUsed = 0;
    Node *m_head = nullptr;
    Node *m_tail = nullptr;
    Node *m_cursor = nullptr;
    qsizetype m_count = 0;
};

// Bisection over ascending keys. With duplicates the index is whichever equal key the bisection
// meets; when the key is missing it is the insertion point that keeps the order.
bool sortedListFind(const qint32 *keys, qsizetype count, qint32 key, qsizetype &index);

// Signed 32-bit keys to small values (object pointers or plain numbers), ordered by key, equal keys
// allowed and adjacent. The list owns its cells, never what a value points to.
template <typename V = void *> class TSortedList
{
    static_assert(std::is_trivially_copyable_v<V>, "values are stored as they are and never freed");

public:
    bool Find(qint32 key, qsizetype &index) const
    {
        return sortedListFind(m_keys.data(), qsizetype(m_keys.size()), key, index);
    }

    // Inserts even when the key exists: before the equal cell that the bisection meets.
    void Add(qint32 key, V value)
    {
        qsizetype index;
        Find(key, index);
        insertAt(index, key, value);
    }

    void SetValue(qint32 key, V value)
    {
        qsizetype index;
        if (Find(key, index))
            m_values[size_t(index)] = value;
        else
            insertAt(index, key, value);
    }

    V GetValue(qint32 key) const
    {
        qsizetype index;
        return Find(key, index) ? m_values[size_t(index)] : V{};
    }

    bool TryGetValue(qint32 key, V &value) const
    {
        qsizetype index;
        if (Find(key, index)) {
            value = m_values[size_t(index)];
            return true;
        }
        value = V{};
        return false;
    }

    // By position, 0 <= index < Count(); callers keep to that.
    V GetValueAt(qsizetype index) const
    {
        Q_ASSERT(index >= 0 && index < Count());
        return m_values[size_t(index)];
    }

    void SetValueAt(qsizetype index, V value)
    {
        Q_ASSERT(index >= 0 && index < Count());
        m_values[size_t(index)] = value;
    }

    // Removes one cell with the key, when there is one.
    void Delete(qint32 key)
    {
        qsizetype index;
        // The emptiness test is implied by Find; stating it keeps GCC's array-bounds warning quiet.
        if (m_keys.empty() || !Find(key, index))
            return;
        m_keys.erase(m_keys.begin() + index);
        m_values.erase(m_values.begin() + index);
    }

    void Clear()
    {
        m_keys.clear();
        m_values.clear();
    }

    qsizetype Count() const { return qsizetype(m_keys.size()); }

private:
    void insertAt(qsizetype index, qint32 key, V value)
    {
        m_keys.insert(m_keys.begin() + index, key);
        m_values.insert(m_values.begin() + index, value);
    }

    // Keys apart from values keep the bisection on one dense array.
    std::vector<qint32> m_keys;
    std::vector<V> m_values;
};
