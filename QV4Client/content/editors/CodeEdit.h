#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// HTML colouring of the code view: tags and symbols purple, attribute names red, attribute values
// blue, comments grey italic, text black bold, unknown tags maroon, entities black.
class THtmlHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit THtmlHighlighter(QTextDocument *document);

    // Whether the name is one of the HTML elements the colouring knows.
    static bool isKnownTag(const QString &name);

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat m_symbol, m_attrName, m_attrValue, m_comment, m_text, m_unknownTag, m_entity;
};

// The code view: a plain-text editor in Courier New with line numbers in its gutter, HTML colouring and
// the active line marked.
class TCodeEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TCodeEdit(QWidget *parent = nullptr);

    int gutterWidth() const;
    void paintGutter(QPaintEvent *event);
    THtmlHighlighter *highlighter() const { return m_highlighter; }

Q_SIGNALS:
    void keyReleased();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void updateGutter(const QRect &rect, int dy);
    void markCurrentLine();

    QWidget *m_gutter = nullptr;
    THtmlHighlighter *m_highlighter = nullptr;
};

// The find and the replace dialog of the code view (modeless, as the user keeps them beside the text).
class TFindReplaceDialog : public QDialog
{
    Q_OBJECT
public:
    TFindReplaceDialog(bool replace, QWidget *parent = nullptr);

    bool isReplace() const { return m_replace; }
    QString findText() const;
    void setFindText(const QString &text);
    QString replaceText() const;
    void setReplaceText(const QString &text);
    bool matchCase() const;
    bool wholeWord() const;
    bool down() const;
    bool replaceAll() const { return m_replaceAll; }
    void setOptions(bool matchCase, bool wholeWord, bool down);

    QLineEdit *edFind = nullptr;
    QLineEdit *edReplace = nullptr;
    QCheckBox *chkMatchCase = nullptr;
    QCheckBox *chkWholeWord = nullptr;
    QRadioButton *rbUp = nullptr;
    QRadioButton *rbDown = nullptr;
    QPushButton *btnFind = nullptr;
    QPushButton *btnReplace = nullptr;
    QPushButton *btnReplaceAll = nullptr;

Q_SIGNALS:
    void find();
    void replace();

private:
    bool m_replace;
    bool m_replaceAll = false;
};

// Search and replace over a code editor, as the find and replace dialogs run them.
namespace CodeSearch {
QTextDocument::FindFlags flags(bool matchCase, bool wholeWord, bool backwards);
// Selects the next match from the caret; false when there is none.
bool findNext(QPlainTextEdit *editor, const QString &needle, QTextDocument::FindFlags flags);
// Replaces the next match from the caret (forward), or every match with all; the count replaced.
int replace(QPlainTextEdit *editor, const QString &needle, const QString &replacement, bool matchCase,
            bool wholeWord, bool all);
} // namespace CodeSearch
