/*
 * Finds string keys by hashing them into a fixed set of buckets, whose records point into a
 * separate list of integers. A lookup goes from hash to bucket to record to item, and the records
 * must keep the positions the items were stored at.
 */
#include "foundation/HashIndex.h"

#include <QtEndian>

#include <cstring>

quint32 HashOf(QStringView key)
{
    const qsizetype units = key.size();
    if (units == 0)
        return 0;

    const auto *data = reinterpret_cast<const uchar *>(key.utf16());
    quint32 s1 = 0;
    quint32 s2 = 0;
    const qsizetype words = units / 2;
    for (qsizetype i = 0; i < words; ++i) {
        s1 += qFromLittleEndian<quint32>(data + 4 * i);
        s2 += s1;
    }
    // The tail is at most one code unit; it is read on its own so that nothing past the key is touched.
    quint32 tail = 0;
    if (units % 2)
        tail = qFromLittleEndian<quint16>(data + 4 * words);
    s1 += tail;
    s2 += s1;
    // The shift leaves the low 16 bits to s1 alone, and the bucket is taken from them: "A" and
    // "AB" both end in 0x41 and share bucket 65, so FindItem has to compare the keys themselves.
    return (s2 << 16) ^ s1;
}

THash::THash() : m_buckets(BucketCount) {}

bool THash::FindItem(QStringView key, int &bucket, int &position) const
{
    bucket = int(HashOf(key) & BucketMask);
    const QList<THashRecord> &entries = m_buckets.at(bucket);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (QStringView(entries.at(i).Key) == key) {
            position = int(i);
            return true;
        }
    }
    position = -1;
    return false;
}

void THash::addRecord(const QString &key, qint32 itemIndex)
{
    const quint32 hash = HashOf(key);
    m_buckets[hash & BucketMask].append(THashRecord{hash, itemIndex, key});
}

qint32 TIntegerHash::GetItem(QStringView key) const
{
    int bucket = 0;
    int position = 0;
    if (!FindItem(key, bucket, position))
        return -1;
    return m_items.at(this->bucket(bucket).at(position).ItemIndex);
}

void TIntegerHash::SetItem(const QString &key, qint32 value)
{
    int bucket = 0;
    int position = 0;
    if (FindItem(key, bucket, position)) {
        m_items[this->bucket(bucket).at(position).ItemIndex] = value;
        return;
    }
    // ItemCount gives the highest index, not the size: with three items it is 2, so the new item
    // goes to 3 and the list grows to 4. The list must grow before the value is written.
    const int index = ItemCount() + 1;
    SetItemCount(index + 1);
    m_items[index] = value;
    addRecord(key, index);
}

void TIntegerHash::ClearItem(int index)
{
    m_items[index] = 0;
}

void TIntegerHash::CopyItem(int from, int to)
{
    m_items[to] = m_items.at(from);
}

void TIntegerHash::SetItemCount(int count)
{
    m_items.resize(count);
}

void TIntegerHash::ClearItems()
{
    m_items.clear();
}

int TIntegerHash::ItemCount() const
{
    return int(m_items.size()) - 1;
}
