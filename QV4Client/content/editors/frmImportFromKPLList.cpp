/*
 * Lets the user browse the configured KPL pages in a web view and takes the page last loaded into
 * the content editor. Each showing refills the location list from the client settings and loads
 * its first address. Every finished load records the page's address and adjusts the Back button,
 * so the import works on what the view reached, not on the list's selection. Importing downloads
 * that address again, decodes it into the editor's content, writes it to a temporary file and
 * refreshes whichever view the editor has open.
 */
#include "content/editors/frmImportFromKPLList.h"

#include "content/ContentHooks.h"
#include "content/design/ProfDHTMLEdit.h"
#include "content/editors/CodeEdit.h"
#include "content/editors/EditorContent.h"
#include "content/editors/frmHTMLEdit.h"

#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/WebHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>

// Builds the controls and connects them; the locations are filled in at showing time. The controls
// have the dialog as parent and are deleted with it, while the editor is only pointed to and must
// outlive any import.
TfrmImportFromKPLList::TfrmImportFromKPLList(TfrmHTMLEdit *editor, QWidget *owner)
    : QDialog(owner), m_editor(editor)
{
    setObjectName(QStringLiteral("frmImportFromKPLList"));
    setWindowTitle(QStringLiteral("Vestrel"));
    setMinimumSize(753, 675);
    auto *layout = new QVBoxLayout(this);
    lblLocation = new QLabel(QStringLiteral("Please select the KPL location:"), this);
    lblLocation->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(lblLocation);
    auto *top = new QHBoxLayout;
    cbLocation = new QComboBox(this);
    cbLocation->setObjectName(QStringLiteral("cbLocation"));
    top->addWidget(cbLocation, 1);
    btnBack = new TXPButton(QStringLiteral("<"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnFwd = new TXPButton(QStringLiteral(">"), this);
    btnFwd->setObjectName(QStringLiteral("btnFwd"));
    top->addWidget(btnBack);
    top->addWidget(btnFwd);
    layout->addLayout(top);
    lblmsg = new QLabel(QStringLiteral("Select Content"), this);
    lblmsg->setObjectName(QStringLiteral("lblmsg"));
    layout->addWidget(lblmsg);
    Web = new QWebEngineView(this);
    Web->setObjectName(QStringLiteral("Web"));
    layout->addWidget(Web, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    XPButton2 = new TXPButton(QStringLiteral("Import"), this);
    XPButton2->setObjectName(QStringLiteral("XPButton2"));
    XPButton1 = new TXPButton(QStringLiteral("Cancel"), this);
    XPButton1->setObjectName(QStringLiteral("XPButton1"));
    buttons->addWidget(XPButton2);
    buttons->addWidget(XPButton1);
    layout->addLayout(buttons);

    connect(cbLocation, &QComboBox::activated, this, &TfrmImportFromKPLList::cbLocationSelect);
    connect(Web, &QWebEngineView::loadFinished, this, &TfrmImportFromKPLList::WebNavigateComplete2);
    connect(btnBack, &QPushButton::clicked, this, &TfrmImportFromKPLList::btnBackClick);
    connect(btnFwd, &QPushButton::clicked, this, &TfrmImportFromKPLList::btnFwdClick);
    connect(XPButton1, &QPushButton::clicked, this, &TfrmImportFromKPLList::XPButton1Click);
    connect(XPButton2, &QPushButton::clicked, this, &TfrmImportFromKPLList::XPButton2Click);
}

QString TfrmImportFromKPLList::previewFileName()
{
    // Without skin information the folder is asked for with an empty install directory.
    const auto &skin = Session().SkinInfo;
    const QString folder =
        GetUserDataFolder(skin ? QString(skin->InstallDirectory) : QString(), QStringLiteral("temp"), true);
    return QDir(folder).filePath(QStringLiteral("twPreivew.htm"));
}

void TfrmImportFromKPLList::setVisible(bool visible)
{
    // Only the change from hidden to shown refills the dialog. Calling this on a visible dialog
    // keeps the page and the navigation count.
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmImportFromKPLList::FormShow()
{
    TranslateControl(this);
    btnBack->setEnabled(false);
    btnFwd->setEnabled(false);
    // Both lists are emptied together because the dialog can be shown again, and a second showing
    // would otherwise append the entries twice.
    LocationURLs.clear();
    cbLocation->clear();
    if (const auto &settings = Session().ClientSettings) {
        for (const auto &entry : settings->QVKPLList) {
            // A null entry is skipped for both lists, which keeps a box index valid as an index
            // into LocationURLs.
            if (!entry)
                continue;
            LocationURLs.append(entry->Value);
            cbLocation->addItem(entry->Name);
        }
    }
    if (!LocationURLs.isEmpty()) {
        cbLocation->setCurrentIndex(0);
        // Starts at -1 so that the first finished load brings the count to 0, the value at which
        // Back is disabled.
        NavigationCount = -1;
        // Loaded explicitly, since setting the index in code does not emit the box's activated
        // signal.
        Web->load(QUrl(LocationURLs.constFirst()));
    }
    applyWindowSkin(this);
    // Done after the skin is applied, so bold is added to the font each label has by then.
    for (QLabel *label : {lblLocation, lblmsg}) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
}

void TfrmImportFromKPLList::cbLocationSelect()
{
    const int index = cbLocation->currentIndex();
    // An empty box has the index -1.
    if (index < 0 || index >= LocationURLs.size())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Web->load(QUrl(LocationURLs.at(index)));
    QApplication::restoreOverrideCursor();
}

// Runs for every finished load, failed ones included, as the result is not looked at. The address
// is read from the view, so followed links and redirects are reflected in PageURL.
void TfrmImportFromKPLList::WebNavigateComplete2(bool)
{
    ++NavigationCount;
    btnBack->setEnabled(NavigationCount != 0);
    btnFwd->setEnabled(false);
    PageURL = Web->url().toString();
}

void TfrmImportFromKPLList::btnBackClick()
{
    Web->back();
    // Takes off two because the finished load adds one again, a net step of one back. With the
    // count at 1, it drops to -1 here and returns to 0 when the page arrives, which disables Back.
    NavigationCount -= 2;
}

void TfrmImportFromKPLList::btnFwdClick()
{
    Web->forward();
}

void TfrmImportFromKPLList::XPButton1Click()
{
    reject();
}

void TfrmImportFromKPLList::XPButton2Click()
{
    // A failed import leaves the dialog open, so another page can be chosen.
    if (ImportTemplate())
        accept();
}

bool TfrmImportFromKPLList::ImportTemplate()
{
    std::unique_ptr<QBuffer> body;
    // An empty address, before any page has loaded, ends here without a request.
    if (PageURL.isEmpty() || !HttpGet(PageURL, body) || !body) {
        // A failed download leaves the editor's content as it was.
        showMessageForm(TranslateText(QStringLiteral("The page could not be downloaded.")));
        return false;
    }
    // The byte array keeps its own share of the data, so the buffer can be released straight away.
    const QByteArray bytes = body->data();
    body.reset();
    const QString file = previewFileName();
    EditorContent::DecodedText decoded = EditorContent::decodeContent(bytes);
    m_editor->memoCode->setPlainText(decoded.text);
    m_editor->setContentText(decoded.text);
    m_editor->FileEncoding = decoded.encoding;
    TemplateWizardHooks &wizard = templateWizardHooks();
    // Only with the wizard open is the page marked as coming from an address and its image
    // references passed through the wizard. This precedes the encoding, so the file gets the
    // changed text.
    if (wizard.open()) {
        m_editor->LoadedFromURL = true;
        m_editor->SourceURL = PageURL;
        m_editor->setContentText(wizard.showImages(m_editor->contentText()));
    }
    const EditorContent::EncodedText encoded =
        EditorContent::encodeContent(m_editor->contentText(), m_editor->FileEncoding);
    // Encoding can settle on another encoding than the one asked for, so the editor takes over the
    // one the bytes really have.
    m_editor->FileEncoding = encoded.encoding;
    // The target is replaced only by a successful commit; a failed write leaves an earlier file
    // intact. The editor's content has already been exchanged by then.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(encoded.bytes) != encoded.bytes.size() ||
        !out.commit()) {
        showMessageForm(TranslateText(QStringLiteral("The file could not be written: ")) + out.errorString());
        return false;
    }
    QCoreApplication::processEvents();
    switch (m_editor->CurrentView) {
    case TfrmHTMLEdit::ViewPreview:
        // Shown as set content like every preview page: a page loaded from the file would have the
        // file's origin and could read the files beside it.
        m_editor->showInPreview(EditorContent::decodeContent(encoded.bytes).text);
        break;
    case TfrmHTMLEdit::ViewCode:
        // Decoded from the written bytes, so the view shows the text as the file holds it.
        m_editor->memoCode->setPlainText(EditorContent::decodeContent(encoded.bytes).text);
        break;
    default:
        // The design view reads the file itself, which therefore has to be committed before this
        // point.
        m_editor->edDesign->LoadFromFile(file);
        break;
    }
    return true;
}
