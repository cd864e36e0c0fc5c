#pragma once

#include "server/QVWebServices.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <memory>

class QTextDocument;

// The texts of the wizard's summary panes: sentences per criteria row, written with a current colour
// and weight, then single words recoloured. They are written into a text document, which the pane
// shows; the document keeps Unicode (nothing is squeezed through an 8-bit code page).

inline const QColor SummaryBlue{0, 0, 0xFF}; // $FF0000 in the platform's blue-green-red order
inline const QColor SummaryRed{0xFF, 0, 0};  // 255

enum class HighlightStyle
{
    None,
    Bold,
    ItalicOnly // colour only
};

class SummaryPane
{
public:
    explicit SummaryPane(QTextDocument *document);

    void clear();
    void setColor(const QColor &color);
    void setBold(bool bold);
    void setAttributes(const QColor &color, bool bold);
    // Appends one line with the attributes set last.
    void appendLine(const QString &line);
    // Colours every whole-word occurrence of the word, in any case, and leaves black as the colour for
    // text appended later.
    void FormatRichText(const QString &word, const QColor &color, HighlightStyle style);

    QTextDocument *document() const { return m_document; }
    QString text() const;

private:
    QTextDocument *m_document;
    QTextCharFormat m_current;
    bool m_empty = true;
};

// The joining suffix of a row: " ", or three blanks, the translated "AND" or "OR" and a blank.
QString joiningSuffix(QVWebServices::QVCombine combine);

// One row as the panes read it: its criteria and the captions of its two parenthesis boxes.
struct FieldSummaryRow
{
    std::shared_ptr<QVWebServices::QVFieldCriteria> criteria;
    QString openCaption;
    QString closeCaption;
};
struct PreferenceSummaryRow
{
    std::shared_ptr<QVWebServices::QVPreferenceCriteria> criteria;
    QString openCaption;
    QString closeCaption;
};
struct EventSummaryRow
{
    std::shared_ptr<QVWebServices::QVEventCriteria> criteria;
    QString openCaption;
    QString closeCaption;
};

// The lines of one field row (one, or two for a range of a built-in date).
QStringList fieldSummaryLines(const FieldSummaryRow &row, const QVWebServices::ArrayOfQVQField &queryFields);

void writeFieldSummary(SummaryPane &pane, const QList<FieldSummaryRow> &rows,
                       const QVWebServices::ArrayOfQVQField &queryFields);
void writePreferenceSummary(SummaryPane &pane, const QList<PreferenceSummaryRow> &rows,
                            const QVWebServices::ArrayOfMHPreference &preferences);

struct EventSummaryInput
{
    struct Creative
    {
        QString category;
        QString name;
    };
    QList<Creative> creatives; // the selected creatives in tree order
    QStringList users;         // the ticked users
    QDateTime from;
    QDateTime to;
    QList<EventSummaryRow> rows;
    QVWebServices::ArrayOfQVQEvent events;
};
void writeEventSummary(SummaryPane &pane, const EventSummaryInput &input);

// The list pane: the included and excluded lists under their category captions.
struct ListSummaryEntry
{
    QString category;
    QString name;
    bool excluded = false;
};
void writeListSummary(SummaryPane &pane, const QList<ListSummaryEntry> &entries);
