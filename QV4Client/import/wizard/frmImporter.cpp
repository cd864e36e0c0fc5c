#include "import/wizard/frmImporter.h"

#include "import/readers/ImportFileReader.h"
#include "import/readers/SampleFiles.h"
#include "import/wizard/ImportReaderSource.h"
#include "import/wizard/PreviewGridModel.h"
#include "shell/WindowPlacement.h"
#include "ui_frmImporter.h"

#include "foundation/WindowHelpers.h"
#include "lists/manager/frmNewField.h"
#include "lists/manager/frmNewList.h"
#include "lists/manager/frmNewLookup.h"
#include "lists/manager/frmPickList.h"
#include "lists/manager/frmPickLookup.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/frmPopupQVMessage.h"
#include "server/soap/SoapErrors.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QValidator>

using namespace QVWebServices;

namespace {

QString tr5(const char *key, const char *text)
{
    return TranslatePhrase("frmImporter", key, QString::fromLatin1(text));
}

// The key buttons of the column rows: one column is the key.
std::unique_ptr<QButtonGroup> newKeyGroup()
{
    auto group = std::make_unique<QButtonGroup>();
    group->setExclusive(true);
    return group;
}

// What the reader found wrong with the file, as the user reads it.
QString readFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EImportFileError &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("There is not enough memory to read the file.");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

// The reader's work on a worker under the busy window: a workbook of a million rows takes seconds to
// open and to read, and the window keeps painting meanwhile. A failure of the work comes back here.
void readOnWorker(QWidget *owner, const std::function<void()> &work)
{
    TPacifier busy(owner, true, TranslateText(QStringLiteral("Reading the file...")), true);
    RunInThread(work, &busy);
}

QColor rowColour(int row)
{
    return row % 2 == 0 ? QColor(0xFB, 0xFB, 0xFB) : QColor(0xEE, 0xEE, 0xEE);
}

bool isSingleField(int kind)
{
    return kind >= 4 && kind <= 9;
}

// One character, or "{tab}" as the file settings dialog writes a tab.
class DelimiterValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        const QString tab = QStringLiteral("{tab}");
        if (input.size() <= 1 || input == tab)
            return Acceptable;
        return tab.startsWith(input) ? Intermediate : Invalid;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// TextPreview

TextPreview::TextPreview(bool withRuler, QWidget *parent) : QWidget(parent), m_withRuler(withRuler)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAutoFillBackground(false);
}

void TextPreview::setLines(const QStringList &lines)
{
    m_lines = lines;
    resize(sizeHint());
    update();
}

void TextPreview::setHeadings(bool headings)
{
    m_headings = headings;
    update();
}

int TextPreview::charWidth() const
{
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

int TextPreview::longestLine() const
{
    qsizetype m = 0;
    for (const QString &line : m_lines)
        m = std::max(m, line.size());
    return int(m);
}

QSize TextPreview::sizeHint() const
{
    const int top = m_withRuler ? RulerHeight : 0;
    return {std::max(100, longestLine() * charWidth() + 8),
            top + std::max(1, int(m_lines.size())) * fontMetrics().height() + 4};
}

void TextPreview::setMarkers(const QList<int> &markers)
{
    m_markers = markers;
    update();
}

void TextPreview::addMarker(int position)
{
    if (position > 0 && !m_markers.contains(position))
        m_markers.append(position);
    update();
}

void TextPreview::removeMarker(int position)
{
    m_markers.removeAll(position);
    update();
}

int TextPreview::positionAt(int x) const
{
    const int cw = charWidth();
    return (x + cw / 2) / cw;
}

void TextPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int top = m_withRuler ? RulerHeight : 0;
    const int lh = fontMetrics().height();
    if (m_headings && !m_lines.isEmpty())
        p.fillRect(QRect(0, top, width(), lh), palette().color(QPalette::Button));
    if (m_withRuler)
        p.fillRect(QRect(0, 0, width(), RulerHeight), palette().color(QPalette::Window));
    p.setPen(Qt::black);
    for (int i = 0; i < m_lines.size(); ++i)
        p.drawText(QPoint(0, top + i * lh + fontMetrics().ascent()), m_lines.at(i));
    const int cw = charWidth();
    for (int position : m_markers) {
        const int x = position * cw;
        QPainterPath head;
        head.moveTo(x - 6, 0);
        head.lineTo(x + 6, 0);
        head.lineTo(x, 6);
        head.closeSubpath();
        p.fillPath(head, Qt::black);
        p.drawLine(x, 6, x, height());
    }
}

void TextPreview::mousePressEvent(QMouseEvent *event)
{
    if (!m_withRuler)
        return;
    const int x = int(event->position().x());
    const int cw = charWidth();
    m_dragged = -1;
    m_moved = false;
    for (int i = 0; i < m_markers.size(); ++i) {
        if (std::abs(m_markers.at(i) * cw - x) <= std::max(3, cw / 2)) {
            if (event->button() == Qt::RightButton) {
                m_markers.removeAt(i);
                update();
                return;
            }
            m_dragged = i;
            return;
        }
    }
    if (event->button() == Qt::LeftButton && event->position().y() < RulerHeight) {
        const int position = std::clamp(positionAt(x), 1, std::max(1, longestLine() - 1));
        if (!m_markers.contains(position))
            m_markers.append(position);
        m_dragged = int(m_markers.indexOf(position));
        m_moved = true; // a marker just placed stays when released
        update();
    }
}

void TextPreview::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragged < 0)
        return;
    const int position =
        std::clamp(positionAt(int(event->position().x())), 1, std::max(1, longestLine() - 1));
    if (position != m_markers.at(m_dragged)) {
        m_markers[m_dragged] = position;
        m_moved = true;
        update();
    }
}

void TextPreview::mouseReleaseEvent(QMouseEvent *)
{
    if (m_dragged >= 0 && !m_moved)
        m_markers.removeAt(m_dragged);
    m_dragged = -1;
    update();
}

// ---------------------------------------------------------------------------------------------------
// TColumnPanel

TColumnPanel::TColumnPanel(int index, TfrmImporter *importer, QWidget *parent)
    : QWidget(parent), Index(index), Importer(importer)
{
    const int width = parent->width();
    setGeometry(0, 50 * index, width, 50);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, rowColour(index));
    setPalette(pal);
    IncludeBox = new QCheckBox(this);
    IncludeBox->setObjectName(QStringLiteral("IncludeBox"));
    IncludeBox->setGeometry(5, 4, std::max(100, width - 16), 17);
    KeyButton = new QToolButton(this);
    KeyButton->setObjectName(QStringLiteral("KeyButton"));
    KeyButton->setCheckable(true);
    KeyButton->setGeometry(22, 22, 22, 23);
    KeyButton->setText(QStringLiteral("K"));
    KeyButton->setToolTip(tr5("frmstring29", "Make this column the primary key"));
    DupeButton = new QToolButton(this);
    DupeButton->setObjectName(QStringLiteral("DupeButton"));
    DupeButton->setCheckable(true);
    DupeButton->setGeometry(46, 22, 22, 23);
    DupeButton->setToolTip(tr5("frmstring30", "Suppress Duplicates"));
    DupeButton->hide();
    FieldBox = new QComboBox(this);
    FieldBox->setObjectName(QStringLiteral("FieldBox"));
    FieldBox->setGeometry(72, 22, std::max(100, width - 104), 22);
    // A wheel turned over the rows scrolls them; it never remaps a column it passes over.
    ignoreUnfocusedWheel(FieldBox);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    NameEdit->setGeometry(72, 22, std::max(100, width - 104), 22);
    NameEdit->hide();
    NewFieldButton = new QPushButton(QStringLiteral("…"), this);
    NewFieldButton->setObjectName(QStringLiteral("NewFieldButton"));
    NewFieldButton->setGeometry(std::max(180, width - 29), 22, 21, 25);
    NewFieldButton->setToolTip(tr5("frmstring31", "Define New Field"));

    connect(IncludeBox, &QCheckBox::clicked, this, [this] { guarded([this] { IncludeClick(); }); });
    connect(KeyButton, &QToolButton::clicked, this, [this] { guarded([this] { KeyClick(); }); });
    connect(DupeButton, &QToolButton::clicked, this, [this] { guarded([this] { DupeClick(); }); });
    connect(FieldBox, &QComboBox::activated, this, [this] { guarded([this] { FieldBoxChange(); }); });
    connect(NewFieldButton, &QPushButton::clicked, this, [this] { guarded([this] { DefineNewField(); }); });
}

TSourceColumn &TColumnPanel::SourceColumn() const
{
    return Importer->SourceColumns[Index];
}

int TColumnPanel::chosenField() const
{
    return FieldBox->currentIndex();
}

bool TColumnPanel::isNewField() const
{
    return Importer->TargetKind == 0 && chosenField() == Importer->ListFields.size();
}

bool TColumnPanel::IsIncluded() const
{
    if (!IncludeBox->isChecked())
        return false;
    if (Importer->TargetKind == 2)
        return true;
    const int k = chosenField();
    if (isNewField())
        return NewFieldStorage != 1;
    return !(k >= 0 && k < Importer->ListFields.size() && Importer->ListFields.at(k).StorageType == 1);
}

void TColumnPanel::refreshItems()
{
    const int kind = Importer->TargetKind;
    const QList<TListField> &fields = Importer->ListFields;
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const int current = FieldBox->currentIndex();
    m_updating = true;
    const int wanted = int(fields.size()) + (kind == 0 ? 1 : 0);
    while (FieldBox->count() > wanted)
        FieldBox->removeItem(FieldBox->count() - 1);
    while (FieldBox->count() < wanted)
        FieldBox->addItem(QString());
    const TSourceColumn &column = SourceColumn();
    for (int k = 0; k < fields.size(); ++k) {
        const TListField &field = fields.at(k);
        QString text = field.Name;
        if (kind == 0 || kind == 1)
            text += QStringLiteral(" (") + FieldTypeName(field.FieldType) + QLatin1Char(')');
        bool warn = false;
        const bool elsewhere = field.MappedColumn >= 0 && field.MappedColumn != Index;
        if (kind == 0 || kind == 1) {
            QString unused;
            warn = elsewhere || !CheckFieldCompatibility(column, field, unused);
        } else if (kind == 3) {
            warn = elsewhere;
        } else if (kind == 4 || kind == 5) {
            warn = column.DetectedType != QVFieldType::QVFT_EMAIL;
        } else if (kind >= 6) {
            warn = column.DetectedType != QVFieldType::QVFT_STRING;
        }
        FieldBox->setItemText(k, text);
        FieldBox->setItemIcon(k, warn ? warning : QIcon());
    }
    if (kind == 0) {
        QString text = tr5("frmstring32", "New Field");
        if (!NewFieldName.isEmpty())
            text += QStringLiteral(": ") + NewFieldName + QStringLiteral(" (") + FieldTypeName(NewFieldType) +
                    QLatin1Char(')');
        else
            text += QStringLiteral("…");
        FieldBox->setItemText(int(fields.size()), text);
    }
    FieldBox->setCurrentIndex(current);
    m_updating = false;
}

void TColumnPanel::setColours()
{
    // Enabled boxes are white; disabled ones take the row's colour.
    for (QWidget *box : {static_cast<QWidget *>(FieldBox), static_cast<QWidget *>(NameEdit)}) {
        QPalette pal = box->palette();
        pal.setColor(QPalette::Base, box->isEnabled() ? QColor(Qt::white) : rowColour(Index));
        box->setPalette(pal);
    }
}

void TColumnPanel::IncludeClick()
{
    if (m_updating)
        return;
    const int kind = Importer->TargetKind;
    const bool on = IncludeBox->isChecked();
    if (kind == 0 || kind == 2) {
        if (!on && Importer->DefaultKey == Index) {
            MessageDlg(tr5("QVMessage14", "You must select another column to be the primary key before you "
                                          "can exclude this column."),
                       MsgDlgType::Error, MsgDlgBtn::OK);
            IncludeBox->setChecked(true);
            return;
        }
        KeyButton->setEnabled(on);
        DupeButton->setEnabled(on);
        FieldBox->setEnabled(on);
        NameEdit->setEnabled(on);
        NewFieldButton->setEnabled(on && isNewField());
    } else if (isSingleField(kind)) {
        if (on) {
            for (TColumnPanel *other : Importer->ColumnPanels) {
                if (other != this && other->IncludeBox->isChecked()) {
                    other->IncludeBox->setChecked(false);
                    other->IncludeClick();
                }
            }
            Importer->DefaultKey = Index;
            Importer->gridModel()->setKeyColumn(Index);
        }
        FieldBox->setEnabled(on);
        KeyButton->setChecked(on);
        DupeButton->setChecked(on);
    } else {
        FieldBox->setEnabled(on);
    }
    setColours();
}

void TColumnPanel::KeyClick()
{
    const int previous = Importer->DefaultKey;
    TColumnPanel *before = previous >= 0 && previous < int(Importer->ColumnPanels.size())
                               ? Importer->ColumnPanels[previous]
                               : nullptr;
    auto restore = [&] {
        if (before && before != this)
            before->KeyButton->setChecked(true);
        else
            KeyButton->setChecked(false);
    };
    if (before == this) {
        KeyButton->setChecked(true);
        return;
    }
    QVFieldType type = SourceColumn().DetectedType;
    const int k = chosenField();
    if (isNewField())
        type = NewFieldType;
    else if (k >= 0 && k < Importer->ListFields.size())
        type = Importer->ListFields.at(k).FieldType;
    if (type == QVFieldType::QVFT_DATE || type == QVFieldType::QVFT_TEXT) {
        MessageDlg(tr5("QVMessage16", "Only email, string or numeric field types can be used as the primary "
                                      "key."),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        restore();
        return;
    }
    if (SourceColumn().LooksEmpty || !SourceColumn().LooksUnique) {
        const int answer = MessageDlg(tr5("QVMessage17", "The source column does not appear to be unique. "
                                                         "Duplicate values will be suppressed. Are you sure "
                                                         "you want to make this column the primary key?"),
                                      MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
        if (answer != ModalResult::Yes) {
            restore();
            return;
        }
    }
    Importer->DefaultKey = Index;
    if (before)
        before->DupeButton->setChecked(before->m_dupeState);
    KeyButton->setChecked(true);
    DupeButton->setChecked(true);
    Importer->gridModel()->setKeyColumn(Index);
}

void TColumnPanel::DupeClick()
{
    if (Importer->DefaultKey == Index && !DupeButton->isChecked()) {
        MessageDlg(tr5("QVMessage15", "Duplicates are not allowed in the primary key column."),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        DupeButton->setChecked(true);
        return;
    }
    m_dupeState = DupeButton->isChecked();
}

void TColumnPanel::FieldBoxChange()
{
    if (m_updating)
        return;
    const int kind = Importer->TargetKind;
    QList<TListField> &fields = Importer->ListFields;
    const int previous = m_lastField;
    auto restore = [&] {
        m_updating = true;
        FieldBox->setCurrentIndex(previous);
        m_updating = false;
    };
    int k = chosenField();
    if (isNewField()) {
        if (NewFieldName.isEmpty()) {
            TfrmNewField dialog(Importer);
            dialog.Fields = Importer->fieldEntries();
            dialog.txtName()->setText(SourceColumn().Name);
            dialog.SetFieldType(SourceColumn().DetectedType);
            dialog.chkNormalProp()->setChecked(true);
            if (execModal(&dialog) != ModalResult::Ok) {
                restore();
                return;
            }
            if (dialog.ExistingFieldIndex >= 0) {
                k = dialog.ExistingFieldIndex;
                m_updating = true;
                FieldBox->setCurrentIndex(k);
                m_updating = false;
            } else {
                NewFieldName = dialog.txtName()->text();
                NewFieldType = dialog.GetFieldType();
                NewFieldUserAccess = dialog.chkPublish()->isChecked();
                NewFieldStorage = dialog.chkNormalProp()->isChecked()  ? 2
                                  : dialog.chkListField()->isChecked() ? 1
                                                                       : 3;
                SourceColumn().DetectedType = NewFieldType;
            }
        }
    } else if (k >= 0 && k < fields.size() && (kind == 0 || kind == 1 || kind == 3)) {
        QString warning;
        if (!CheckFieldCompatibility(SourceColumn(), fields.at(k), warning)) {
            if ((kind == 0 || kind == 1) && MessageDlg(warning, MsgDlgType::Confirmation,
                                                       {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes) {
                restore();
                return;
            }
            SourceColumn().DetectedType = fields.at(k).FieldType;
            SourceColumn().LooksStatic = true;
        }
    }
    if (k >= 0 && k < fields.size())
        fields[k].MappedColumn = Index;
    if (previous >= 0 && previous < fields.size() && previous != k) {
        fields[previous].MappedColumn = -1;
        for (TColumnPanel *other : Importer->ColumnPanels) {
            if (other != this && other->chosenField() == previous)
                fields[previous].MappedColumn = other->Index;
        }
    }
    NewFieldButton->setEnabled(kind == 0 && isNewField());
    SourceColumn().FieldIndex = k < fields.size() ? k : -1;
    m_lastField = FieldBox->currentIndex();
    Importer->repaintRows();
}

void TColumnPanel::DefineNewField()
{
    TfrmNewField dialog(Importer);
    dialog.Fields = Importer->fieldEntries();
    dialog.txtName()->setText(NewFieldName.isEmpty() ? SourceColumn().Name : NewFieldName);
    dialog.SetFieldType(NewFieldName.isEmpty() ? SourceColumn().DetectedType : NewFieldType);
    if (!NewFieldName.isEmpty()) {
        dialog.chkPublish()->setChecked(NewFieldUserAccess);
        (NewFieldStorage == 1   ? dialog.chkListField()
         : NewFieldStorage == 3 ? dialog.chkRecipientListProp()
                                : dialog.chkNormalProp())
            ->setChecked(true);
    } else {
        dialog.chkNormalProp()->setChecked(true);
    }
    if (execModal(&dialog) != ModalResult::Ok)
        return;
    if (dialog.ExistingFieldIndex >= 0) {
        m_updating = true;
        FieldBox->setCurrentIndex(dialog.ExistingFieldIndex);
        m_updating = false;
        Importer->ListFields[dialog.ExistingFieldIndex].MappedColumn = Index;
        SourceColumn().FieldIndex = dialog.ExistingFieldIndex;
    } else {
        NewFieldName = dialog.txtName()->text();
        NewFieldType = dialog.GetFieldType();
        NewFieldUserAccess = dialog.chkPublish()->isChecked();
        NewFieldStorage = dialog.chkNormalProp()->isChecked()  ? 2
                          : dialog.chkListField()->isChecked() ? 1
                                                               : 3;
        SourceColumn().DetectedType = NewFieldType;
        m_updating = true;
        FieldBox->setCurrentIndex(int(Importer->ListFields.size()));
        m_updating = false;
        SourceColumn().FieldIndex = -1;
    }
    m_lastField = FieldBox->currentIndex();
    Importer->repaintRows();
}

// ---------------------------------------------------------------------------------------------------
// TfrmImporter: window and source page

TfrmImporter::TfrmImporter(QWidget *owner)
    : QDialog(owner), Reader(std::make_shared<TQVFileReader>()), ui(std::make_unique<Ui::TfrmImporter>())
{
    ui->setupUi(this);
    m_fixedPreview = new TextPreview(true);
    m_fixedPreview->setObjectName(QStringLiteral("lbFixedPreview"));
    ui->sbFixed->setWidget(m_fixedPreview);
    m_csvPreview = new TextPreview(false);
    m_csvPreview->setObjectName(QStringLiteral("lbCSVPreview"));
    ui->sbCSV->setWidget(m_csvPreview);
    m_grid = new PreviewGridModel(this);
    m_grid->setKeyIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ui->StringGrid->setModel(m_grid);
    ui->StringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->StringGrid->verticalHeader()->setMaximumSectionSize(200);
    ui->StringGrid->horizontalHeader()->setDefaultSectionSize(120);
    ui->StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->StringGrid->setTextElideMode(Qt::ElideRight);
    ui->StringGrid->setStyleSheet(QStringLiteral("QTableView { gridline-color: #CCCCCC; }"));
    m_keyGroup = newKeyGroup();
    StatusTimer.setInterval(500);

    connect(ui->cbSource, &QComboBox::activated, this, [this] { guarded([this] { cbSourceChange(); }); });
    connect(ui->btnSource, &QPushButton::clicked, this, [this] { guarded([this] { btnSourceClick(); }); });
    connect(ui->chkCSVHeadings, &QCheckBox::toggled, this, [this] { chkCSVHeadingsClick(); });
    connect(ui->chkFixedHeadings, &QCheckBox::toggled, this, [this] { chkFixedHeadingsClick(); });
    connect(ui->btnPreview, &QPushButton::clicked, this, [this] { guarded([this] { btnPreviewClick(); }); });
    connect(ui->btnFirst, &QPushButton::clicked, this, [this] { btnFirstClick(); });
    connect(ui->cbDestination, &QComboBox::activated, this,
            [this] { guarded([this] { cbDestinationChange(); }); });
    connect(ui->btnDestination, &QPushButton::clicked, this,
            [this] { guarded([this] { btnDestinationClick(); }); });
    connect(ui->btnFinish, &QPushButton::clicked, this, [this] { guarded([this] { btnFinishClick(); }); });
    connect(&StatusTimer, &QTimer::timeout, this, [this] { StatusTimerTimer(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { guarded([this] { btnCancelClick(); }); });
    connect(ui->btnDone, &QPushButton::clicked, this, [this] { btnDoneClick(); });
    ui->ShowDebug->installEventFilter(this);
    // Tab is a delimiter too: typed into the box it stays there (Shift+Tab still moves on).
    ui->edDelimiter->setValidator(new DelimiterValidator(ui->edDelimiter));
    ui->edDelimiter->installEventFilter(this);

    ui->pgSourceConfig->setCurrentWidget(ui->tabBlank);
    ui->pgMain->setCurrentWidget(ui->tabImport);
    for (QLabel *label : {ui->lbStep1, ui->lbStep2, ui->lbStep3})
        setBold(label);
}

TfrmImporter::~TfrmImporter()
{
    StatusTimer.stop();
    // A run still going ends by itself, with the source and the reader it reads from.
    detachRun();
}

void TfrmImporter::detachRun()
{
    std::vector<std::shared_ptr<void>> keepAlive{Reader};
    if (m_source)
        keepAlive.push_back(std::shared_ptr<ImportReaderSource>(std::move(m_source)));
    TUploadImport::Detach(std::move(Coordinator), std::move(keepAlive));
}

void TfrmImporter::Init(const QString &basePath, const std::shared_ptr<QVListManagerSoap> &listManager,
                        const QString &token)
{
    BasePath = basePath;
    ListManager = listManager;
    Token = token;
}

void TfrmImporter::AddDestinations(bool lookupTables)
{
    ui->cbDestination->clear();
    for (int kind : lookupTables ? QList<int>{2, 3} : QList<int>{0, 1})
        ui->cbDestination->addItem(QString(), kind);
    ui->cbDestination->setCurrentIndex(0);
    for (int i = 0; i < ui->cbDestination->count(); ++i)
        ui->cbDestination->setItemText(i, destinationText(i));
}

void TfrmImporter::setVisible(bool visible)
{
    const bool showing = visible && !m_shown;
    if (showing)
        fitOverMainWindow(this);
    QDialog::setVisible(visible);
    if (showing) {
        m_shown = true;
        ModalSeam::ShowHandlerScope loading(this);
        guarded([this] { FormShow(); });
    }
}

void TfrmImporter::FormShow()
{
    m_destinationItem = ui->cbDestination->currentIndex();
    applyDialogSkin(this, nullptr, nullptr); // the skin's colours; the step labels are bold already
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmImporter", "frmtitle", QStringLiteral("Import Wizard")));
    ui->cbSource->clear();
    const QStyle *s = style();
    ui->cbSource->addItem(QStringLiteral("- ") + tr5("frmstring34", "Click here to select an input source") +
                          QStringLiteral(" -"));
    ui->cbSource->addItem(s->standardIcon(QStyle::SP_FileIcon),
                          tr5("frmstring5", "Delimited Text File (CSV)") + QStringLiteral("..."));
    ui->cbSource->addItem(s->standardIcon(QStyle::SP_FileDialogDetailedView),
                          tr5("frmstring7", "Excel Spreadsheet File") + QStringLiteral("..."));
    ui->cbSource->addItem(s->standardIcon(QStyle::SP_FileDialogListView),
                          tr5("frmstring6", "Fixed Width Text File") + QStringLiteral("..."));
    ui->cbSource->setCurrentIndex(0);
    m_sourceItem = 0;
    for (int i = 0; i < ui->cbDestination->count(); ++i)
        ui->cbDestination->setItemText(i, destinationText(i));
    Categories = ListManager ? ListManager->GetListCategories(Token) : ArrayOfQVCategory{};
}

void TfrmImporter::restoreSource()
{
    ui->cbSource->setCurrentIndex(m_sourceItem);
}

void TfrmImporter::showSourcePage(int item)
{
    QWidget *pages[] = {ui->tabBlank, ui->tabCSVConfig, ui->tabExcelConfig, ui->tabFixedConfig};
    ui->pgSourceConfig->setCurrentWidget(pages[std::clamp(item, 0, 3)]);
}

void TfrmImporter::cbSourceChange()
{
    const int item = ui->cbSource->currentIndex();
    if (item <= 0) {
        restoreSource();
        return;
    }
    struct Dialog
    {
        const char *titleKey, *title, *filterKey, *filter, *pattern;
    };
    static const Dialog dialogs[] = {
        {"frmstring5", "Delimited Text (CSV)", "frmstring6", "Delimited Text Files",
         "(*.txt *.csv);;All Files (*)"},
        {"frmstring7", "Excel Spreadsheet", "frmstring8", "Excel Files",
         "(*.xls *.xlsx *.xlw);;All Excel Files (*.xl*)"},
        {"frmstring11", "Fixed Width Text", "frmstring12", "Text Files", " (*.txt);;All Files (*)"},
    };
    const Dialog &d = dialogs[item - 1];
    // A new dialog each time: it starts without a file name, in the folder of the last file.
    QFileDialog OpenDialog(this, tr5(d.titleKey, d.title),
                           m_fileName.isEmpty() ? QString() : QFileInfo(m_fileName).absolutePath());
    OpenDialog.setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog.setFileMode(QFileDialog::ExistingFile);
    OpenDialog.setNameFilter(tr5(d.filterKey, d.filter) + QString::fromLatin1(d.pattern));
    if (execModal(&OpenDialog) != QDialog::Accepted || OpenDialog.selectedFiles().isEmpty()) {
        restoreSource();
        return;
    }
    openSource(item, OpenDialog.selectedFiles().first());
}

void TfrmImporter::btnSourceClick()
{
    cbSourceChange();
}

void TfrmImporter::openSource(int item, const QString &fileName)
{
    QWidget *previousPage = ui->pgSourceConfig->currentWidget();
    std::unique_ptr<TQVFieldList> preview;
    QString version;
    std::exception_ptr failure;
    {
        WaitCursor wait;
        showSourcePage(item);
        try {
            readOnWorker(this, [&] {
                if (item == 2)
                    Reader->OpenExcel(fileName, version);
                else
                    Reader->OpenText(fileName, preview, item == 3 ? 1 : 0);
            });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        // What the reader found goes on a line of its own: "could not open" alone hides a file that
        // opened but cannot be read.
        const QString detail = describeReadFailure(failure, {});
        MessageDlg(tr5("QVMessage3", "Could not open file. If this file is currently open in another "
                                     "application, close it and try again.") +
                       (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail),
                   MsgDlgType::Error, MsgDlgBtn::Abort);
        restoreSource();
        ui->pgSourceConfig->setCurrentWidget(previousPage);
        return;
    }
    m_fileName = fileName;
    const QString shortName = QFileInfo(fileName).fileName();
    QStringList lines;
    if (preview) {
        for (qint64 r = 0; r < preview->RecordCount(); ++r)
            lines.append(preview->GetField(0, r));
    }
    const QString unicode = Reader->IsUnicode() ? QStringLiteral(" (unicode)") : QString();
    if (item == 1) {
        m_csvPreview->setLines(lines);
        if (!lines.isEmpty()) {
            const DelimitedGuess guess = guessDelimited(lines);
            ui->chkCSVHeadings->setChecked(guess.headings);
            ui->edDelimiter->setText(guess.delimiter);
            ui->edQualifier->setText(guess.qualifier);
        }
        chkCSVHeadingsClick();
        ui->lbSourceFile->setText(shortName + QStringLiteral(", ") + FormatFileSize(Reader->FileSize()) +
                                  unicode);
        if (ui->edDelimiter->text().isEmpty())
            ui->edDelimiter->setFocus();
        else if (ui->edQualifier->text().isEmpty())
            ui->edQualifier->setFocus();
        else
            ui->chkCSVHeadings->setFocus();
    } else if (item == 2) {
        ui->cbWorksheets->clear();
        for (const auto &sheet : Reader->Sheets()) {
            ui->cbWorksheets->addItem(sheet.Name + QStringLiteral(" (") +
                                      QString::number(sheet.LastCol - sheet.FirstCol + 1) +
                                      tr5("frmstring9", "cols") + QStringLiteral(" , ") +
                                      QString::number(sheet.LastRow - sheet.FirstRow + 1) +
                                      tr5("frmstring10", "rows") + QLatin1Char(')'));
        }
        ui->cbWorksheets->setCurrentIndex(ui->cbWorksheets->count() > 0 ? 0 : -1);
        ui->lbSourceFile->setText(shortName + QStringLiteral(", ") + version);
    } else {
        m_fixedPreview->setLines(lines);
        m_fixedPreview->setMarkers({});
        if (!lines.isEmpty()) {
            ui->chkFixedHeadings->setChecked(guessHeadings(lines.first()));
            m_fixedPreview->setMarkers(autoFixedMarkers(lines));
        }
        chkFixedHeadingsClick();
        const qint64 records = Reader->LineLength() == 0 ? 1 : Reader->FileSize() / Reader->LineLength();
        ui->lbSourceFile->setText(shortName + QStringLiteral(", ") + QString::number(records) +
                                  tr5("frmstring33", "records") + unicode);
    }
    m_sourceItem = item;
    ui->btnSource->setEnabled(item != 0);
    ui->btnPreview->setEnabled(item != 0);
}

void TfrmImporter::chkCSVHeadingsClick()
{
    m_csvPreview->setHeadings(ui->chkCSVHeadings->isChecked());
}

void TfrmImporter::chkFixedHeadingsClick()
{
    m_fixedPreview->setHeadings(ui->chkFixedHeadings->isChecked());
}

void TfrmImporter::btnPreviewClick()
{
    const int item = m_sourceItem;
    if (item == 0)
        return;
    const QString baseName = FileNameWithoutExt(QFileInfo(m_fileName).fileName());
    if (item == 1) {
        HasHeadings = ui->chkCSVHeadings->isChecked();
        Reader->SetDelimiters(QChar(qualifierOf(ui->edQualifier->text())),
                              QChar(delimiterOf(ui->edDelimiter->text())));
        SourceName = baseName;
    } else if (item == 3) {
        QList<int> markers = m_fixedPreview->markers();
        std::sort(markers.begin(), markers.end());
        markers.erase(std::unique(markers.begin(), markers.end()), markers.end());
        Reader->SetFixedWidths(QList<qint32>(markers.cbegin(), markers.cend()));
        HasHeadings = ui->chkFixedHeadings->isChecked();
        SourceName = baseName;
    } else {
        const int sheet = ui->cbWorksheets->currentIndex();
        HasHeadings = ui->chkExcelHeadings->isChecked();
        QString sheetName;
        std::exception_ptr failure;
        try {
            WaitCursor wait;
            readOnWorker(this, [&] { Reader->SelectSheet(sheet); });
            sheetName = Reader->Sheets().value(sheet).Name;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") +
                           QStringLiteral("\n") + readFailureText(failure),
                       MsgDlgType::Error, MsgDlgBtn::OK);
            return;
        }
        SourceName = baseName + QStringLiteral(" - ") + sheetName;
    }

    TQVFieldList buffer(true, Reader->IsUnicode());
    std::exception_ptr failure;
    {
        WaitCursor wait;
        try {
            readOnWorker(this, [&] {
                try {
                    Reader->BeginRead();
                    Reader->ReadChunk(100 + (HasHeadings ? 1 : 0), false, buffer);
                    Reader->EndRead();
                } catch (...) {
                    try {
                        Reader->EndRead();
                    } catch (...) {
                    }
                    throw;
                }
            });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") + QStringLiteral("\n") +
                       describeReadFailure(failure, {}),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // One data record is a file to import, with or without a heading row before it.
    if (!previewHasData(buffer.RecordCount(), HasHeadings)) {
        MessageDlg(
            tr5("QVMessage6", "The source file appears to be empty, check your settings and try again."),
            MsgDlgType::Information, MsgDlgBtn::OK);
        return;
    }

    const qint64 columns = buffer.MaxFields();
    QStringList headings;
    QList<QStringList> records;
    for (qint64 r = 0; r < buffer.RecordCount(); ++r) {
        QStringList fields;
        for (qsizetype c = 0; c < buffer.FieldCount(r); ++c)
            fields.append(buffer.GetField(c, r));
        if (r == 0 && HasHeadings) {
            headings = fields;
            continue;
        }
        records.append(fields);
    }
    if (!HasHeadings) {
        for (qint64 c = 0; c < columns; ++c)
            headings.append(tr5("frmstring13", "column") + QString::number(c + 1));
    }
    while (headings.size() < columns)
        headings.append(QString());
    m_grid->setPreview(headings, records);
    m_previewRecords = records;

    SourceColumns = AnalyseColumns(buffer, HasHeadings);
    const int kind = ui->cbDestination->currentData().toInt();
    if (kind == 0) {
        NewListName = SourceName;
        ListCategoryID = CategoryID;
    } else if (kind == 2) {
        NewLookupName = SourceName;
    }
    ui->cbDestination->setItemText(ui->cbDestination->currentIndex(),
                                   destinationText(ui->cbDestination->currentIndex()));
    mappingFor(ui->cbDestination->currentIndex());
    ui->pgMain->setCurrentWidget(ui->tabPreview);
    tabPreviewShow();
    ui->sbColumns->setFocus();
}

void TfrmImporter::btnFirstClick()
{
    ui->pgMain->setCurrentWidget(ui->tabImport);
}

void TfrmImporter::tabPreviewShow()
{
    TfrmPopupQVMessage notice(this);
    notice.MessageKey = QStringLiteral("ImporterWarning");
    notice.MessageText =
        tr5("QVMessage18", "The list you are about to upload may contain recipients that are "
                           "already in your database. Existing records may be updated or "
                           "overwritten.");
    notice.YesNo = false;
    notice.ShowModal();
}

// ---------------------------------------------------------------------------------------------------
// Column mapping

QList<TFieldEntry> TfrmImporter::fieldEntries() const
{
    QList<TFieldEntry> entries;
    for (const TListField &field : ListFields)
        entries.append({field.Name, field.FieldType, field.StorageType == 1});
    return entries;
}

void TfrmImporter::mappingFor(int item)
{
    const int kind = ui->cbDestination->itemData(item).toInt();
    static const quint8 newKinds[] = {0, 4, 6, 8};
    static const quint8 existingKinds[] = {1, 5, 7, 9};
    if (kind == 0)
        TargetKind = newKinds[std::clamp(int(NewListType), 0, 3)];
    else if (kind == 1)
        TargetKind = existingKinds[std::clamp(int(ExistingListType), 0, 3)];
    else
        TargetKind = quint8(kind);
    if (TargetKind == 0 || TargetKind == 1)
        ShowRecipientMapping();
    else if (TargetKind == 2)
        ShowNewLookupMapping();
    else if (TargetKind == 3)
        ShowLookupMapping();
    else
        ShowSingleFieldMapping();
}

void TfrmImporter::ShowRecipientMapping()
{
    WaitCursor wait;
    ArrayOfQVSourceColumn columns;
    for (const TSourceColumn &source : std::as_const(SourceColumns)) {
        auto column = std::make_shared<QVSourceColumn>();
        column->Name = source.Name;
        column->LooksLike = source.DetectedType;
        column->LooksUnique = source.LooksUnique;
        column->LooksStatic = source.LooksStatic;
        column->LooksEmpty = source.LooksEmpty;
        columns.append(column);
    }
    qint32 defaultKey = -1;
    const ArrayOfQVListField fields =
        ListManager->GetColumnMappingAndPreferences(Token, columns, TargetKind == 1 ? ListID : 0, defaultKey);
    ListFields.clear();
    for (const auto &field : fields) {
        if (!field)
            continue;
        ListFields.append(
            {field->ID, field->Name, field->FieldType, quint8(field->StorageType), field->PrimaryKey, -1});
    }
    for (qsizetype i = 0; i < SourceColumns.size(); ++i) {
        const auto &answer = columns.value(i);
        const qint32 index = answer ? answer->FieldIndex : -1;
        SourceColumns[i].FieldIndex = index >= 0 && index < ListFields.size() ? index : -1;
        SourceColumns[i].NewColumn = answer ? answer->NewColumn : QString();
    }
    DefaultKey = defaultKey >= 0 && defaultKey < SourceColumns.size() ? defaultKey : -1;
    if (DefaultKey == -1)
        DefaultKey = fallbackKeyColumn(SourceColumns, HasHeadings);
    buildRows();
}

void TfrmImporter::ShowSingleFieldMapping()
{
    WaitCursor wait;
    TListField field;
    field.ID = 0;
    field.PrimaryKey = true;
    field.StorageType = 2;
    if (TargetKind <= 5) {
        field.Name = QStringLiteral("Email Address");
        field.FieldType = QVFieldType::QVFT_EMAIL;
    } else {
        field.Name = TargetKind <= 7 ? QStringLiteral("Domain") : QStringLiteral("MD5 Hash");
        field.FieldType = QVFieldType::QVFT_STRING;
    }
    ListFields = {field};
    DefaultKey = 0;
    for (qsizetype i = 0; i < SourceColumns.size(); ++i) {
        if (SourceColumns.at(i).DetectedType == field.FieldType) {
            DefaultKey = qint32(i);
            break;
        }
    }
    for (TSourceColumn &column : SourceColumns) {
        column.FieldIndex = 0;
        column.NewColumn = field.Name;
    }
    buildRows();
}

void TfrmImporter::ShowNewLookupMapping()
{
    WaitCursor wait;
    ListFields.clear();
    DefaultKey = 0;
    buildRows();
}

void TfrmImporter::ShowLookupMapping()
{
    WaitCursor wait;
    ListFields.clear();
    ListFields.append({0, QStringLiteral("Key"), QVFieldType::QVFT_STRING, 2, true, -1});
    for (const auto &column : std::as_const(LookupColumns)) {
        if (column)
            ListFields.append({column->ID, column->Name, QVFieldType::QVFT_STRING, 2, false, -1});
    }
    QStringList columnNames, fieldNames;
    for (const TSourceColumn &column : std::as_const(SourceColumns))
        columnNames.append(column.Name);
    for (const TListField &field : std::as_const(ListFields))
        fieldNames.append(field.Name);
    const QList<int> matches = matchLookupColumns(columnNames, fieldNames);
    for (qsizetype j = 0; j < SourceColumns.size(); ++j)
        SourceColumns[j].FieldIndex = matches.value(j, -1);
    buildRows();
}

void TfrmImporter::clearRows()
{
    // The group goes whole: taking its buttons out one by one costs a pass over the group each, which
    // a file of many columns pays for squared.
    m_keyGroup = newKeyGroup();
    for (TColumnPanel *panel : ColumnPanels)
        panel->deleteLater();
    ColumnPanels.clear();
    std::unique_ptr<QWidget> old(ui->sbColumns->takeWidget());
    if (old) {
        old->hide();
        old.release()->deleteLater();
    }
}

void TfrmImporter::buildRows()
{
    ui->sbColumns->hide();
    clearRows();
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("sbColumnsContents"));
    const int width = std::max(420, ui->sbColumns->viewport()->width());
    contents->resize(width, int(SourceColumns.size()) * 50);
    for (int i = 0; i < SourceColumns.size(); ++i)
        createRow(i);
    for (TColumnPanel *panel : ColumnPanels)
        panel->setParent(contents);
    ui->sbColumns->setWidget(contents);
    for (TColumnPanel *panel : ColumnPanels)
        panel->show();
    if (TargetKind != 3 && DefaultKey >= 0 && DefaultKey < int(ColumnPanels.size())) {
        ColumnPanels[DefaultKey]->KeyButton->setChecked(true);
        ColumnPanels[DefaultKey]->DupeButton->setChecked(true);
    }
    const bool keyShown = TargetKind != 1 && TargetKind != 3 && TargetKind != 5;
    m_grid->setKeyColumn(keyShown ? DefaultKey : -1);
    ui->sbColumns->show();
    repaintRows();
}

void TfrmImporter::createRow(int index)
{
    // Sized against a parent of the final width; buildRows moves it into the scroll box.
    QWidget sizing;
    sizing.resize(std::max(420, ui->sbColumns->viewport()->width()), 50);
    auto *panel = new TColumnPanel(index, this, &sizing);
    panel->setParent(nullptr);
    ColumnPanels.push_back(panel);
    const int kind = TargetKind;
    TSourceColumn &column = SourceColumns[index];
    bool include;
    if (kind == 0)
        include = !(column.LooksEmpty && column.FieldIndex < 0);
    else if (kind == 1 || kind == 3)
        include = column.FieldIndex >= 0;
    else if (kind == 2)
        include = !(column.LooksEmpty && column.Name.trimmed().isEmpty());
    else
        include = !column.LooksEmpty;
    panel->m_updating = true;
    panel->IncludeBox->setText(column.Name);
    panel->IncludeBox->setChecked(isSingleField(kind) ? include && index == DefaultKey : include);
    const bool keyEnabled = (include && kind == 0) || kind == 2;
    panel->KeyButton->setEnabled(keyEnabled);
    panel->DupeButton->setEnabled(keyEnabled);
    panel->KeyButton->setVisible(kind != 1 && kind != 3);
    // With an id of its own: the group would look for a free one among all its buttons.
    m_keyGroup->addButton(panel->KeyButton, index);
    if (kind == 2) {
        panel->FieldBox->hide();
        panel->NameEdit->show();
        panel->NameEdit->setEnabled(include);
        panel->NameEdit->setText(column.Name);
    } else {
        panel->FieldBox->setEnabled(isSingleField(kind) ? panel->IncludeBox->isChecked() : include);
        panel->refreshItems();
        if (column.FieldIndex >= 0 && column.FieldIndex < ListFields.size()) {
            panel->FieldBox->setCurrentIndex(column.FieldIndex);
            ListFields[column.FieldIndex].MappedColumn = index;
        } else if (kind == 0) {
            panel->NewFieldName = column.NewColumn;
            panel->NewFieldType = column.DetectedType;
            panel->FieldBox->setCurrentIndex(int(ListFields.size()));
        } else {
            panel->FieldBox->setCurrentIndex(-1);
        }
        panel->m_lastField = panel->FieldBox->currentIndex();
    }
    panel->NewFieldButton->setVisible(kind == 0);
    panel->NewFieldButton->setEnabled(include && column.FieldIndex < 0 && kind == 0);
    panel->m_updating = false;
    panel->setColours();
}

void TfrmImporter::repaintRows()
{
    for (TColumnPanel *panel : ColumnPanels) {
        if (TargetKind != 2)
            panel->refreshItems();
    }
    ui->StringGrid->viewport()->update();
}

// ---------------------------------------------------------------------------------------------------
// Destination

QString TfrmImporter::destinationText(int item) const
{
    const int kind = ui->cbDestination->itemData(item).toInt();
    struct Label
    {
        const char *key, *text;
    };
    static const Label labels[] = {{"frmstring25", "New List"},
                                   {"frmstring26", "Existing List"},
                                   {"frmstring27", "New Lookup"},
                                   {"frmstring28", "Existing Lookup"}};
    const QString names[] = {NewListName, ExistingListName, NewLookupName, LookupName};
    const int k = std::clamp(kind, 0, 3);
    const QString &name = names[k];
    return tr5(labels[k].key, labels[k].text) +
           (name.isEmpty() ? QStringLiteral("…") : QStringLiteral(": ") + name);
}

bool TfrmImporter::newListDialog(bool editing)
{
    TfrmNewList dialog(this);
    ArrayOfQVListCategory categories;
    for (const auto &category : std::as_const(Categories)) {
        if (!category)
            continue;
        auto entry = std::make_shared<QVListCategory>();
        entry->ID = category->ID;
        entry->Name = category->Name;
        entry->ParentID = category->ParentID;
        categories.append(entry);
    }
    dialog.SetCategories(categories);
    dialog.SetCategoryID(editing ? ListCategoryID : CategoryID);
    dialog.SetListType(NewListType);
    dialog.txtName()->setText(editing ? NewListName : SourceName);
    dialog.txtDescription()->setPlainText(NewListDescription);
    dialog.chkPublish()->setChecked(NewListAllowOptout);
    dialog.chkPublishAll()->setChecked(NewListAllowOptin);
    dialog.ckCreateSmartlist()->setChecked(false);
    dialog.ckCreateSmartlist()->hide();
    dialog.ckConvertToList()->hide();
    if (execModal(&dialog) != ModalResult::Ok)
        return false;
    NewListName = dialog.txtName()->text();
    NewListDescription = dialog.txtDescription()->toPlainText();
    ListCategoryID = dialog.GetCategoryID();
    NewListAllowOptout = dialog.chkPublish()->isChecked();
    NewListAllowOptin = dialog.chkPublishAll()->isChecked();
    if (dialog.GetListType() != NewListType) {
        NewListType = dialog.GetListType();
        mappingFor(ui->cbDestination->currentIndex());
    }
    return true;
}

bool TfrmImporter::pickListDialog(bool editing)
{
    TfrmPickList dialog(this);
    dialog.ListManager = ListManager;
    dialog.Token = Token;
    dialog.CategoryID = editing ? ListCategoryID : CategoryID;
    dialog.ListID = ListID;
    for (const auto &category : std::as_const(Categories)) {
        if (!category)
            continue;
        auto entry = std::make_shared<QVListCategory>();
        entry->ID = category->ID;
        entry->Name = category->Name;
        entry->ParentID = category->ParentID;
        dialog.Categories.append(entry);
    }
    if (execModal(&dialog) != ModalResult::Ok)
        return false;
    ExistingListName = dialog.ListName;
    ExistingListType = dialog.ListType;
    ListID = dialog.ListID;
    ListCategoryID = dialog.CategoryID;
    return true;
}

bool TfrmImporter::newLookupDialog(bool editing)
{
    TfrmNewLookup dialog(this);
    dialog.SetLookupName(editing ? NewLookupName : SourceName);
    if (editing)
        dialog.SetShared(NewLookupShared);
    if (execModal(&dialog) != ModalResult::Ok)
        return false;
    NewLookupName = dialog.GetLookupName();
    NewLookupShared = dialog.GetShared();
    return true;
}

bool TfrmImporter::pickLookupDialog()
{
    TfrmPickLookup dialog(this);
    dialog.ListManager = ListManager;
    dialog.Token = Token;
    dialog.LookupID = LookupID;
    dialog.CreativeID = CreativeID;
    if (execModal(&dialog) != ModalResult::Ok || !dialog.LookupTable)
        return false;
    LookupName = dialog.LookupTable->Name;
    LookupID = dialog.LookupID;
    LookupColumns = dialog.LookupTable->Columns;
    return true;
}

void TfrmImporter::cbDestinationChange()
{
    const int item = ui->cbDestination->currentIndex();
    const int kind = ui->cbDestination->itemData(item).toInt();
    const QString names[] = {NewListName, ExistingListName, NewLookupName, LookupName};
    if (!names[std::clamp(kind, 0, 3)].isEmpty()) {
        if (item != m_destinationItem)
            mappingFor(item);
        m_destinationItem = item;
    } else {
        const int previous = m_destinationItem;
        bool ok = false;
        if (kind == 0) {
            ok = newListDialog(false);
            if (ok)
                mappingFor(item);
        } else if (kind == 1) {
            ok = pickListDialog(false);
            if (ok)
                mappingFor(item);
        } else if (kind == 2) {
            ok = newLookupDialog(false);
            if (ok)
                mappingFor(item);
        } else {
            ok = pickLookupDialog();
            if (ok)
                mappingFor(item);
        }
        if (ok)
            m_destinationItem = item;
        else
            ui->cbDestination->setCurrentIndex(previous);
    }
    for (int i = 0; i < ui->cbDestination->count(); ++i)
        ui->cbDestination->setItemText(i, destinationText(i));
    ui->sbColumns->setFocus();
}

void TfrmImporter::btnDestinationClick()
{
    const int item = ui->cbDestination->currentIndex();
    const int kind = ui->cbDestination->itemData(item).toInt();
    if (kind == 0) {
        newListDialog(true);
    } else if (kind == 1) {
        if (pickListDialog(true))
            mappingFor(item);
    } else if (kind == 2) {
        newLookupDialog(true);
    } else if (pickLookupDialog()) {
        mappingFor(item);
    }
    for (int i = 0; i < ui->cbDestination->count(); ++i)
        ui->cbDestination->setItemText(i, destinationText(i));
}

// ---------------------------------------------------------------------------------------------------
// Finish

void TfrmImporter::btnFinishClick()
{
    const int kind = TargetKind;
    QList<FinishRow> rows;
    for (TColumnPanel *panel : ColumnPanels) {
        FinishRow row;
        row.checked = panel->IncludeBox->isChecked();
        row.fieldIndex = kind == 2 ? -1 : panel->chosenField();
        row.newFieldName = panel->NewFieldName;
        row.nameEdit = kind == 2 ? panel->NameEdit->text() : panel->SourceColumn().Name;
        row.keyPressed = panel->KeyButton->isChecked();
        row.columnName = panel->SourceColumn().Name;
        rows.append(row);
    }
    const bool eightBit = eightBitImport();
    const FinishCheck check = checkFinish(kind, Reader->IsUnicode() && !eightBit, rows, ListFields);
    for (int r : check.unchecked) {
        TColumnPanel *panel = ColumnPanels[r];
        panel->m_updating = true;
        panel->IncludeBox->setChecked(false);
        panel->m_updating = false;
        panel->FieldBox->setEnabled(false);
        panel->setColours();
    }
    if (!check.error.isEmpty()) {
        MessageDlg(check.error, MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    if (!confirmKeyColumn() || !checkSourceFile(eightBit))
        return;
    m_eightBit = eightBit;
    if (!createDestination())
        return;
    ui->pgMain->setCurrentWidget(ui->tabStatus);
    StartImport();
}

QList<quint8> TfrmImporter::importMask() const
{
    QList<quint8> mask;
    for (const TColumnPanel *panel : ColumnPanels)
        mask.append(panel->IsIncluded() ? 1 : 0);
    return mask;
}

// A UTF-8 file without a byte-order mark is 8-bit text that happens to be valid UTF-8: a suppression
// list, which takes 8-bit text only, takes it when the imported values fit.
bool TfrmImporter::eightBitImport() const
{
    return isSingleField(TargetKind) && Reader->Format() != 2 && Reader->Utf8() &&
           !startsWithUtf8Mark(Reader->FileName());
}

// Asked before a column that holds other delimiters becomes an e-mail key: a file read with the wrong
// delimiter would otherwise import each whole line as one address.
bool TfrmImporter::confirmKeyColumn()
{
    const int kind = TargetKind;
    for (const TColumnPanel *panel : ColumnPanels) {
        if (!panel->IncludeBox->isChecked())
            continue;
        const int k = panel->chosenField();
        const bool known = k >= 0 && k < ListFields.size();
        QVFieldType type = QVFieldType::QVFT_STRING;
        if (kind == 0 && panel->KeyButton->isChecked())
            type = panel->isNewField() ? panel->NewFieldType
                   : known             ? ListFields.at(k).FieldType
                                       : panel->SourceColumn().DetectedType;
        else if (kind == 1 && known && ListFields.at(k).PrimaryKey)
            type = ListFields.at(k).FieldType;
        else if ((kind == 4 || kind == 5) && panel->KeyButton->isChecked())
            type = QVFieldType::QVFT_EMAIL;
        else
            continue;
        if (type != QVFieldType::QVFT_EMAIL)
            continue;
        QStringList values;
        for (const QStringList &record : std::as_const(m_previewRecords))
            values.append(record.value(panel->Index));
        const QChar found = foreignDelimiter(values, Reader->Format() == 0 ? Reader->Delimiter() : QChar(0));
        if (!found.isNull() &&
            MessageDlg(foreignDelimiterQuestion(panel->SourceColumn().Name, found), MsgDlgType::Warning,
                       {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
            return false;
    }
    return true;
}

// The whole file is read once as the run will read it before anything is made on the server, so that
// a file the reader cannot import (a ragged or unreadable record anywhere) leaves no list behind.
bool TfrmImporter::checkSourceFile(bool eightBit)
{
    QString error;
    {
        WaitCursor wait;
        const QList<quint8> mask = importMask();
        readOnWorker(this, [&] {
            Reader->SetColumnMask(mask);
            ImportReaderSource source(*Reader, mask, eightBit);
            try {
                Reader->BeginRead();
                if (HasHeadings)
                    source.skipHeadings();
                error = describeReadFailure(readToTheEnd(source), sourceColumnNames());
            } catch (...) {
                error = describeReadFailure(std::current_exception(), sourceColumnNames());
            }
            Reader->EndRead();
        });
    }
    if (error.isEmpty())
        return true;
    MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") + QStringLiteral("\n") +
                   error,
               MsgDlgType::Error, MsgDlgBtn::OK);
    return false;
}

QStringList TfrmImporter::sourceColumnNames() const
{
    QStringList names;
    if (HasHeadings) {
        for (const TSourceColumn &column : SourceColumns)
            names.append(column.Name);
    }
    return names;
}

QString TfrmImporter::describeReadFailure(const std::exception_ptr &failure,
                                          const QStringList &columnNames) const
{
    return describeReadFailure(readFailureText(failure), columnNames);
}

QString TfrmImporter::describeReadFailure(const QString &text, const QStringList &columnNames) const
{
    // The reader's messages begin with the place: "Record 152, column 2".
    static const QRegularExpression placePattern(QStringLiteral("^Record (\\d+), column (\\d+)"));
    const QRegularExpressionMatch place = placePattern.match(text);
    if (!place.hasMatch())
        return text;
    const qint64 record = place.captured(1).toLongLong();
    const qint64 column = place.captured(2).toLongLong();
    const QString name =
        column >= 1 && column <= columnNames.size() ? columnNames.at(column - 1).trimmed() : QString();
    const QString named = name.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(name);
    const QStringView rest = QStringView(text).mid(place.capturedLength());
    if (rest.startsWith(QLatin1String(" is longer than "))) {
        // What is too long is the record; the column is only where it passed the limit.
        return QStringLiteral(
                   "Record %1 is longer than %2 MB; it passes that length in column %3%4. Check the "
                   "text qualifier, the delimiter and the line end, or whether this is a text file.")
            .arg(record)
            .arg(TQVFileReader::MaxRecordChars >> 20)
            .arg(column)
            .arg(named);
    }
    return place.captured(0) + named + rest.toString();
}

QString TfrmImporter::madeDestinationNote(qint64 records) const
{
    if (m_madeKind.isEmpty())
        return {};
    return QStringLiteral("The %1 \"%2\" was created for this import and stays on the server with the %3 "
                          "records imported before the failure.")
        .arg(m_madeKind, m_madeName)
        .arg(records);
}

bool TfrmImporter::createDestination()
{
    const int kind = TargetKind;
    m_madeKind.clear();
    m_madeName.clear();
    try {
        WaitCursor wait;
        switch (kind) {
        case 0:
            CreateNewRecipientList();
            break;
        case 4:
            ListID = ListManager->CreateSuppressionList(Token, NewListName, NewListDescription,
                                                        ListCategoryID, false);
            ListManager->UpdateList(Token, ListID, NewListName, NewListDescription, ListCategoryID,
                                    NewListAllowOptout, NewListAllowOptin, nullptr, false);
            break;
        case 6:
            ListID = ListManager->CreateDomainSuppressionList(Token, NewListName, NewListDescription,
                                                              ListCategoryID, false);
            break;
        case 8:
            ListID = ListManager->CreateMD5SuppressionList(Token, NewListName, NewListDescription,
                                                           ListCategoryID, false);
            break;
        case 2:
            CreateNewLookup();
            break;
        case 1:
            for (TColumnPanel *panel : ColumnPanels) {
                const int k = panel->chosenField();
                if (!panel->IncludeBox->isChecked() || k < 0 || k >= ListFields.size())
                    continue;
                const TListField &field = ListFields.at(k);
                panel->SourceColumn().FieldID = field.ID;
                if (field.StorageType == 1)
                    ListManager->UpdateField(Token, ListID, field.ID, field.Name,
                                             panel->SourceColumn().Sample);
            }
            break;
        case 3:
            for (TColumnPanel *panel : ColumnPanels) {
                const int k = panel->chosenField();
                if (panel->IncludeBox->isChecked() && k >= 0 && k < ListFields.size())
                    panel->SourceColumn().FieldID = ListFields.at(k).ID;
            }
            break;
        default:
            break;
        }
        if (kind == 0 || kind == 4 || kind == 6 || kind == 8) {
            m_madeKind = QStringLiteral("list");
            m_madeName = NewListName;
        } else if (kind == 2) {
            m_madeKind = QStringLiteral("lookup table");
            m_madeName = NewLookupName;
        }
    } catch (...) {
        // The main window reports it; what was created stays, and the page stays for another try.
        handleAppException(std::current_exception());
        return false;
    }
    return true;
}

void TfrmImporter::CreateNewRecipientList()
{
    ArrayOfQVListField fields;
    QList<TColumnPanel *> checked;
    for (TColumnPanel *panel : ColumnPanels) {
        if (!panel->IncludeBox->isChecked())
            continue;
        auto field = std::make_shared<QVListField>();
        field->PrimaryKey = panel->KeyButton->isChecked();
        field->AllowDupes = !panel->DupeButton->isChecked();
        const int k = panel->chosenField();
        if (k >= 0 && k < ListFields.size()) {
            field->ID = ListFields.at(k).ID;
            field->Name = ListFields.at(k).Name;
            field->StorageType = QVFieldStorageType(ListFields.at(k).StorageType);
        } else {
            field->ID = 0;
            field->FieldType = panel->NewFieldType;
            field->Name = panel->NewFieldName;
            field->SourceColumn = panel->SourceColumn().Name;
            field->UserAccess = panel->NewFieldUserAccess;
            field->StorageType = QVFieldStorageType(panel->NewFieldStorage);
        }
        field->Created = field->Modified = QDateTime::currentDateTime();
        fields.append(field);
        checked.append(panel);
    }
    ListID = ListManager->CreateRecipientList(Token, NewListName, NewListDescription, ListCategoryID,
                                              NewListAllowOptout, NewListAllowOptin, fields, nullptr, false);
    qsizetype k = 0;
    for (TColumnPanel *panel : ColumnPanels) {
        if (!panel->IncludeBox->isChecked()) {
            panel->SourceColumn().FieldID = 0;
            continue;
        }
        const auto field = fields.value(k++);
        if (!field)
            continue;
        panel->SourceColumn().FieldID = field->ID;
        if (int(field->StorageType) == 1)
            ListManager->UpdateField(Token, ListID, field->ID, field->Name, panel->SourceColumn().Sample);
    }
}

void TfrmImporter::CreateNewLookup()
{
    ArrayOfString names;
    qint32 n = 0;
    for (TColumnPanel *panel : ColumnPanels) {
        if (panel->IncludeBox->isChecked() && !panel->KeyButton->isChecked()) {
            panel->SourceColumn().FieldID = ++n;
            names.append(panel->NameEdit->text());
        } else {
            panel->SourceColumn().FieldID = panel->KeyButton->isChecked() ? 0 : -1;
        }
    }
    LookupID = ListManager->CreateLookupTable(Token, CreativeID, NewLookupName, NewLookupShared, names);
}

void TfrmImporter::StartImport()
{
    TListInfo info;
    info.TargetKind = TargetKind;
    info.ID = TargetKind == 2 || TargetKind == 3 ? LookupID : ListID;
    const QList<quint8> mask = importMask();
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask.at(i))
            info.FieldOrder.append(ColumnPanels[size_t(i)]->SourceColumn().FieldID);
    }
    Reader->SetColumnMask(mask);
    m_source = std::make_unique<ImportReaderSource>(*Reader, mask, m_eightBit);
    info.Unicode = m_source->unicode();
    info.Source = m_source.get();
    std::exception_ptr failure;
    try {
        WaitCursor wait;
        readOnWorker(this, [this] {
            try {
                Reader->BeginRead();
                if (HasHeadings)
                    m_source->skipHeadings();
            } catch (...) {
                try {
                    Reader->EndRead();
                } catch (...) {
                }
                throw;
            }
        });
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString detail = describeReadFailure(failure, sourceColumnNames());
        const QString note = madeDestinationNote(0);
        MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") + QStringLiteral("\n") +
                       detail + (note.isEmpty() ? QString() : QStringLiteral("\n") + note),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        ui->btnCancel->setEnabled(false);
        ui->btnDone->setEnabled(true);
        setLabel(ui->lbProgress, "frmstring21", "Progress: ABORTED", QString());
        return;
    }
    Coordinator = std::make_unique<TUploadImport>(BasePath, info, Token);
    Coordinator->CallStallTimeoutMs = CallStallTimeoutMs;
    Coordinator->OnTerminate = [this] { RunEnded(); };
    Coordinator->OnStatus = [this](const TUploadImportStatus &status) { ShowImportStatus(status); };
    ui->btnCancel->setEnabled(true);
    ui->btnDone->setEnabled(false);
    Coordinator->Start();
    StatusTimer.start();
}

// ---------------------------------------------------------------------------------------------------
// Status page

void TfrmImporter::setLabel(QWidget *label, const char *key, const char *text, const QString &value)
{
    QString caption = QStringLiteral("- ") + tr5(key, text);
    if (!value.isNull())
        caption += QStringLiteral(": ") + value;
    static_cast<QLabel *>(label)->setText(caption);
}

void TfrmImporter::ShowImportStatus(const TUploadImportStatus &status)
{
    setLabel(ui->lbCreated, "frmstring14", "Records Created", QString::number(status.Created));
    setLabel(ui->lbUpdated, "frmstring15", "Records Updated", QString::number(status.Updated));
    setLabel(ui->lbAdded, "frmstring16", "Total Added", QString::number(status.Added));
    setLabel(ui->lbIgnored, "frmstring17", "Total Ignored", QString::number(status.Ignored));
    const auto &last = status.LastResult;
    QStringList lines;
    lines << QString() << QStringLiteral("chunks:\t%1").arg(status.Chunks)
          << QStringLiteral("rows:\t%1").arg(status.LastChunkRecords)
          << QStringLiteral("fields:\t%1").arg(last ? last->Inserted : 0)
          << QStringLiteral("chg:\t%1").arg(last ? last->FieldsChanged : 0)
          << QStringLiteral("ins:\t%1").arg(last ? last->FieldsAdded : 0)
          << QStringLiteral("new:\t%1").arg(last ? last->Created : 0)
          << QStringLiteral("chunk:\t%1").arg(status.LastChunkBytes)
          << QStringLiteral("u/l:\t") + twoDecimals(status.UploadRate) + QStringLiteral(" kb/sec")
          << QStringLiteral("u/l:\t%1").arg(status.UploadTicks)
          << QStringLiteral("import:\t%1").arg(status.ImportTicks)
          << QStringLiteral("total:\t%1").arg(status.TicksSinceLast)
          << QStringLiteral("server:\t") + twoDecimals(status.InsertedPerSecond) + QStringLiteral(" flds/sec")
          << QStringLiteral("server:\t") + twoDecimals(status.RowsPerSecond) + QStringLiteral(" rows/sec");
    if (last) {
        for (int i = 0; i < last->Counters.size(); ++i) {
            const double share =
                status.ImportTicks ? double(last->Counters.at(i)) * 100 / status.ImportTicks : 0;
            lines << QString::asprintf("%2d)%3.0f%%\t%d", i + 1, share, int(last->Counters.at(i)));
        }
    }
    ui->Counters->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmImporter::showElapsed(const TUploadImportStatus &status, const QDateTime &now)
{
    const qint64 tNow = status.StartTime.isValid() ? status.StartTime.msecsTo(now) : 0;
    setLabel(ui->lbElapsed, "frmstring22", "Elapsed Time", FormatDuration(tNow / 1000));
}

void TfrmImporter::StatusTimerTimer()
{
    if (!Coordinator)
        return;
    const TUploadImportStatus status = Coordinator->Status();
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 tLast = status.StartTime.isValid() && status.LastTime.isValid()
                             ? status.StartTime.msecsTo(status.LastTime)
                             : 0;
    const qint64 tNow = status.StartTime.isValid() ? status.StartTime.msecsTo(now) : 0;
    showElapsed(status, now);
    const QString tag = workerTag(Coordinator->UploadParked(), Coordinator->ImportParked());
    const TimerReading reading = readTimer(tLast, tNow, status.Records, status.CurrentChunkRecords,
                                           status.PrevPercent, status.Percent);
    QStringList lines = ui->Counters->toPlainText().split(QLatin1Char('\n'));
    if (lines.isEmpty())
        lines.append(QString());
    if (reading.started) {
        lines[0] = QStringLiteral("pitch:\t") + twoDecimals(reading.frac * 100) + QStringLiteral("%") + tag;
        ui->ProgressBar->setValue(int(roundHalfEven(reading.percent)));
        setLabel(ui->lbProgress, "frmstring23", "Progress",
                 twoDecimals(reading.percent) + QStringLiteral("%"));
        setLabel(ui->lbRead, "frmstring20", "Records Read", QString::number(reading.read));
        if (reading.hasRemaining)
            setLabel(ui->lbRemaining, "frmstring24", "Time Remaining",
                     FormatDuration(reading.remainingMs / 1000));
    } else {
        ++m_spinner;
        static const QString spinner[] = {QStringLiteral("\u2014"), QStringLiteral(" \\"),
                                          QStringLiteral(" /")};
        setLabel(ui->lbProgress, "frmstring23", "Progress", spinner[m_spinner % 3]);
        lines[0] = tag;
    }
    ui->Counters->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmImporter::RunEnded()
{
    StatusTimer.stop();
    ui->btnDone->setEnabled(true);
    ui->btnCancel->setEnabled(false);
    if (!Coordinator)
        return;
    Coordinator->Done = true;
    // A run shorter than a tick of the timer still shows how long it took.
    showElapsed(Coordinator->Status(), QDateTime::currentDateTime());
    if (!Coordinator->Aborted()) {
        ui->ProgressBar->setValue(100);
        setLabel(ui->lbRemaining, "frmstring18", "Time Remaining", QStringLiteral("00:00:00"));
        setLabel(ui->lbProgress, "frmstring19", "Progress: DONE", QString());
        setLabel(ui->lbRead, "frmstring20", "Records Read", QString::number(Coordinator->Status().Records));
    } else {
        setLabel(ui->lbProgress, "frmstring21", "Progress: ABORTED", QString());
    }
    if (Coordinator->Failed()) {
        // A list made for this run and left half filled is named, so that the user can find it.
        const QString note = madeDestinationNote(Coordinator->Status().Records);
        MessageDlg(Coordinator->ErrorMessage() + (note.isEmpty() ? QString() : QStringLiteral("\n") + note),
                   MsgDlgType::Error, MsgDlgBtn::OK);
    }
}

void TfrmImporter::stopRun()
{
    // The calls in flight are not waited for: a server that stalls would hold the window until its
    // time-out. The run ends by itself and still finalizes a list import.
    const int unknown = Coordinator->ChunkBeingImported();
    Coordinator->Abort();
    StatusTimer.stop();
    showElapsed(Coordinator->Status(), QDateTime::currentDateTime());
    setLabel(ui->lbProgress, "frmstring21", "Progress: ABORTED", QString());
    if (unknown > 0) {
        ui->lbAbortNote->setText(
            TranslateText(QStringLiteral("Chunk %1 was with the server when the import was aborted: whether "
                                         "its records were imported is not known. The counts above are "
                                         "those of the chunks the server confirmed."))
                .arg(unknown));
        ui->lbAbortNote->setVisible(true);
    }
    detachRun();
    ui->btnCancel->setEnabled(false);
    ui->btnDone->setEnabled(true);
}

void TfrmImporter::btnCancelClick()
{
    if (!Coordinator || Coordinator->Done)
        return;
    if (MessageDlg(tr5("QVMessage13", "Are you sure you want to cancel the upload?"),
                   MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    stopRun();
}

void TfrmImporter::btnDoneClick()
{
    done(ModalResult::Ok);
}

void TfrmImporter::ShowDebugMouseDown()
{
    if (QApplication::keyboardModifiers() & Qt::ControlModifier)
        ui->Counters->setVisible(!ui->Counters->isVisible());
}

bool TfrmImporter::abandonRun()
{
    if (!Coordinator || Coordinator->Done)
        return true;
    if (MessageDlg(tr5("QVMessage2", "Are you sure you want to cancel the upload?"), MsgDlgType::Confirmation,
                   {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return false;
    stopRun();
    return true;
}

bool TfrmImporter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->ShowDebug && event->type() == QEvent::MouseButtonPress)
        ShowDebugMouseDown();
    if (watched == ui->edDelimiter && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            ui->edDelimiter->setText(QStringLiteral("{tab}"));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmImporter::reject()
{
    // Escape and the close box: a running import asks first, and so does a file chosen and set up
    // but not imported yet.
    if (Coordinator && !Coordinator->Done) {
        if (!abandonRun())
            return;
    } else if (ui->pgMain->currentWidget() != ui->tabStatus && m_sourceItem != 0 &&
               !confirmYesNo(TranslateText(QStringLiteral(
                   "Close the import wizard? The file and the settings you chose are not kept.")))) {
        return;
    }
    done(ModalResult::Cancel);
}
