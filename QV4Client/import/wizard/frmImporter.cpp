// The window itself: its controls, showing it, its keys and closing it. Its pages have files of their
// own beside this one: frmImporterSource, frmImporterMapping, frmImporterDestination, frmImporterFinish
// and frmImporterRun.

#include "import/wizard/frmImporter.h"

#include "import/readers/ImportFileReader.h"
#include "import/wizard/ImportReaderSource.h"
#include "import/wizard/ImporterUiHelpers.h"
#include "import/wizard/PreviewGridModel.h"
#include "shell/WindowPlacement.h"
#include "ui_frmImporter.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

using namespace QVWebServices;
using namespace ImporterUi;

TfrmImporter::TfrmImporter(QWidget *owner)
    : QDialog(owner), Reader(std::make_shared<TQVFileReader>()), ui(std::make_unique<Ui::TfrmImporter>())
{
    ui->setupUi(this);
    // Only this preview gets the ruler, and without it mousePressEvent returns at once, so markers
    // can be placed by mouse only here.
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
    // Only the interval is set here; the timer is not started yet.
    StatusTimer.setInterval(500);

    // activated fires for the user's choices only. Code that calls setCurrentIndex, as FormShow
    // does and as a cancelled destination dialog does, therefore does not run the handler again.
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

    // The wizard opens on the import page with no source layout showing, since no file is chosen
    // yet.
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

// Call this before the window is first shown: FormShow fetches the categories with ListManager and
// Token, and it runs only once.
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
    // The items are added blank with the kind as their data, because destinationText looks the
    // kind up in an item that already exists. The last loop then fills in the captions.
    for (int kind : lookupTables ? QList<int>{2, 3} : QList<int>{0, 1})
        ui->cbDestination->addItem(QString(), kind);
    ui->cbDestination->setCurrentIndex(0);
    for (int i = 0; i < ui->cbDestination->count(); ++i)
        ui->cbDestination->setItemText(i, destinationText(i));
}

void TfrmImporter::setVisible(bool visible)
{
    // True for the first showing only. Hiding the window and showing it again must not repeat
    // FormShow, which empties the source box and sets m_sourceItem back to 0.
    const bool showing = visible && !m_shown;
    if (showing)
        fitOverMainWindow(this);
    QDialog::setVisible(visible);
    if (showing) {
        // Set before FormShow runs, so that another setVisible(true) during the loading does not
        // start the setup a second time.
        m_shown = true;
        ModalSeam::ShowHandlerScope loading(this);
        guarded([this] { FormShow(); });
    }
}

void TfrmImporter::FormShow()
{
    // Remembered as the accepted item, so that cancelling the first destination dialog has an item
    // to go back to.
    m_destinationItem = ui->cbDestination->currentIndex();
    applyDialogSkin(this, nullptr, nullptr); // the skin's colours; the step labels are bold already
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmImporter", "frmtitle", QStringLiteral("Import Wizard")));
    // The order of the items matters. Item 0 is the prompt, and reject() reads m_sourceItem 0 as
    // "no file chosen"; a new kind of source has to go after it.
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
    // Without a list manager the wizard still opens, with an empty category list for the dialogs.
    Categories = ListManager ? ListManager->GetListCategories(Token) : ArrayOfQVCategory{};
}

void TfrmImporter::btnDoneClick()
{
    done(ModalResult::Ok);
}

void TfrmImporter::ShowDebugMouseDown()
{
    // A plain click does nothing; Ctrl has to be held for the counters to be shown or hidden.
    if (QApplication::keyboardModifiers() & Qt::ControlModifier)
        ui->Counters->setVisible(!ui->Counters->isVisible());
}

bool TfrmImporter::eventFilter(QObject *watched, QEvent *event)
{
    // The press is only observed: it goes on to the base filter below and is not swallowed here.
    if (watched == ui->ShowDebug && event->type() == QEvent::MouseButtonPress)
        ShowDebugMouseDown();
    if (watched == ui->edDelimiter && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked out, so it does not matter if it is set. With any other
        // modifier, Ctrl+Tab for example, the key takes its normal course.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            // The whole content is replaced, whatever was typed before. Returning true afterwards
            // consumes the key, which would otherwise move the focus to the next control.
            ui->edDelimiter->setText(QStringLiteral("{tab}"));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Closes with Cancel after at most one question. A run that is not done is left to abandonRun.
// Otherwise the question comes only when a source is chosen and the status page is not showing, so
// an untouched wizard or a finished run closes at once.
void TfrmImporter::reject()
{
    // Escape and the close box: a running import asks first, and so does a file chosen and set up
    // but not imported yet.
    if (Coordinator && !Coordinator->Done) {
        // False means the run was not given up, so the window has to stay open with it.
        if (!abandonRun())
            return;
    } else if (ui->pgMain->currentWidget() != ui->tabStatus && m_sourceItem != 0 &&
               !confirmYesNo(TranslateText(QStringLiteral(
                   "Close the import wizard? The file and the settings you chose are not kept.")))) {
        return;
    }
    done(ModalResult::Cancel);
}
