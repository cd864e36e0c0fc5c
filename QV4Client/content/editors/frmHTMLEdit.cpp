/*
 * Edits one HTML content through three views: a rendered preview, the source in a memo and a
 * design control. ContentLines is the copy they share: a tab click records the view being left in
 * PreviousView, StoreViewContent writes that view's text into ContentLines, and the view entered
 * is filled from there. Loading replaces ContentLines and refreshes the memo and the view showing;
 * saving stores the view first and writes in FileEncoding. An open template wizard joins in
 * through its hooks. Waiting and switching pump events, so handlers may run inside one another.
 */
#include "content/editors/frmHTMLEdit.h"

#include "ui_frmHTMLEdit.h"

#include "content/ContentHooks.h"
#include "content/FlowLayout.h"
#include "content/design/MessagePreviewPage.h"
#include "content/design/ProfDHTMLEdit.h"
#include "content/editors/EditorContent.h"
#include "content/editors/frmImportFromKPLList.h"
#include "content/editors/frmInsertIDs.h"
#include "content/editors/frmOpenURL.h"
#include "content/variables/ContentTokens.h"

#include "content/design/HtmlLoaders.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/frmPopupQVMessage.h"
#include "foundation/frmShowQVMessage.h"
#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "server/WebHelpers.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QWebEngineView>

// Set by the TfrmEditor constructor and put back by its destructor; creating a TfrmHTMLEdit by
// itself leaves it unchanged.
QPointer<TfrmHTMLEdit> frmHTMLEdit;

namespace {

// A name as a menu caption: its "&" is shown, not taken as an accelerator.
QString menuCaption(const QString &name)
{
    // "R&D" becomes "R&&D", which a menu shows as "R&D"; a single "&" would vanish and underline
    // the D.
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

constexpr auto TabSilver = "#C0C0C0";
constexpr auto TabAmber = "#FFC000"; // TColor 0x00C0FF

// The English text is read as Latin-1, so the literals passed here must stay within it.
QString phrase(const char *key, const char *english)
{
    return TranslatePhrase("frmHTMLEdit", key, QString::fromLatin1(english));
}

// The colour of a TColor (0x00BBGGRR).
quint32 toTColor(const QColor &colour)
{
    // Red goes in the lowest byte, the reverse of the usual RGB number: red 255, green 192, blue 0
    // gives 0x00C0FF. Alpha is dropped.
    return quint32(colour.red()) | (quint32(colour.green()) << 8) | (quint32(colour.blue()) << 16);
}

} // namespace

TfrmHTMLEdit::TfrmHTMLEdit(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmHTMLEdit>())
{
    ui->setupUi(this);
    wbPreview = ui->wbPreview;
    m_previewPage = new MessagePreviewPage(wbPreview);
    wbPreview->setPage(m_previewPage);
    memoCode = ui->memoCode;
    edDesign = ui->edDesign;
    lblPreview = ui->lblPreview;
    lblCode = ui->lblCode;
    lblDesign = ui->lblDesign;
    pnlPreview = ui->pnlPreview;
    pnlCode = ui->pnlCode;
    pnlDesign = ui->pnlDesign;
    btnImportKPL = ui->btnImportKPL;
    // Labels have no clicked signal, so eventFilter turns a mouse release on them into a view
    // switch.
    for (QWidget *w : {static_cast<QWidget *>(lblPreview), static_cast<QWidget *>(lblCode),
                       static_cast<QWidget *>(lblDesign)}) {
        w->setCursor(Qt::PointingHandCursor);
        w->installEventFilter(this);
    }
    memoCode->installEventFilter(this);
    connect(memoCode, &TCodeEdit::keyReleased, this, &TfrmHTMLEdit::memoCodeKeyUp);

    // Ties each button to its slot. A new button needs an entry here and a place in one of the two
    // bars below, or it has no action or no position.
    const std::pair<QToolButton *, void (TfrmHTMLEdit::*)()> buttons[] = {
        {ui->btnLoad, &TfrmHTMLEdit::btnLoadClick},
        {ui->btnURLload, &TfrmHTMLEdit::btnURLloadClick},
        {ui->btnImportKPL, &TfrmHTMLEdit::btnImportKPLClick},
        {ui->ToolButton2, &TfrmHTMLEdit::ToolButton2Click},
        {ui->btnprint, &TfrmHTMLEdit::btnprintClick},
        {ui->btnSearch, &TfrmHTMLEdit::btnSearchClick},
        {ui->btnInsert, &TfrmHTMLEdit::btnInsertClick},
        {ui->btnCopy, &TfrmHTMLEdit::btnCopyClick},
        {ui->btnPaste, &TfrmHTMLEdit::btnPasteClick},
        {ui->btnUndo, &TfrmHTMLEdit::btnUndoClick},
        {ui->btnRedo, &TfrmHTMLEdit::btnRedoClick},
        {ui->ToolButton12, &TfrmHTMLEdit::ToolButton12Click},
        {ui->ToolButton13, &TfrmHTMLEdit::ToolButton13Click},
        {ui->ToolButton14, &TfrmHTMLEdit::ToolButton14Click},
        {ui->ToolButton11, &TfrmHTMLEdit::ToolButton11Click},
        {ui->ToolButton15, &TfrmHTMLEdit::ToolButton15Click},
        {ui->ToolButton16, &TfrmHTMLEdit::ToolButton16Click},
        {ui->ToolButton17, &TfrmHTMLEdit::ToolButton17Click},
        {ui->ToolButton18, &TfrmHTMLEdit::ToolButton18Click},
        {ui->ToolButton19, &TfrmHTMLEdit::ToolButton19Click},
        {ui->ToolButton20, &TfrmHTMLEdit::ToolButton20Click},
        {ui->ToolButton21, &TfrmHTMLEdit::ToolButton21Click},
        {ui->ToolButton22, &TfrmHTMLEdit::ToolButton22Click},
        {ui->ToolButton29, &TfrmHTMLEdit::ToolButton29Click},
        {ui->ToolButton28, &TfrmHTMLEdit::ToolButton28Click}};
    for (const auto &[button, handler] : buttons)
        connect(button, &QToolButton::clicked, this, handler);

    // Both bars flow: at a narrow window the formatting bar wraps to rows of its own instead of
    // pressing its controls over one another.
    auto *mainBar = new FlowLayout(ui->ToolBar1, 1);
    // ToolBar3 goes in last as one item, so the formatting bar moves to a new row as a block and
    // then wraps its own controls.
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->btnLoad, ui->btnURLload, ui->btnImportKPL, ui->ToolButton2, ui->btnprint, ui->btnSearch,
             ui->btnInsert, ui->btnCopy, ui->btnPaste, ui->btnUndo, ui->btnRedo, ui->ToolBar3})
        mainBar->addWidget(w);
    auto *formatBar = new FlowLayout(ui->ToolBar3, 1);
    formatBar->setContentsMargins(6, 0, 0, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->cbFonts, ui->ComboBox1, ui->ToolButton12, ui->ToolButton13, ui->ToolButton14,
             ui->ToolButton11, ui->ToolButton15, ui->ToolButton16, ui->ToolButton17, ui->ToolButton18,
             ui->ToolButton19, ui->ToolButton20, ui->ToolButton21, ui->ToolButton22, ui->ToolButton29,
             ui->ToolButton28})
        formatBar->addWidget(w);
    // activated reports a choice by the user and not setCurrentIndex, so filling the boxes below
    // formats nothing in the design view.
    connect(ui->cbFonts, &QComboBox::activated, this, &TfrmHTMLEdit::cbFontsChange);
    connect(ui->ComboBox1, &QComboBox::activated, this, &TfrmHTMLEdit::ComboBox1Change);

    // Font faces of at most 32 characters, sorted; "Times New Roman" when the system has it.
    ui->cbFonts->addItems(fontFaceNames(QFontDatabase::families()));
    // Measured after the names are added, because the hint depends on the items.
    ui->cbFonts->setMinimumWidth(ui->cbFonts->sizeHint().width() + 40);
    const int times = ui->cbFonts->findText(QStringLiteral("Times New Roman"));
    // findText gives -1 when the font is missing, and the design control then keeps its own font.
    // Since setCurrentIndex does not emit activated, the font found has to be passed on by hand.
    if (times >= 0) {
        ui->cbFonts->setCurrentIndex(times);
        edDesign->SetFontName(fontFamilyName(ui->cbFonts->currentText()));
    }
    edDesign->setShowDetails(false);

    // ClientSettings may be null; the import button is then hidden, just as for an empty list.
    const auto &settings = Session().ClientSettings;
    btnImportKPL->setVisible(settings && !settings->QVKPLList.isEmpty());
    // Decided once, at construction: when the wizard is not open at this point, the memo keeps its
    // standard context menu.
    if (templateWizardHooks().open())
        buildInsertMenu();
    // Set directly instead of through lblPreviewClick, so the preview tab is marked without a page
    // being built before there is content.
    CurrentView = ViewPreview;
    UpdateViewTabs();
    applyToolbarForView();
}

TfrmHTMLEdit::~TfrmHTMLEdit() = default;

QString TfrmHTMLEdit::contentText() const
{
    return EditorContent::textOfLines(ContentLines);
}

// Splitting into lines unifies the line ends: "a\r\nb" set here comes back from contentText as
// "a\nb". The view switches therefore read the text again after setting it.
void TfrmHTMLEdit::setContentText(const QString &text)
{
    ContentLines = EditorContent::linesFromText(text);
}

// Gives the address that stands for "{imagepath}": for creative 12 it is ContentURL followed by
// "images/12/". No slash is put after ContentURL, so it must end in one. The loaded creative's ID
// is preferred to the bare CurrentCreativeID.
QString TfrmHTMLEdit::imageBase()
{
    const QVSession &session = Session();
    const qint32 creative = session.CurrentCreative ? session.CurrentCreative->ID : session.CurrentCreativeID;
    return session.CurrentClient.ContentURL + QStringLiteral("images/") + QString::number(creative) +
           QLatin1Char('/');
}

QString TfrmHTMLEdit::fontFamilyName(const QString &name)
{
    // The font database names a family "Family [Foundry]" when several foundries make it; a page
    // knows the family alone.
    static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\[\\]]*\\]\\s*$"));
    // The pattern is anchored at the end, so it takes off one closing bracket group: "Fixed
    // [Misc]" becomes "Fixed", while brackets inside a name stay.
    return QString(name).remove(foundry).trimmed();
}

// Names are shortened before they are tested, so the limit of 32 applies to the bare family, and
// two foundries of one family give a single entry. The first spelling met is kept.
QStringList TfrmHTMLEdit::fontFaceNames(const QStringList &families)
{
    QStringList faces;
    for (const QString &family : families) {
        const QString face = fontFamilyName(family);
        if (!face.isEmpty() && face.size() <= 32 && !faces.contains(face, Qt::CaseInsensitive))
            faces.append(face);
    }
    faces.sort(Qt::CaseInsensitive);
    return faces;
}

QWidget *TfrmHTMLEdit::ToolBar1() const
{
    return ui->ToolBar1;
}

QWidget *TfrmHTMLEdit::ToolBar3() const
{
    return ui->ToolBar3;
}

// Searches the whole child tree and gives null when no button has that object name.
QToolButton *TfrmHTMLEdit::button(const QString &objectName) const
{
    return findChild<QToolButton *>(objectName);
}

// ---- Views ----

void TfrmHTMLEdit::SetView(int view)
{
    // CurrentView is set before the handler runs. The design and code handlers then find their
    // view already current and return after setting PreviousView, with no warning, store or panel
    // change. The preview handler has no such exit and rebuilds its page, but stores nothing from
    // the view that was showing.
    CurrentView = quint8(view);
    switch (view) {
    case ViewDesign:
        lblDesignClick();
        break;
    case ViewCode:
        lblCodeClick();
        break;
    // Unknown values end here too, and lblPreviewClick then resets CurrentView to the preview.
    default:
        lblPreviewClick();
        break;
    }
}

// Puts every tab and panel in the inactive state and then marks the current one, so the result
// does not depend on which view was active before.
void TfrmHTMLEdit::UpdateViewTabs()
{
    const std::pair<QLabel *, QFrame *> tabs[] = {
        {lblPreview, pnlPreview}, {lblCode, pnlCode}, {lblDesign, pnlDesign}};
    for (const auto &[label, panel] : tabs) {
        label->setStyleSheet(QStringLiteral("color: %1; font-weight: normal;").arg(QLatin1String(TabSilver)));
        panel->hide();
    }
    // CurrentView is the index into the table, so the table's order must match the view constants.
    // The cap keeps larger values inside it.
    const auto &[label, panel] = tabs[qMin<int>(CurrentView, 2)];
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(TabAmber)));
    panel->show();
    panel->raise();
    if (templateWizardHooks().open() && templateWizardHooks().showOverlayControls)
        templateWizardHooks().showOverlayControls(CurrentView == ViewPreview);
    // Lets the new tab appear before the caller goes on to slower work. Other input can be handled
    // here too, so CurrentView must already be right.
    QCoreApplication::processEvents();
}

// Reads the HTML from the design control, trying again while it is busy, for up to 30 seconds. An
// empty result can mean an empty page, an error or a timeout, so the caller must not take it as
// proof that the content was cleared.
QString TfrmHTMLEdit::designSource()
{
    // The control answers "busy" while a document operation runs; the user waits for it as for any
    // switch, but never for ever.
    QElapsedTimer waited;
    waited.start();
    QString text;
    HtmlReadStatus status = HtmlReadStatus::Ok;
    while (!edDesign->GetSource(text, &status) && status == HtmlReadStatus::Busy &&
           waited.elapsed() < 30000) {
        // Pumping keeps the window alive during the wait, and the sleep keeps the loop from using
        // a full processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    if (status != HtmlReadStatus::Ok)
        return {};
    return text;
}

bool TfrmHTMLEdit::waitForDesign(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!edDesign->IsReady() && waited.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    // Asks once more instead of reporting the timeout, so a control that becomes ready at the last
    // moment still counts as ready.
    return edDesign->IsReady();
}

void TfrmHTMLEdit::StoreViewContent()
{
    // The choice goes by PreviousView because the callers have already moved CurrentView on. For
    // the preview there is nothing to do: it cannot be edited, so ContentLines is up to date.
    if (PreviousView == ViewDesign) {
        QString text;
        HtmlReadStatus status = HtmlReadStatus::Ok;
        QElapsedTimer waited;
        // Repeats the wait of designSource but keeps the status. A page that was read and is empty
        // clears the content here, while one that could not be read leaves it alone.
        waited.start();
        while (!edDesign->GetSource(text, &status) && status == HtmlReadStatus::Busy &&
               waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        // A control that cannot be read keeps the content it was given rather than an error text.
        if (status == HtmlReadStatus::Ok)
            setContentText(text);
    } else if (PreviousView == ViewCode) {
        setContentText(memoCode->toPlainText());
    }
}

// Stores the view being left, expands the image paths, and builds the page from the result. There
// is no early return when the preview is already current, so a second click rebuilds it;
// openHtmlContent depends on that.
void TfrmHTMLEdit::lblPreviewClick()
{
    PreviousView = CurrentView;
    CurrentView = ViewPreview;
    UpdateViewTabs();
    StoreViewContent();
    TemplateWizardHooks &wizard = templateWizardHooks();
    if (wizard.open())
        setContentText(wizard.showImages(contentText()));
    setContentText(EditorContent::expandImagePath(contentText(), imageBase()));
    const QString text = contentText();
    // The memo gets the same text, so the code side is in step with the preview even if its tab is
    // not opened.
    memoCode->setPlainText(text);

    // UTF-8 remains the choice when the wizard has no selection and detection finds nothing.
    int codePage = 65001;
    QString webName = QStringLiteral("utf-8");
    std::optional<std::pair<int, QString>> chosen;
    // The user's choice in the wizard comes first; the text is examined for a charset only when
    // there is none.
    if (wizard.open() && wizard.selectedEncoding)
        chosen = wizard.selectedEncoding();
    if (chosen) {
        codePage = chosen->first;
        webName = chosen->second;
    } else {
        try {
            if (const auto encoding = DetectCharset(text)) {
                codePage = encoding->CodePage;
                webName = encoding->WebName;
            }
        } catch (const std::exception &error) {
            // Without the server's encodings the page is shown as UTF-8.
            ShowMessage(QString::fromUtf8(error.what()));
        }
    }
    // webName is used for text-only pages alone. HTML goes on unchanged, and only the code page
    // affects how it is loaded.
    QString page = TextOnly ? EditorContent::textOnlyPreviewHtml(text, webName) : text;
    bool ownPage = false;
    // Runs after the text-only wrapping, so the overlay receives the finished page and not the
    // bare text.
    if (wizard.open() && wizard.overlayPage) {
        if (const std::optional<QString> overlay = wizard.overlayPage(page)) {
            // The click-statistics page is the console's own and draws with its scripts; a page the
            // overlay left as it was is the message and runs none.
            ownPage = *overlay != page;
            page = *overlay;
        }
    }
    loadPreview(page, codePage, ownPage);
    applyToolbarForView();
}

void TfrmHTMLEdit::loadPreview(const QString &html, int codePage, bool ownPage)
{
    m_previewHtml = html;
    // Scripts are switched before the load, so the setting is in place when the new page starts
    // and none is left over from the page before.
    m_previewPage->setOwnScripts(ownPage);
    switch (EditorContent::loaderForCodePage(codePage)) {
    case EditorContent::PreviewLoader::Wide:
        LoadHtmlWide(wbPreview, html);
        break;
    case EditorContent::PreviewLoader::Utf8:
        LoadHtmlUtf8(wbPreview, html);
        break;
    case EditorContent::PreviewLoader::Ansi: {
        // The same round-trip test as in encodeContent: the bytes are used only if they turn back
        // into exactly this text.
        const QByteArray ansi = WideToWin1252(html);
        // Text beyond Windows-1252 is shown as it is, not as question marks.
        if (Win1252ToWide(ansi) == html)
            LoadHtmlAnsi(wbPreview, ansi);
        else
            LoadHtmlUtf8(wbPreview, html);
        break;
    }
    }
}

void TfrmHTMLEdit::lblCodeClick()
{
    // Set even when the next line returns. After a click on the tab already showing, PreviousView
    // equals CurrentView, and a later store reads the memo.
    PreviousView = CurrentView;
    if (CurrentView == ViewCode || ViewSwitchBusy)
        return;
    CurrentView = ViewCode;
    UpdateViewTabs();
    StoreViewContent();
    TemplateWizardHooks &wizard = templateWizardHooks();
    if (wizard.open())
        setContentText(wizard.showImages(contentText()));
    // Undoes what the preview and design views expanded: an address ending in "images/12/logo.gif"
    // becomes "{imagepath}logo.gif", so the source does not depend on the server or the creative.
    QString text = EditorContent::collapseImagePath(contentText(), imageBase());
    text = EditorContent::removeUnicodeCharset(text);
    if (wizard.open() && wizard.variableDelimiters) {
        // Tokens inside attributes may come back percent-encoded from the design view; they are
        // decoded before the text reaches the memo and ContentLines.
        const auto [open, close] = wizard.variableDelimiters();
        text = EditorContent::DecodeTokenURLs(text, open, close);
    }
    setContentText(text);
    if (!ContentLines.isEmpty())
        memoCode->setPlainText(text);
    applyToolbarForView();
}

void TfrmHTMLEdit::lblDesignClick()
{
    PreviousView = CurrentView;
    if (CurrentView == ViewDesign)
        return;
    // Refused before CurrentView changes, so the view showing stays as it is.
    if (TextOnly) {
        showMessageForm(phrase("frmstring1", "HTML Preview is not available for text only Content Items"));
        return;
    }
    TfrmPopupQVMessage warning(this);
    warning.MessageKey = QStringLiteral("frmHtmlEdit_DesignPreviewWarning");
    warning.YesNo = true;
    warning.MessageText = TranslateText(QStringLiteral(
        "WARNING: The design-mode editor, does not support all scripting and complex urls. It can "
        "auto-modify "
        "your html/code. When using design mode, please carefully verify scripts, forms, and complex URLS "
        "when finished. Continue to design mode?"));
    // Starts as No, and only an explicit Yes goes on; closing the warning or an error while
    // showing it leaves view and content unchanged.
    int answer = ModalResult::No;
    try {
        answer = warning.ShowModal();
    } catch (const std::exception &error) {
        ShowMessage(QString::fromUtf8(error.what()));
        return;
    }
    if (answer != ModalResult::Yes)
        return;
    CurrentView = ViewDesign;
    UpdateViewTabs();
    // The view left here is the preview or the code view, since the design view returned above, so
    // this store does not wait for the control.
    StoreViewContent();
    // Waits until the control is free; reading its old page back would cost a whole read-back.
    waitForDesign(30000);
    TemplateWizardHooks &wizard = templateWizardHooks();
    if (wizard.open())
        setContentText(wizard.showImages(contentText()));
    // The design control needs real addresses to show images, so the token is expanded here and
    // collapsed again by lblCodeClick.
    const QString text = EditorContent::expandImagePath(contentText(), imageBase());
    setContentText(text);
    edDesign->SetSource(text);
    applyToolbarForView();
    pnlDesign->raise();
}

// Works from CurrentView alone, so it has to run after a switch has set it. The edit buttons are
// hidden in the preview, where their handlers do nothing.
void TfrmHTMLEdit::applyToolbarForView()
{
    const bool preview = CurrentView == ViewPreview;
    const bool design = CurrentView == ViewDesign;
    ui->ToolBar3->setVisible(design);
    for (QWidget *w : {static_cast<QWidget *>(ui->btnSearch), static_cast<QWidget *>(ui->btnInsert),
                       static_cast<QWidget *>(ui->btnCopy), static_cast<QWidget *>(ui->btnPaste),
                       static_cast<QWidget *>(ui->btnUndo), static_cast<QWidget *>(ui->btnRedo)})
        w->setVisible(!preview);
    // btnprintClick handles the design and preview views, so the button is hidden in the code
    // view.
    ui->btnprint->setVisible(CurrentView != ViewCode);
    if (design)
        ui->btnURLload->setVisible(true);
}

void TfrmHTMLEdit::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window,
    // and must not repeat the translation and the start view.
    if (!event->spontaneous())
        FormShow();
}

void TfrmHTMLEdit::FormShow()
{
    TranslateControl(this);
    // Focus on the code wins when both flags are set. They are read at this point, so a caller has
    // to set them before the window is shown.
    if (FocusCodeOnShow) {
        memoCode->setFocus();
    } else if (DesignOnShow) {
        lblDesignClick();
        edDesign->setFocus();
    }
}

bool TfrmHTMLEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The release of any mouse button counts. Returning true keeps the label from handling the
    // event as well.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == lblPreview) {
            lblPreviewClick();
            return true;
        }
        if (watched == lblCode) {
            lblCodeClick();
            return true;
        }
        if (watched == lblDesign) {
            lblDesignClick();
            return true;
        }
    }
    if (watched == memoCode && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The modifiers must be exactly Ctrl, so Ctrl+Shift+F still reaches the memo. Returning
        // true below stops the memo from acting on the shortcut itself.
        if (key->modifiers() == Qt::ControlModifier && (key->key() == Qt::Key_F || key->key() == Qt::Key_R)) {
            TFindReplaceDialog *dialog = key->key() == Qt::Key_F ? FindDialog1() : ReplaceDialog1();
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Loading and saving ----

void TfrmHTMLEdit::loadContentBytes(const QByteArray &bytes)
{
    const EditorContent::DecodedText decoded = EditorContent::decodeContent(bytes);
    // Kept for saving: saveContentToFile writes the content back in the encoding it was loaded
    // from.
    FileEncoding = decoded.encoding;
    setContentText(decoded.text);
    TemplateWizardHooks &wizard = templateWizardHooks();
    if (wizard.open())
        setContentText(wizard.showImages(contentText()));
    const QString text = contentText();
    memoCode->setPlainText(text);
    if (wizard.open() && wizard.selectEncodingByCodePage) {
        // UTF-16LE, for example, selects 1200. Windows-1252 text starts at 0 and takes the code
        // page that the content declares, if detection finds one; otherwise 0 is passed on.
        int codePage = EditorContent::codePageOfEncoding(FileEncoding);
        if (FileEncoding == EncodingAnsi) {
            try {
                if (const auto encoding = DetectCharset(text))
                    codePage = encoding->CodePage;
            } catch (const std::exception &error) {
                ShowMessage(QString::fromUtf8(error.what()));
            }
        }
        wizard.selectEncodingByCodePage(codePage);
    }
    // The code view needs no step here because the memo is already filled. The preview is loaded
    // directly, so image tokens stay unexpanded and no overlay is added until lblPreviewClick
    // runs.
    if (CurrentView == ViewPreview) {
        showInPreview(text);
    } else if (CurrentView == ViewDesign) {
        edDesign->SetSource(text);
    }
}

void TfrmHTMLEdit::showInPreview(const QString &text)
{
    m_previewHtml = text;
    m_previewPage->setOwnScripts(false);
    // The loader follows the encoding of the file and not the charset named in the text. After a
    // load, the last branch is reached for the two UTF-16 encodings.
    if (FileEncoding == EncodingUtf8)
        LoadHtmlUtf8(wbPreview, text);
    else if (FileEncoding == EncodingAnsi)
        LoadHtmlAnsi(wbPreview, WideToWin1252(text));
    else
        LoadHtmlWide(wbPreview, text);
}

void TfrmHTMLEdit::btnLoadClick()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The order matters: the wizard's content type is used as an index into this list, and a
    // number outside it falls back to the first filter.
    const QStringList filters = {QStringLiteral("HTML (*.htm*)"), QStringLiteral("Text (*.txt)"),
                                 QStringLiteral("*.* (*)")};
    dialog.setNameFilters(filters);
    const TemplateWizardHooks &wizard = templateWizardHooks();
    if (wizard.open() && wizard.contentType)
        dialog.selectNameFilter(filters.value(wizard.contentType(), filters.constFirst()));
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    QFile file(fileName);
    // A file that cannot be opened leaves here before any field changes, so the old content and
    // its source stay paired.
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessage(TranslateText(QStringLiteral("The file could not be read: ")) + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    LoadedFromURL = false;
    SourceFileName = fileName;
    LoadedFromFile = true;
    // The closing slash is added so that a relative name can be put straight after the folder.
    SourceFolder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    loadContentBytes(bytes);
}

void TfrmHTMLEdit::btnURLloadClick()
{
    TfrmOpenURL prompt(this);
    // Cancel is the dialog's result, never a caption the user could also produce.
    if (execModal(&prompt) != QDialog::Accepted)
        return;
    const QString typed = prompt.edURL->text();
    if (typed.isEmpty())
        return;
    std::unique_ptr<QBuffer> body;
    const bool received = HttpGet(EditorContent::addressForDownload(typed), body);
    QCoreApplication::processEvents();
    if (!received || !body) {
        // Nothing arrived: the editor keeps its content.
        showMessageForm(TranslateText(QStringLiteral("The page could not be downloaded.")));
        return;
    }
    // Takes its own reference to the data, so the bytes stay valid after the buffer is freed on
    // the next line.
    const QByteArray bytes = body->data();
    body.reset();
    if (templateWizardHooks().open()) {
        LoadedFromURL = true;
        SourceURL = typed;
        LoadedFromFile = false;
        SourceFolder.clear();
    }
    loadContentBytes(bytes);
    QCoreApplication::processEvents();
}

void TfrmHTMLEdit::btnImportKPLClick()
{
    TfrmImportFromKPLList import(this, window());
    execModal(&import);
}

bool TfrmHTMLEdit::saveContentToFile(const QString &fileName)
{
    const EditorContent::EncodedText encoded = EditorContent::encodeContent(contentText(), FileEncoding);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed or short
    // write leaves the old file intact.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded.bytes) != encoded.bytes.size() ||
        !file.commit()) {
        ShowMessage(TranslateText(QStringLiteral("The file could not be written: ")) + file.errorString());
        return false;
    }
    if (encoded.fellBackToUtf8) {
        // Follows what was written, so the next save goes straight to UTF-8 and does not show the
        // message again.
        FileEncoding = encoded.encoding;
        showMessageForm(TranslateText(QStringLiteral(
            "The content holds characters that its code page cannot hold, so it was saved as UTF-8.")));
    }
    return true;
}

// Brings ContentLines up to date before asking for a name, because saveContentToFile writes from
// there. Cancelling the dialog keeps that update and writes nothing.
void TfrmHTMLEdit::ToolButton2Click()
{
    if (CurrentView == ViewDesign) {
        const QString source = designSource();
        // An empty answer may mean that the control could not be read, so the content already held
        // is saved instead of an empty file.
        if (!source.isEmpty())
            setContentText(source);
    } else if (CurrentView == ViewCode) {
        setContentText(memoCode->toPlainText());
    } else {
        StoreViewContent();
    }
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.setNameFilters({QStringLiteral("HTML (*.html)"), QStringLiteral("HTM (*.htm)")});
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveContentToFile(dialog.selectedFiles().constFirst());
}

void TfrmHTMLEdit::btnprintClick()
{
    if (CurrentView == ViewDesign) {
        edDesign->PrintDocument();
        return;
    }
    if (CurrentView != ViewPreview)
        return;
    // Shared so that the empty lambda below can hold a reference after this method returns; the
    // single-shot connection lets go of it once printing has finished.
    auto printer = std::make_shared<QPrinter>();
    QPrintDialog dialog(printer.get(), this);
    if (execModal(&dialog) != QDialog::Accepted)
        return;
    // The printer must outlive the engine's asynchronous print.
    connect(
        wbPreview, &QWebEngineView::printFinished, this, [printer](bool) {}, Qt::SingleShotConnection);
    wbPreview->print(printer.get());
}

// ---- Search ----

TFindReplaceDialog *TfrmHTMLEdit::FindDialog1()
{
    // Created on first use and then kept, so the search text and options are still there the next
    // time it opens.
    if (!m_findDialog) {
        m_findDialog = new TFindReplaceDialog(false, this);
        connect(m_findDialog, &TFindReplaceDialog::find, this, [this] {
            // Both dialogs can be open at once, so SearchCode has to be told whose text and
            // options to use.
            m_searchSource = m_findDialog;
            SearchCode();
        });
    }
    return m_findDialog;
}

TFindReplaceDialog *TfrmHTMLEdit::ReplaceDialog1()
{
    if (!m_replaceDialog) {
        m_replaceDialog = new TFindReplaceDialog(true, this);
        connect(m_replaceDialog, &TFindReplaceDialog::find, this, [this] {
            m_searchSource = m_replaceDialog;
            SearchCode();
        });
        // Needs no note of the source, since ReplaceCode reads the replace dialog directly.
        connect(m_replaceDialog, &TFindReplaceDialog::replace, this, &TfrmHTMLEdit::ReplaceCode);
    }
    return m_replaceDialog;
}

void TfrmHTMLEdit::btnSearchClick()
{
    if (CurrentView == ViewDesign) {
        edDesign->ShowFindDialog();
        return;
    }
    if (CurrentView != ViewCode)
        return;
    TFindReplaceDialog *dialog = FindDialog1();
    // Opens at the mouse pointer when the button is used; the Ctrl+F route in eventFilter leaves
    // the dialog where it was.
    dialog->move(QCursor::pos());
    dialog->show();
    dialog->raise();
}

void TfrmHTMLEdit::SearchCode()
{
    TFindReplaceDialog *dialog = m_searchSource ? m_searchSource.data() : FindDialog1();
    if (dialog->findText().isEmpty()) {
        QApplication::beep();
        ShowMessage(phrase("frmstring2", "Please enter text to search for."));
        return;
    }
    // The search direction is passed as "backwards", hence the negated down option.
    const auto options = CodeSearch::flags(dialog->matchCase(), dialog->wholeWord(), !dialog->down());
    if (!CodeSearch::findNext(memoCode, dialog->findText(), options)) {
        QApplication::beep();
        ShowMessage(phrase("frmstring3", "Search text not found."));
    }
}

void TfrmHTMLEdit::ReplaceCode()
{
    TFindReplaceDialog *dialog = ReplaceDialog1();
    if (dialog->findText().isEmpty()) {
        QApplication::beep();
        ShowMessage(phrase("frmstring2", "Please enter text to search for."));
        return;
    }
    // The result is the number of replacements, so 0 means that the text was not found.
    if (CodeSearch::replace(memoCode, dialog->findText(), dialog->replaceText(), dialog->matchCase(),
                            dialog->wholeWord(), dialog->replaceAll()) == 0) {
        QApplication::beep();
        ShowMessage(phrase("frmstring3", "Search text not found."));
    }
}

// ---- Clipboard, undo, insertion ----

void TfrmHTMLEdit::insertIntoCode(const QString &text)
{
    QTextCursor cursor = memoCode->textCursor();
    // Taken before the insertion, which replaces a selection and moves the cursor to its end. With
    // the cursor at 5, inserting "abc" would leave it at 8; it goes back to 5, in front of the new
    // text.
    const int pos = cursor.selectionStart();
    cursor.insertText(text);
    cursor.setPosition(pos);
    // textCursor returned a copy, so without this the memo's own cursor would not go back.
    memoCode->setTextCursor(cursor);
}

void TfrmHTMLEdit::insertText(const QString &text)
{
    // Goes by the panel that is visible and not by CurrentView; with the preview showing, the text
    // goes to the memo.
    if (pnlDesign->isVisible())
        edDesign->InsertHTML(text);
    else
        insertIntoCode(text);
}

void TfrmHTMLEdit::btnCopyClick()
{
    if (CurrentView == ViewCode) {
        memoCode->copy();
        // Read after the copy so that it holds the new selection. Copying in the design view
        // leaves ClipboardText unchanged.
        ClipboardText = QApplication::clipboard()->text();
    } else if (CurrentView == ViewDesign) {
        edDesign->Copy();
    }
}

void TfrmHTMLEdit::btnPasteClick()
{
    if (CurrentView == ViewCode) {
        // Asks for the plain text form, so formatted clipboard content enters the source without
        // its formatting. The design control below pastes from the clipboard itself.
        ClipboardText = QApplication::clipboard()->text();
        insertIntoCode(ClipboardText);
    } else if (CurrentView == ViewDesign) {
        ClipboardText = QApplication::clipboard()->text();
        edDesign->Paste();
    }
}

void TfrmHTMLEdit::btnUndoClick()
{
    if (CurrentView == ViewCode)
        memoCode->undo();
    else if (CurrentView == ViewDesign)
        edDesign->Undo();
}

void TfrmHTMLEdit::btnRedoClick()
{
    if (CurrentView == ViewCode)
        memoCode->redo();
    else if (CurrentView == ViewDesign)
        edDesign->Redo();
}

void TfrmHTMLEdit::btnInsertClick()
{
    TokenInsertTarget target;
    // Asked at the moment of inserting, not when the picker opens. The callbacks may hold this
    // because the picker is modal and ends with this method.
    target.designShowing = [this] { return pnlDesign->isVisible(); };
    target.insertHtml = [this](const QString &html) { edDesign->InsertHTML(html); };
    target.memoCode = memoCode;
    TfrmInsertIDs picker(target, this);
    execModal(&picker);
}

// Fills the menu from the session lists as they are now; entries added to the session later do not
// appear. Null entries in the lists are skipped.
void TfrmHTMLEdit::buildInsertMenu()
{
    puInsert = new QMenu(this);
    puInsert->setObjectName(QStringLiteral("puInsert"));
    const QVSession &session = Session();
    QMenu *variables = puInsert->addMenu(TranslateText(QStringLiteral("Insert Variable")));
    for (const auto &variable : session.BuilderVariables) {
        if (!variable)
            continue;
        // Copied into the lambda by value, because the action runs long after this loop and its
        // reference have ended.
        const QString parseName = variable->ParseName;
        // Into the design view the parse name goes as text, never as markup.
        connect(variables->addAction(menuCaption(variable->Name)), &QAction::triggered, this,
                [this, parseName] {
                    insertText(pnlDesign->isVisible() ? ContentTokens::parseNameHtml(parseName) : parseName);
                });
    }
    QMenu *actions = puInsert->addMenu(TranslateText(QStringLiteral("Insert Action ID")));
    for (const auto &event : session.CreativeEvents) {
        if (!event)
            continue;
        const QString token = ContentTokens::logEvent(event->ID);
        // The ID is filled in before the name, so a "%1" inside a name is not taken for a
        // placeholder. ID 7 with the name "R&D" is shown as "(7) R&D".
        connect(actions->addAction(QStringLiteral("(%1) %2").arg(event->ID).arg(menuCaption(event->Name))),
                &QAction::triggered, this, [this, token] { insertText(token); });
    }
    QMenu *links = puInsert->addMenu(TranslateText(QStringLiteral("Insert ViewLink")));
    for (const auto &item : session.CreativeTemplates) {
        if (!item)
            continue;
        const QString link = ContentTokens::viewLink(item->ID, item->Name);
        connect(links->addAction(QStringLiteral("(%1) %2").arg(item->ID).arg(menuCaption(item->Name))),
                &QAction::triggered, this, [this, link] { insertText(link); });
    }
    // The generic entry is its own action, not recognised by its caption.
    connect(links->addAction(QStringLiteral("{viewlink}")), &QAction::triggered, this, [this] {
        insertText(QStringLiteral("<a href=\"{viewlink}\"> Click here to view this email</a>"));
    });
    puInsert->addMenu(TranslateText(QStringLiteral("Insert ListID")));
    // Puts this menu in place of the memo's standard one. The position arrives in the memo's
    // coordinates, so it is mapped to the screen for popup.
    memoCode->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memoCode, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { puInsert->popup(memoCode->mapToGlobal(at)); });
}

void TfrmHTMLEdit::memoCodeKeyUp()
{
    TemplateWizardHooks &wizard = templateWizardHooks();
    if (!wizard.open() || !wizard.setCharacterCounter)
        return;
    // Counts UTF-16 units, so an emoji outside the basic plane counts as two. 160 still gives the
    // first colour, 0x008000, and 161 gives 0x0000FF.
    const qsizetype count = memoCode->toPlainText().size();
    wizard.setCharacterCounter(count, EditorContent::counterColour(count));
}

// ---- Formatting bar ----

void TfrmHTMLEdit::cbFontsChange()
{
    edDesign->SetFontName(fontFamilyName(ui->cbFonts->currentText()));
}

void TfrmHTMLEdit::ComboBox1Change()
{
    // The box index is shifted by one: the first entry, index 0, asks for size 1.
    edDesign->SetFontSize(quint8(EditorContent::fontSizeForEntry(ui->ComboBox1->currentIndex())));
}

// Sets the three buttons from what the control reports, not from the click, so a toggle that had
// no effect does not leave a button pressed.
void TfrmHTMLEdit::updateFormattingState()
{
    ui->ToolButton12->setChecked(edDesign->IsBold());
    ui->ToolButton13->setChecked(edDesign->IsItalic());
    ui->ToolButton14->setChecked(edDesign->IsUnderline());
}

void TfrmHTMLEdit::ToolButton12Click()
{
    edDesign->ToggleBold(true);
    // Has to come after the toggle, since it reads the state that results from it; the italic and
    // underline handlers keep the same order.
    updateFormattingState();
}

void TfrmHTMLEdit::ToolButton13Click()
{
    edDesign->ToggleItalic(true);
    updateFormattingState();
}

void TfrmHTMLEdit::ToolButton14Click()
{
    edDesign->ToggleUnderline(true);
    updateFormattingState();
}

void TfrmHTMLEdit::ToolButton11Click()
{
    edDesign->SetAlignment(1);
}

void TfrmHTMLEdit::ToolButton15Click()
{
    edDesign->SetAlignment(2);
}

void TfrmHTMLEdit::ToolButton16Click()
{
    edDesign->SetAlignment(3);
}

void TfrmHTMLEdit::ToolButton17Click()
{
    edDesign->ToggleNumbering();
}

void TfrmHTMLEdit::ToolButton18Click()
{
    edDesign->ToggleBullets();
}

void TfrmHTMLEdit::ToolButton19Click()
{
    edDesign->Outdent();
}

void TfrmHTMLEdit::ToolButton20Click()
{
    edDesign->Indent();
}

void TfrmHTMLEdit::ToolButton21Click()
{
    edDesign->InsertLink();
}

void TfrmHTMLEdit::ToolButton22Click()
{
    edDesign->InsertImage();
}

void TfrmHTMLEdit::ToolButton29Click()
{
    QColorDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ColorDialog1"));
    // The dialog's colour is RGB and the control takes a TColor, so it is converted: pure red
    // becomes 0x0000FF. Cancelling leaves the text colour unchanged.
    if (execModal(&dialog) == QDialog::Accepted)
        edDesign->SetForeColor(TColor(toTColor(dialog.selectedColor())));
}

void TfrmHTMLEdit::ToolButton28Click()
{
    QColorDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ColorDialog1"));
    // Takes the same conversion as the text colour: pure blue becomes 0xFF0000. Without it, red
    // and blue would change places.
    if (execModal(&dialog) == QDialog::Accepted)
        edDesign->SetBackColor(TColor(toTColor(dialog.selectedColor())));
}
