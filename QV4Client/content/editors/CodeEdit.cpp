/*
 * Colours HTML source line by line, draws an editor with a line-number strip, and supplies the
 * find and replace dialog with the search functions. The highlighter is a small state machine
 * whose end state is stored with each text block, so a comment or tag left open on one line
 * continues on the next. The editor owns a strip at its left edge that asks the editor for its
 * width and painting, while the editor's viewport margin keeps that space free of text. The dialog
 * does no searching itself: it holds the options and emits signals, and the search functions take
 * an editor and plain values, so its owner must join the two.
 */
#include "content/editors/CodeEdit.h"

#include "foundation/Translate.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

// Hands its painting to the editor, because the block geometry needed to place the numbers is
// protected in QPlainTextEdit and out of reach from here.
class Gutter : public QWidget
{
public:
    explicit Gutter(TCodeEdit *editor) : QWidget(editor), m_editor(editor) {}
    QSize sizeHint() const override { return {m_editor->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent *event) override { m_editor->paintGutter(event); }

private:
    TCodeEdit *m_editor;
};

// Stored as Qt block states. Qt reports -1 for a block without a state, so these values must stay
// non-negative.
enum BlockState
{
    Normal = 0,
    InComment = 1,
    InTag = 2
};

} // namespace

// The formats are built once and reused for every block. Text and entities are both black and
// differ only in weight, so an entity stands out by not being bold.
THtmlHighlighter::THtmlHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    m_symbol.setForeground(QColor(0x80, 0x00, 0x80));
    m_attrName.setForeground(Qt::red);
    m_attrValue.setForeground(Qt::blue);
    m_comment.setForeground(Qt::gray);
    m_comment.setFontItalic(true);
    m_text.setForeground(Qt::black);
    m_text.setFontWeight(QFont::Bold);
    m_unknownTag.setForeground(QColor(0x80, 0x00, 0x00));
    m_entity.setForeground(Qt::black);
}

bool THtmlHighlighter::isKnownTag(const QString &name)
{
    // Built on the first call and shared afterwards. Entries must be lower case, because the
    // lookup lowers the name before comparing: "TD" is found as "td".
    static const QSet<QString> tags = [] {
        QSet<QString> set;
        for (const char *tag :
             {"a",        "abbr",     "address",  "area",    "article",  "aside",      "audio",
              "b",        "base",     "bdi",      "bdo",     "big",      "blockquote", "body",
              "br",       "button",   "canvas",   "caption", "center",   "cite",       "code",
              "col",      "colgroup", "dd",       "del",     "details",  "dfn",        "div",
              "dl",       "dt",       "em",       "embed",   "fieldset", "figcaption", "figure",
              "font",     "footer",   "form",     "frame",   "frameset", "h1",         "h2",
              "h3",       "h4",       "h5",       "h6",      "head",     "header",     "hr",
              "html",     "i",        "iframe",   "img",     "input",    "ins",        "kbd",
              "label",    "legend",   "li",       "link",    "main",     "map",        "mark",
              "meta",     "nav",      "noscript", "object",  "ol",       "optgroup",   "option",
              "p",        "param",    "pre",      "q",       "s",        "samp",       "script",
              "section",  "select",   "small",    "source",  "span",     "strike",     "strong",
              "style",    "sub",      "summary",  "sup",     "table",    "tbody",      "td",
              "textarea", "tfoot",    "th",       "thead",   "title",    "tr",         "tt",
              "u",        "ul",       "var",      "video",   "wbr"})
            set.insert(QString::fromLatin1(tag));
        return set;
    }();
    return tags.contains(name.toLower());
}

void THtmlHighlighter::highlightBlock(const QString &text)
{
    // The first block has no predecessor and gets -1, which is taken as Normal. Other blocks start
    // in the state in which the previous one ended.
    int state = previousBlockState() < 0 ? Normal : previousBlockState();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (state == InComment) {
            // Without a closing mark the rest of the line is comment and the state stays InComment
            // for the next block. With one, the three characters of the mark are coloured too and
            // scanning goes on right after them.
            const qsizetype end = text.indexOf(QLatin1String("-->"), i);
            const qsizetype stop = end < 0 ? n : end + 3;
            setFormat(int(i), int(stop - i), m_comment);
            i = stop;
            if (end >= 0)
                state = Normal;
            continue;
        }
        if (state == InTag) {
            const QChar c = text.at(i);
            if (c == u'>' || c == u'/' || c == u'=') {
                setFormat(int(i), 1, m_symbol);
                ++i;
                if (c == u'>')
                    state = Normal;
            } else if (c == u'"' || c == u'\'') {
                // Jumping to the matching quote keeps a ">" inside a value from ending the tag:
                // title="a>b" is coloured as one value.
                const qsizetype end = text.indexOf(c, i + 1);
                const qsizetype stop = end < 0 ? n : end + 1;
                setFormat(int(i), int(stop - i), m_attrValue);
                i = stop;
            } else if (c.isSpace()) {
                ++i;
            } else {
                // The branches above have taken the spaces and the characters that stop this run,
                // so at least one character is consumed and the outer loop always advances.
                qsizetype j = i;
                while (j < n && !text.at(j).isSpace() && text.at(j) != u'=' && text.at(j) != u'>' &&
                       text.at(j) != u'/')
                    ++j;
                // A name before "=" (or standing alone) is an attribute; an unquoted value follows "=".
                const bool value = i > 0 && text.at(i - 1) == u'=';
                // Only the character directly before decides. In <td width=75> the run "width"
                // follows a space and is a name, while "75" follows "=" and is a value.
                setFormat(int(i), int(j - i), value ? m_attrValue : m_attrName);
                i = j;
            }
            continue;
        }
        const QChar c = text.at(i);
        if (c == u'<') {
            if (QStringView(text).mid(i).startsWith(u"<!--")) {
                // The position is not advanced, so the comment branch starts at "<" and colours
                // the opening mark as well.
                state = InComment;
                continue;
            }
            qsizetype j = i + 1;
            if (j < n && (text.at(j) == u'/' || text.at(j) == u'!'))
                ++j;
            setFormat(int(i), int(j - i), m_symbol);
            qsizetype k = j;
            while (k < n && (text.at(k).isLetterOrNumber() || text.at(k) == u'-' || text.at(k) == u':'))
                ++k;
            const QString name = text.mid(j, k - j);
            // The character at j - 1 is "<", "/" or "!". After "!" the name takes the symbol
            // colour without a lookup, so the DOCTYPE of <!DOCTYPE html> is not marked as unknown.
            setFormat(int(j), int(k - j),
                      isKnownTag(name) || text.at(j - 1) == u'!' ? m_symbol : m_unknownTag);
            i = k;
            state = InTag;
        } else if (c == u'&') {
            // Takes at most 11 characters after "&" and then a semicolon if one follows, so
            // "&nbsp;" gives a run of 6. A lone "&" is a run of 1, and the limit keeps a stray one
            // from colouring a long word.
            qsizetype j = i + 1;
            while (j < n && j - i < 12 && (text.at(j).isLetterOrNumber() || text.at(j) == u'#'))
                ++j;
            if (j < n && text.at(j) == u';')
                ++j;
            setFormat(int(i), int(j - i), m_entity);
            i = j;
        } else {
            qsizetype j = i;
            while (j < n && text.at(j) != u'<' && text.at(j) != u'&')
                ++j;
            setFormat(int(i), int(j - i), m_text);
            i = j;
        }
    }
    // When this value differs from the one stored before, Qt highlights the next block again. That
    // is how opening or closing a comment recolours the lines below.
    setCurrentBlockState(state);
}

TCodeEdit::TCodeEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(false);
    // Must exist before the connections below, since updateGutter uses it without a null check.
    m_gutter = new Gutter(this);
    m_highlighter = new THtmlHighlighter(document());
    connect(this, &QPlainTextEdit::blockCountChanged, this,
            [this] { setViewportMargins(gutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, &TCodeEdit::updateGutter);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &TCodeEdit::markCurrentLine);
    // The signal comes only when the block count changes, so the margin for the initial document
    // is set by hand, as is the first line mark.
    setViewportMargins(gutterWidth(), 0, 0, 0);
    markCurrentLine();
}

int TCodeEdit::gutterWidth() const
{
    int digits = 1;
    for (int count = qMax(1, blockCount()); count >= 10; count /= 10)
        ++digits;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(digits, 3);
}

void TCodeEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // Covers the strip that the left viewport margin leaves free, inside the frame. Margin and
    // geometry both come from gutterWidth() and have to agree, or the strip would overlap the
    // text.
    m_gutter->setGeometry(QRect(area.left(), area.top(), gutterWidth(), area.height()));
}

void TCodeEdit::keyReleaseEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyReleaseEvent(event);
    // Emitted after the base class has handled the event, so receivers see the editor in its state
    // after the key.
    Q_EMIT keyReleased();
}

void TCodeEdit::updateGutter(const QRect &rect, int dy)
{
    // A non-zero dy means the text was scrolled vertically: the pixels already drawn are moved and
    // only the exposed part is repainted. Otherwise just the rows of the changed area are redrawn.
    if (dy)
        m_gutter->scroll(0, dy);
    else
        m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
}

void TCodeEdit::markCurrentLine()
{
    QTextEdit::ExtraSelection line;
    line.format.setBackground(QColor(0xE8, 0xF2, 0xFE));
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    // The full-width property marks the whole line only for a cursor without a selection. This is
    // a copy, so the user's own selection is untouched.
    line.cursor.clearSelection();
    // Replaces the whole list, which removes the mark from the line left behind. Extra selections
    // set elsewhere on this editor are lost at the next caret move.
    setExtraSelections({line});
}

void TCodeEdit::paintGutter(QPaintEvent *event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), QColor(0xF0, 0xF0, 0xF0));
    painter.setPen(Qt::darkGray);
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber();
    // The content offset turns document coordinates into viewport coordinates. The strip starts at
    // the same height as the viewport, so the values serve for painting here too.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        // Blocks above the area to repaint and hidden blocks are not drawn but still counted, so
        // the numbers stay right. Block numbers start at 0, hence the + 1.
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, top, m_gutter->width() - 4, fontMetrics().height(), Qt::AlignRight,
                             QString::number(number + 1));
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
        ++number;
    }
}

// One class serves both dialogs. The replace field and its two buttons exist only when replace is
// true and stay null otherwise, so code using them must check.
TFindReplaceDialog::TFindReplaceDialog(bool replace, QWidget *parent) : QDialog(parent), m_replace(replace)
{
    setObjectName(replace ? QStringLiteral("ReplaceDialog1") : QStringLiteral("FindDialog1"));
    setWindowTitle(TranslateText(replace ? QStringLiteral("Replace") : QStringLiteral("Find")));
    setModal(false);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(TranslateText(QStringLiteral("Find what:")), this), 0, 0);
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    grid->addWidget(edFind, 0, 1);
    if (replace) {
        grid->addWidget(new QLabel(TranslateText(QStringLiteral("Replace with:")), this), 1, 0);
        edReplace = new QLineEdit(this);
        edReplace->setObjectName(QStringLiteral("edReplace"));
        grid->addWidget(edReplace, 1, 1);
    }
    chkWholeWord = new QCheckBox(TranslateText(QStringLiteral("Match whole word only")), this);
    chkMatchCase = new QCheckBox(TranslateText(QStringLiteral("Match case")), this);
    grid->addWidget(chkWholeWord, 2, 0, 1, 2);
    grid->addWidget(chkMatchCase, 3, 0, 1, 2);
    rbUp = new QRadioButton(TranslateText(QStringLiteral("Up")), this);
    rbDown = new QRadioButton(TranslateText(QStringLiteral("Down")), this);
    rbDown->setChecked(true);
    auto *direction = new QHBoxLayout;
    direction->addWidget(rbUp);
    direction->addWidget(rbDown);
    grid->addLayout(direction, 4, 0, 1, 2);
    // The direction buttons are created in both cases and merely hidden when replacing, which lets
    // down() and setOptions() use them without a null check.
    rbUp->setVisible(!replace);
    rbDown->setVisible(!replace);
    auto *buttons = new QVBoxLayout;
    btnFind = new QPushButton(TranslateText(QStringLiteral("Find Next")), this);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnFind->setDefault(true);
    buttons->addWidget(btnFind);
    connect(btnFind, &QPushButton::clicked, this, [this] { Q_EMIT find(); });
    if (replace) {
        btnReplace = new QPushButton(TranslateText(QStringLiteral("Replace")), this);
        btnReplace->setObjectName(QStringLiteral("btnReplace"));
        btnReplaceAll = new QPushButton(TranslateText(QStringLiteral("Replace All")), this);
        btnReplaceAll->setObjectName(QStringLiteral("btnReplaceAll"));
        buttons->addWidget(btnReplace);
        buttons->addWidget(btnReplaceAll);
        connect(btnReplace, &QPushButton::clicked, this, [this] {
            // Set before the signal, because both buttons emit the same one and the receiver tells
            // them apart through replaceAll().
            m_replaceAll = false;
            // The constructor's bool parameter hides the signal of the same name, so this-> is
            // required.
            Q_EMIT this->replace();
        });
        connect(btnReplaceAll, &QPushButton::clicked, this, [this] {
            m_replaceAll = true;
            Q_EMIT this->replace();
        });
    }
    auto *cancel = new QPushButton(TranslateText(QStringLiteral("Cancel")), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(cancel);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 5, 1);
}

QString TFindReplaceDialog::findText() const
{
    return edFind->text();
}

void TFindReplaceDialog::setFindText(const QString &text)
{
    edFind->setText(text);
}

// Gives an empty string in the find dialog, which has no such field.
QString TFindReplaceDialog::replaceText() const
{
    return edReplace ? edReplace->text() : QString();
}

void TFindReplaceDialog::setReplaceText(const QString &text)
{
    if (edReplace)
        edReplace->setText(text);
}

bool TFindReplaceDialog::matchCase() const
{
    return chkMatchCase->isChecked();
}

bool TFindReplaceDialog::wholeWord() const
{
    return chkWholeWord->isChecked();
}

bool TFindReplaceDialog::down() const
{
    // The replace dialog always searches forward.
    return m_replace || rbDown->isChecked();
}

// The two radio buttons share a parent and exclude each other, so checking one clears the other.
// In the replace dialog a false down checks the hidden button but does not change what down()
// returns.
void TFindReplaceDialog::setOptions(bool matchCase, bool wholeWord, bool down)
{
    chkMatchCase->setChecked(matchCase);
    chkWholeWord->setChecked(wholeWord);
    (down ? rbDown : rbUp)->setChecked(true);
}

namespace CodeSearch {

QTextDocument::FindFlags flags(bool matchCase, bool wholeWord, bool backwards)
{
    QTextDocument::FindFlags result;
    if (matchCase)
        result |= QTextDocument::FindCaseSensitively;
    if (wholeWord)
        result |= QTextDocument::FindWholeWords;
    if (backwards)
        result |= QTextDocument::FindBackward;
    return result;
}

bool findNext(QPlainTextEdit *editor, const QString &needle, QTextDocument::FindFlags flags)
{
    // Qt searches on from the end of the current selection, or back from its start, so repeated
    // calls step from match to match. The search does not wrap round, and on failure the caret and
    // selection stay as they were.
    const QTextCursor found = editor->document()->find(needle, editor->textCursor(), flags);
    if (found.isNull())
        return false;
    editor->setTextCursor(found);
    return true;
}

int replace(QPlainTextEdit *editor, const QString &needle, const QString &replacement, bool matchCase,
            bool wholeWord, bool all)
{
    const QTextDocument::FindFlags options = flags(matchCase, wholeWord, false);
    QTextDocument *document = editor->document();
    // A copy of the caret. Collapsing it to the start of the selection matters because a search
    // from a selection would begin at its end and skip the match just found.
    QTextCursor from = editor->textCursor();
    // A selection that is the match itself is replaced first, as the user has just found it.
    from.setPosition(from.selectionStart());
    if (all)
        from.movePosition(QTextCursor::Start);
    int count = 0;
    // The edit block joins all replacements into one undo step. The loop is left only by break, so
    // the matching end call is reached also when nothing was found.
    QTextCursor edit(document);
    edit.beginEditBlock();
    while (true) {
        QTextCursor found = document->find(needle, from, options);
        if (found.isNull())
            break;
        // Inserting replaces the selected match and leaves the cursor behind the new text. The
        // next search starts there and never looks into a replacement: "a" to "aa" in "aba" ends
        // with "aabaa" and a count of 2.
        found.insertText(replacement);
        ++count;
        from = found;
        if (!all) {
            // Puts the caret behind the replacement, so the next single replace continues from
            // there.
            editor->setTextCursor(found);
            break;
        }
    }
    edit.endEditBlock();
    return count;
}

} // namespace CodeSearch
