/*
 * Wraps the HTML editor in a dialog and gives callers the steps to fill it, show it and read it
 * back. An opener loads the content before the window is shown, the Done button closes it with Ok,
 * and editorResult then reads the text while the window still exists. The globals frmEditor and
 * frmHTMLEdit point to the newest window: the constructor saves the earlier pair and the
 * destructor puts it back, so editors have to close in reverse order of opening.
 */
#include "content/editors/frmEditor.h"

#include "ui_frmEditor.h"

#include "content/design/ProfDHTMLEdit.h"
#include "content/editors/frmHTMLEdit.h"

#include "content/editors/CodeEdit.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QToolButton>

QPointer<TfrmEditor> frmEditor;

namespace {

// The design view's source options while the window edits: lower-case names, terminated comments,
// quoted values, entities, 8-bit characters kept, indented source.
constexpr quint16 EditorSourceCodeOptions = 0xFF;

} // namespace

TfrmEditor::TfrmEditor(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmEditor>())
{
    ui->setupUi(this);
    Label4 = ui->Label4;
    btnNext1 = ui->btnNext1;
    pnlEditor = ui->pnlEditor;
    imgLogo = ui->imgLogo;
    imgarrow = ui->imgarrow;
    m_htmlEdit = new TfrmHTMLEdit(pnlEditor);
    m_htmlEdit->setObjectName(QStringLiteral("frmHTMLEdit"));
    pnlEditor->layout()->addWidget(m_htmlEdit);
    // The value editor may open a second editor over the first; the first is the open one again after.
    m_previousEditor = frmEditor;
    // Both old pointers are saved before the globals are overwritten. They are QPointers, so an
    // earlier window that has been deleted comes back as null, not as a dangling pointer.
    m_previousHtmlEdit = frmHTMLEdit;
    frmEditor = this;
    frmHTMLEdit = m_htmlEdit;
    Timer1.setSingleShot(true);
    Timer1.setInterval(1);
    connect(&Timer1, &QTimer::timeout, this, &TfrmEditor::Timer1Timer);
    connect(btnNext1, &QPushButton::clicked, this, &TfrmEditor::btnNext1Click);
}

TfrmEditor::~TfrmEditor()
{
    // A window that is no longer the current one leaves the globals alone, as they belong to a
    // later editor.
    if (frmEditor == this) {
        frmEditor = m_previousEditor;
        frmHTMLEdit = m_previousHtmlEdit;
    }
}

void TfrmEditor::setVisible(bool visible)
{
    // Runs FormShow on the change from hidden to visible, before the window appears, so it comes
    // up already translated and skinned.
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmEditor::FormShow()
{
    TranslateControl(this);
    SetSkin();
    // openHtmlContent leaves the preview current and openTextContent the code view, so neither
    // starts the timer, which would replace the design page with InitialHTML.
    if (m_htmlEdit->CurrentView == TfrmHTMLEdit::ViewDesign)
        Timer1.start();
}

void TfrmEditor::SetSkin()
{
    applyWindowSkin(this);
    QFont bold = Label4->font();
    bold.setBold(true);
    Label4->setFont(bold);
}

void TfrmEditor::Timer1Timer()
{
    Timer1.stop();
    // processEvents can deliver a click on the code tab; lblCodeClick returns while this flag is
    // set, so the view does not change halfway.
    m_htmlEdit->ViewSwitchBusy = true;
    QCoreApplication::processEvents();
    m_htmlEdit->edDesign->setSourceCodeOptions(EditorSourceCodeOptions);
    m_htmlEdit->memoCode->setTabChangesFocus(false);
    m_htmlEdit->SetView(TfrmHTMLEdit::ViewDesign);
    m_htmlEdit->ViewSwitchBusy = false;
    // A control still starting its engine would drop the page.
    m_htmlEdit->waitForDesign();
    m_htmlEdit->edDesign->SetSource(InitialHTML);
}

void TfrmEditor::btnNext1Click()
{
    TCodeEdit *memo = m_htmlEdit->memoCode;
    // An emptied code view therefore hands back this skeleton, because editorResult reads the memo
    // after Done.
    if (memo->toPlainText().isEmpty())
        memo->setPlainText(QStringLiteral("<html></html>"));
    if (m_htmlEdit->pnlCode->isVisible() && !memo->toPlainText().isEmpty())
        m_htmlEdit->edDesign->SetSource(memo->toPlainText());
    done(ModalResult::Ok);
}

void openHtmlContent(TfrmEditor &editor, const QString &html, const QString &title)
{
    TfrmHTMLEdit *edit = editor.htmlEdit();
    edit->lblPreviewClick();
    edit->CurrentView = TfrmHTMLEdit::ViewDesign;
    if (!html.isEmpty()) {
        edit->setContentText(html);
        edit->edDesign->SetSource(html);
    }
    editor.Label4->setText(title);
    // lblPreviewClick stores the view it believes it is leaving. With the preview already current
    // it stores nothing, so the HTML just set is kept instead of being read back from the design
    // control.
    edit->CurrentView = TfrmHTMLEdit::ViewPreview;
    edit->lblPreviewClick();
}

void openTextContent(TfrmEditor &editor, const QString &text, const QString &title)
{
    TfrmHTMLEdit *edit = editor.htmlEdit();
    edit->SetView(TfrmHTMLEdit::ViewCode);
    // Must be set before lblPreviewClick, which then shows the text escaped instead of rendering
    // it.
    edit->TextOnly = true;
    edit->btnImportKPL->hide();
    edit->lblPreviewClick();
    edit->lblCodeClick();
    edit->FocusCodeOnShow = true;
    // Comes after the view switches because they write to the memo too. The text reaches
    // ContentLines when the code view is next stored.
    edit->memoCode->setPlainText(text.isEmpty() ? QStringLiteral(" ") : text);
    editor.Label4->setText(title);
}

QString editorResult(TfrmEditor &editor)
{
    TfrmHTMLEdit *edit = editor.htmlEdit();
    // StoreViewContent reads the view named by PreviousView, so this makes it store the one now
    // showing.
    edit->PreviousView = edit->CurrentView;
    edit->StoreViewContent();
    return edit->contentText();
}

std::optional<QString> editHtmlModal(QWidget *owner, const QString &html)
{
    TfrmEditor editor(owner);
    openHtmlContent(editor, html,
                    TranslatePhrase("frmSendMsg2", "frmstring19", QStringLiteral("HTML Editor")));
    // Done is told from a cancel by the window's result alone.
    if (execModal(&editor) != ModalResult::Ok)
        return std::nullopt;
    // The window lives on this stack frame, so its text is read before the return destroys it.
    return editorResult(editor);
}
