/*
 * Lets the user pick a sample file, shows how it splits into columns and builds a reader from the
 * chosen settings. A file enters through openFileNamed(), which copies the analysis into the
 * dialog's fields, sets the controls and fills the grid. A later change of format, delimiter,
 * qualifier or breaks leads to RefreshPreview(), which splits the kept SampleText again without
 * reading the file. The break list exists in both dialog and ruler: setBreaks() carries it one
 * way, breaksChanged() the other. OpenReader() uses the settings as they stand when it is called.
 */
#include "import/sources/frmRecordFile.h"

#include "shell/WindowPlacement.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "ui_frmRecordFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

#include <algorithm>

TBreakRuler::TBreakRuler(QWidget *parent) : QLabel(parent)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(11);
    setFont(font);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    // The top 8 pixels stay free of text; paintEvent() starts its first line at y 8 and puts the
    // 6-pixel marker heads above it.
    setContentsMargins(0, 8, 0, 0);
}

// Takes the list in any order and with repeats: {12, 5, 12} is kept as {5, 12}. It does not emit
// breaksChanged(), so the dialog can push its own list here without being called back.
void TBreakRuler::setBreaks(const QList<qint32> &breaks)
{
    m_breaks = breaks;
    std::sort(m_breaks.begin(), m_breaks.end());
    // std::unique only drops neighbouring repeats, so the sort has to come first.
    m_breaks.erase(std::unique(m_breaks.begin(), m_breaks.end()), m_breaks.end());
    update();
}

void TBreakRuler::setMarkersVisible(bool visible)
{
    m_markers = visible;
    update();
}

qint32 TBreakRuler::breakAt(int x)
{
    // Adding half a cell, 3 pixels, before the division rounds to the nearest boundary: x 10 gives
    // 13 / 7 = 1, x 11 gives 14 / 7 = 2. A negative x counts as 0.
    return qint32((std::max(0, x) + CharWidth / 2) / CharWidth);
}

void TBreakRuler::paintEvent(QPaintEvent *event)
{
    // Characters are drawn one per 7-pixel cell, so that a break lies on the grid whatever the font.
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QStringList lines = text().split(u'\n');
    const int lineHeight = fontMetrics().height();
    for (int l = 0; l < lines.size(); ++l) {
        const QString &line = lines.at(l);
        for (int c = 0; c < line.size(); ++c)
            painter.drawText(QRect(c * CharWidth, 8 + l * lineHeight, CharWidth, lineHeight),
                             Qt::AlignHCenter | Qt::AlignTop, line.mid(c, 1));
    }
    if (!m_markers)
        return;
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    for (qint32 k : std::as_const(m_breaks)) {
        // Break k is the left edge of cell k, between characters k - 1 and k. Break 5 is drawn at
        // x 35, after five characters, with its head spanning x 29 to 41.
        const int x = k * CharWidth;
        painter.drawPolygon(QPolygon({QPoint(x - 6, 0), QPoint(x + 6, 0), QPoint(x, 6)}));
        painter.drawLine(x, 6, x, height());
    }
}

void TBreakRuler::mousePressEvent(QMouseEvent *event)
{
    // The visibility of the markers is also the switch for editing: while they are hidden, clicks
    // change nothing.
    if (!m_markers)
        return;
    const qint32 k = breakAt(int(event->position().x()));
    if (event->button() == Qt::LeftButton) {
        // Break 0 would lie before the first character, so a left click at x 0 to 3 is ignored.
        if (k <= 0)
            return;
        if (m_breaks.contains(k))
            m_breaks.removeAll(k);
        else
            m_breaks.append(k);
    } else if (event->button() == Qt::RightButton) {
        // removeAll() returns how many entries it removed; with none removed there is no change to
        // announce.
        if (!m_breaks.removeAll(k))
            return;
    } else {
        return;
    }
    // A new break was appended at the end, so the order that setBreaks() establishes is restored
    // before the listener of breaksChanged() reads the list.
    std::sort(m_breaks.begin(), m_breaks.end());
    setToolTip(QString::number(k));
    update();
    emit breaksChanged();
}

std::optional<QString> askZipPassword(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ZipPasswordPrompt"));
    dialog.setWindowTitle(TranslateText(QStringLiteral("Password Required")));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(TranslateText(QStringLiteral("Please provide password for zip file..")), &dialog));
    // The widgets are children of the dialog on the stack and are destroyed with it, so the text
    // must be copied out before returning.
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("txtPassword"));
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    auto *reveal = new QCheckBox(TranslateText(QStringLiteral("Show password")), &dialog);
    reveal->setObjectName(QStringLiteral("chkShowPassword"));
    QObject::connect(reveal, &QCheckBox::toggled, edit, [edit](bool shown) {
        edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    layout->addWidget(reveal);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const bool ok = execModal(&dialog) == QDialog::Accepted;
    // Stays empty on cancel, which the caller can tell apart from OK with nothing typed: that
    // gives an empty string.
    std::optional<QString> answer;
    if (ok)
        answer = edit->text();
    edit->clear(); // the typed text does not outlive the prompt
    return answer;
}

void TfrmRecordFile::setVisible(bool visible)
{
    // Placement happens only on the change from hidden to shown, and before the base class shows
    // the window. Calling this on a dialog already on screen does not place it again.
    if (visible && !isVisible())
        fitOverMainWindow(this);
    QDialog::setVisible(visible);
}

TfrmRecordFile::TfrmRecordFile(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmRecordFile>())
{
    ui->setupUi(this);
    // File names are shown literally; with the label's automatic format, a name that looks like
    // markup could be rendered as rich text.
    ui->lbFileDesc1->setTextFormat(Qt::PlainText);
    ui->lbFileDesc2->setTextFormat(Qt::PlainText);
    // The format controls make no sense before a file has been analysed. SetFormat() shows the
    // ones that suit the format found.
    for (QWidget *w : {static_cast<QWidget *>(ui->chkCSV), static_cast<QWidget *>(ui->chkFixed),
                       static_cast<QWidget *>(ui->lbDelimiter), static_cast<QWidget *>(ui->cbDelimiter),
                       static_cast<QWidget *>(ui->lbQualifier), static_cast<QWidget *>(ui->cbQualifier),
                       static_cast<QWidget *>(ui->lbFixed), static_cast<QWidget *>(ui->Shape2),
                       static_cast<QWidget *>(ui->Label2), static_cast<QWidget *>(ui->Shape3),
                       static_cast<QWidget *>(ui->chkHeaders)})
        w->setVisible(false);
    ui->cbQualifier->lineEdit()->setMaxLength(1);
    ui->grdPreview->verticalHeader()->setVisible(false);
    ui->grdPreview->horizontalHeader()->setVisible(false);
    ui->grdPreview->verticalHeader()->setDefaultSectionSize(15);
    ui->grdPreview->horizontalHeader()->setDefaultSectionSize(80);
    connect(ui->btnOpen, &QPushButton::clicked, this, &TfrmRecordFile::btnOpenClick);
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmRecordFile::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmRecordFile::btnCancelClick);
    connect(ui->chkCSV, &QRadioButton::clicked, this, &TfrmRecordFile::chkCSVClick);
    connect(ui->chkFixed, &QRadioButton::clicked, this, &TfrmRecordFile::chkFixedClick);
    connect(ui->chkHeaders, &QCheckBox::clicked, this, &TfrmRecordFile::chkHeadersClick);
    connect(ui->cbDelimiter, &QComboBox::currentTextChanged, this, &TfrmRecordFile::RefreshPreview);
    connect(ui->cbQualifier, &QComboBox::currentTextChanged, this, &TfrmRecordFile::RefreshPreview);
    // A click in the ruler changes the ruler's list first, so it is copied into Breaks before the
    // preview is split. RefreshPreview() then hands the same list back through setBreaks(), which
    // emits nothing, so there is no loop.
    connect(ui->TntLabel1, &TBreakRuler::breaksChanged, this, [this] {
        Breaks = ui->TntLabel1->breaks();
        RefreshPreview();
    });
}

// Defined here because the header only declares the Ui class, and unique_ptr needs the complete
// type to delete it.
TfrmRecordFile::~TfrmRecordFile() = default;

void TfrmRecordFile::SetColors(const QList<QColor> &colors)
{
    // Entries 2 to 6 are used below. A list shorter than seven leaves all colours as they are.
    if (colors.size() < 7)
        return;
    auto fill = [](QWidget *w, QPalette::ColorRole role, const QColor &c) {
        QPalette p = w->palette();
        p.setColor(role, c);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    };
    fill(ui->Shape1, QPalette::Window, colors[2]);
    fill(this, QPalette::Window, colors[3]);
    // Not applied to cells already in the grid; fillGrid() uses it the next time it creates items.
    HeaderFontColor = colors[4];
    for (QPushButton *b : {static_cast<QPushButton *>(ui->btnOpen), static_cast<QPushButton *>(ui->btnCancel),
                           static_cast<QPushButton *>(ui->btnDone)}) {
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, colors[4]);
        b->setPalette(p);
    }
    for (QWidget *w : findChildren<QWidget *>()) {
        if (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)) {
            // Push buttons are also QAbstractButtons, but they received their own text colour
            // above.
            if (qobject_cast<QPushButton *>(w))
                continue;
            QPalette p = w->palette();
            p.setColor(QPalette::WindowText, colors[5]);
            p.setColor(QPalette::Text, colors[5]);
            w->setPalette(p);
        }
    }
    for (QWidget *w : {static_cast<QWidget *>(ui->TntLabel1), static_cast<QWidget *>(ui->ScrollBox1),
                       static_cast<QWidget *>(ui->grdPreview), static_cast<QWidget *>(ui->cbDelimiter),
                       static_cast<QWidget *>(ui->cbQualifier)}) {
        // Both roles are set because widgets differ in which one paints their background. fill()
        // starts from the widget's current palette, so the text colour given above survives.
        fill(w, QPalette::Base, colors[6]);
        fill(w, QPalette::Window, colors[6]);
    }
}

void TfrmRecordFile::showEvent(QShowEvent *event)
{
    TranslateControl(this);
    QDialog::showEvent(event);
}

bool TfrmRecordFile::OpenFile()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The first pattern matches any name with a z after a dot, such as data.zip or data.csv.gz,
    // and *.xl* covers both xls and xlsx.
    dialog.setNameFilters({TranslateText(QStringLiteral("Supported Files")) +
                               QStringLiteral(" (*.*z* *.txt *.csv *.xl* *.rpt *.prn)"),
                           TranslateText(QStringLiteral("All Files")) + QStringLiteral(" (*)")});
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    openFileNamed(dialog.selectedFiles().constFirst());
    return true;
}

void TfrmRecordFile::openFileNamed(const QString &fileName)
{
    // Analysed whole before anything is taken over: a failure leaves the dialog as it was.
    SampleAnalysis a = analyseSampleFile(
        fileName, [this] { return askZipPassword(this); }, sampleSizeLimit);
    FileName = a.FileName;
    InnerFileName = a.InnerFileName;
    ZipPassword = a.ZipPassword;
    Compression = a.Compression;
    Encoding = a.Encoding;
    SampleLines = a.SampleLines;
    SampleText = a.SampleText;
    FirstLineLength = a.FirstLineLength;
    PreviewRows = a.PreviewRows;
    Breaks = a.Breaks;
    m_encrypted = a.Encrypted;
    m_fileSize = a.FileSize;
    {
        // Setting the boxes would otherwise trigger RefreshPreview() while FileFormat still holds
        // the previous file's format, and overwrite the rows just taken from the analysis.
        const QSignalBlocker b1(ui->cbDelimiter), b2(ui->cbQualifier);
        ui->cbDelimiter->setCurrentText(a.DelimiterText);
        ui->cbQualifier->setCurrentText(a.QualifierText);
    }
    // The ruler shows at most the first seven lines, but its width below follows the longest line
    // of the whole sample.
    ui->TntLabel1->setText(QStringList(SampleLines.mid(0, 7)).join(u'\n'));
    qsizetype longest = 0;
    for (const QString &l : std::as_const(SampleLines))
        longest = std::max(longest, l.size());
    // Two spare cells keep the end of the longest line within reach of the mouse: 40 characters
    // give 42 * 7 = 294 pixels.
    ui->TntLabel1->resize(int(longest + 2) * TBreakRuler::CharWidth, 100);
    ui->TntLabel1->setBreaks(Breaks);
    // Has to precede fillGrid(), which reads this box. setChecked() does not emit clicked, so the
    // grid is not filled an extra time.
    ui->chkHeaders->setChecked(a.Headers);
    ui->lbFileDesc1->setText(u' ' + FileName);
    ui->lbFileDesc1->setToolTip(FileName);
    ui->lbFileDesc2->setText(sampleDescription(a));
    SetFormat(a.FileFormat);
    // The grid is filled directly because PreviewRows already come from the analysis;
    // RefreshPreview() would do nothing for a spreadsheet.
    fillGrid();
}

// Records the format and shows the matching controls. It does not split the sample again, so
// callers fill or refresh the preview afterwards.
void TfrmRecordFile::SetFormat(quint8 layout)
{
    FileFormat = layout;
    const bool delimited = layout == slDelimited, fixed = layout == slFixedWidth,
               sheet = layout == slSpreadsheet;
    ui->lbDelimiter->setVisible(delimited);
    ui->cbDelimiter->setVisible(delimited);
    ui->lbQualifier->setVisible(delimited);
    ui->cbQualifier->setVisible(delimited);
    ui->lbFixed->setVisible(fixed);
    // This also lets the ruler accept clicks, so breaks can be edited in the fixed-width format
    // only.
    ui->TntLabel1->setMarkersVisible(fixed);
    ui->chkCSV->setVisible(!sheet);
    ui->chkFixed->setVisible(!sheet);
    ui->Shape2->setVisible(!sheet);
    for (QWidget *w : {static_cast<QWidget *>(ui->Shape3), static_cast<QWidget *>(ui->Label2),
                       static_cast<QWidget *>(ui->chkHeaders)})
        w->setVisible(true);
    const QSignalBlocker b1(ui->chkCSV), b2(ui->chkFixed);
    ui->chkCSV->setChecked(delimited);
    ui->chkFixed->setChecked(fixed);
}

char16_t TfrmRecordFile::GetDelimiter() const
{
    return delimiterOf(ui->cbDelimiter->currentText());
}

char16_t TfrmRecordFile::GetQualifier() const
{
    return qualifierOf(ui->cbQualifier->currentText());
}

bool TfrmRecordFile::HasHeaders() const
{
    return ui->chkHeaders->isChecked();
}

void TfrmRecordFile::RefreshPreview()
{
    // Spreadsheet rows exist only as the analysis delivered them and cannot be rebuilt from
    // SampleText. Before the first file there is nothing to split.
    if (FileFormat == slSpreadsheet || FileName.isEmpty())
        return;
    PreviewRows = previewSampleText(SampleText, FileFormat, GetDelimiter(), GetQualifier(), Breaks);
    ui->TntLabel1->setBreaks(Breaks);
    fillGrid();
}

void TfrmRecordFile::chkCSVClick()
{
    // Breaks placed by hand are dropped here; going back to fixed width detects them anew.
    Breaks.clear();
    ui->TntLabel1->setBreaks(Breaks);
    SetFormat(slDelimited);
    RefreshPreview();
}

void TfrmRecordFile::chkFixedClick()
{
    SetFormat(slFixedWidth);
    // Detection replaces the current list, and clicked also fires on a button that is already
    // checked, so clicking fixed width again discards manual breaks.
    Breaks = detectBreaks(SampleLines);
    ui->TntLabel1->setBreaks(Breaks);
    RefreshPreview();
}

void TfrmRecordFile::chkHeadersClick()
{
    // The rows stay the same; only the title row and the colouring depend on this box.
    fillGrid();
}

void TfrmRecordFile::fillGrid()
{
    QTableWidget *grid = ui->grdPreview;
    // Rows may differ in length, so the widest one sets the number of columns.
    qsizetype columns = 0;
    for (const QStringList &r : std::as_const(PreviewRows))
        columns = std::max(columns, r.size());
    const bool headers = HasHeaders();
    // Without headers in the file, a row of generated titles is put on top and data moves down by
    // one: ten preview rows fill grid rows 1 to 10. With headers, the file's first row is itself
    // grid row 0.
    const int titleRows = headers ? 0 : 1;
    grid->clear();
    grid->setColumnCount(int(columns));
    grid->setRowCount(int(PreviewRows.size()) + titleRows);
    QFont bold = grid->font();
    for (int c = 0; c < columns; ++c) {
        if (!headers) {
            auto *item =
                new QTableWidgetItem(TranslateText(QStringLiteral("Column")) + u' ' + QString::number(c + 1));
            // The colour stays invalid until SetColors() has run; the grid's default text colour
            // applies until then.
            if (HeaderFontColor.isValid())
                item->setForeground(HeaderFontColor);
            grid->setItem(0, c, item);
        }
        for (int r = 0; r < PreviewRows.size(); ++r) {
            // value() gives an empty string past the end of a short row, so the missing cells are
            // blank.
            auto *item = new QTableWidgetItem(PreviewRows.at(r).value(c));
            // True only for the first preview row when it serves as the header.
            if (r + titleRows == 0 && HeaderFontColor.isValid())
                item->setForeground(HeaderFontColor);
            grid->setItem(r + titleRows, c, item);
        }
    }
    Q_UNUSED(bold);
}

std::unique_ptr<TReaderChain> TfrmRecordFile::OpenReader() const
{
    return openSampleReader(FileName, Compression, ZipPassword, FileFormat, Encoding, GetDelimiter(),
                            GetQualifier(), Breaks, sampleSizeLimit);
}

void TfrmRecordFile::btnOpenClick()
{
    OpenFile();
}

void TfrmRecordFile::btnDoneClick()
{
    done(ModalResult::Ok);
}

void TfrmRecordFile::btnCancelClick()
{
    done(ModalResult::Cancel);
}

void TfrmRecordFile::done(int result)
{
    QDialog::done(result);
}
