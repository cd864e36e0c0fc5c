#pragma once

#include "foundation/Sha1.h"
#include "foundation/Translate.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <atomic>
#include <initializer_list>
#include <memory>

// A phrase table held in memory, keyed like the server's by HashText of the English text, counting
// its lookups.
class FakePhraseTable : public PhraseTable
{
public:
    FakePhraseTable(std::initializer_list<QPair<QString, QString>> phrases)
    {
        for (const auto &[english, translation] : phrases)
            m_phrases.insert(HashText(english), translation);
    }

    std::optional<QString> phrase(const QString &phraseHash) const override
    {
        ++m_lookups;
        const auto found = m_phrases.constFind(phraseHash);
        if (found == m_phrases.cend())
            return std::nullopt;
        return *found;
    }

    int lookups() const { return m_lookups; }

private:
    QHash<QString, QString> m_phrases;
    mutable std::atomic<int> m_lookups{0};
};

// Installs a table for one test and removes it again.
class ScopedPhraseTable
{
public:
    explicit ScopedPhraseTable(std::initializer_list<QPair<QString, QString>> phrases)
        : m_table(std::make_shared<FakePhraseTable>(phrases))
    {
        setPhraseTable(m_table);
    }
    ~ScopedPhraseTable() { setPhraseTable(nullptr); }
    ScopedPhraseTable(const ScopedPhraseTable &) = delete;
    ScopedPhraseTable &operator=(const ScopedPhraseTable &) = delete;

    const FakePhraseTable &table() const { return *m_table; }

private:
    std::shared_ptr<FakePhraseTable> m_table;
};
