#pragma once

#include <QString>

// Which recipient the preview shows, from 1 to the deployment's recipient count, and which paging
// buttons that leaves enabled.
class PreviewPaging
{
public:
    void start(int total);
    int position() const { return m_position; }
    int maximum() const { return m_maximum; }

    void first() { m_position = 1; }
    void prev() { m_position = std::max(1, m_position - 1); }
    void next() { m_position = std::min(m_maximum, m_position + 1); }
    void last() { m_position = m_maximum; }

    enum class GoResult
    {
        Moved,
        NotInteger,
        OutOfRange
    };
    // The record number typed; the position changes only when it is valid.
    GoResult go(const QString &text);

    // First and « lead back, » and Last forward; with one recipient none leads anywhere.
    bool backEnabled() const { return m_position > 1; }
    bool forwardEnabled() const { return m_position < m_maximum; }

    // "Preview 3 of 10", translated.
    QString countText() const;

private:
    int m_position = 1;
    int m_maximum = 0;
};
