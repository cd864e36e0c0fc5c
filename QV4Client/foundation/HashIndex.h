#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

// One entry of a bucket.
struct THashRecord
{
    quint32 Hash = 0;      // hash of Key, computed once when the entry is added
    qint32 ItemIndex = -1; // position of the key's item in the item storage
    QString Key;
};

// 32-bit hash of the key's UTF-16 code units taken as little-endian bytes, four at a time.
quint32 HashOf(QStringView key);

// Bucketed index from string keys to positions in an item storage that a subclass provides. The bucket
// count is fixed, so there is no rehashing; keys are exact, case-sensitive code-unit sequences.
class THash
{
public:
    static constexpr int BitCount = 7;
    static constexpr int BucketCount = 1 << BitCount;
    static constexpr quint32 BucketMask = BucketCount - 1;

    THash();
    virtual ~THash() = default;

    // True when the key is present, with its bucket and the entry's position in that bucket.
    bool FindItem(QStringView key, int &bucket, int &position) const;

    const QList<THashRecord> &bucket(int index) const { return m_buckets.at(index); }

protected:
    virtual void ClearItem(int index) = 0;
    virtual void CopyItem(int from, int to) = 0;
    virtual void SetItemCount(int count) = 0;
    virtual void ClearItems() = 0;
    virtual int ItemCount() const = 0; // highest index of the storage, -1 when empty

    // Appends a new entry for a key that is not present yet.
    void addRecord(const QString &key, qint32 itemIndex);

private:
    QList<QList<THashRecord>> m_buckets;
};

// One 32-bit integer per key.
class TIntegerHash : public THash
{
public:
    // The value stored for the key, or -1 when the key is absent.
    qint32 GetItem(QStringView key) const;
    // Replaces the value of a present key, otherwise adds the key.
    void SetItem(const QString &key, qint32 value);

protected:
    void ClearItem(int index) override;
    void CopyItem(int from, int to) override;
    void SetItemCount(int count) override;
    void ClearItems() override;
    int ItemCount() const override;

private:
    QList<qint32> m_items;
};
