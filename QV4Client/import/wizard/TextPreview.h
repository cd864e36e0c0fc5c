#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

// The text lines of a source preview in a fixed-pitch font, the first line on the heading band when
// the file has headings; for fixed-width files also the column markers above the text, which a click
// on the ruler adds, a drag moves and a right click (or a click without a move) removes.
class TextPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RulerHeight = 12;

    explicit TextPreview(bool withRuler, QWidget *parent = nullptr);
    void setLines(const QStringList &lines);
    const QStringList &lines() const { return m_lines; }
    void setHeadings(bool headings);
    int charWidth() const;
    // The character positions where columns start, in the order they were placed.
    QList<int> markers() const { return m_markers; }
    void setMarkers(const QList<int> &markers);
    void addMarker(int position);
    void removeMarker(int position);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int positionAt(int x) const;
    int longestLine() const;

    bool m_withRuler;
    bool m_headings = false;
    QStringList m_lines;
    QList<int> m_markers;
    int m_dragged = -1; // index into m_markers
    bool m_moved = false;
};
