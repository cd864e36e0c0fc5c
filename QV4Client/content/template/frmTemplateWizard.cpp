/*
 * Runs the wizard's four steps over the template state held by the creative window. NextStep acts
 * on the current Step: it checks the input, stores results and calls GoToStep, which shows the
 * variable or action page or, when that page finds nothing to map, calls NextStep in turn. Step 2
 * has no page; the image upload runs between steps 1 and 3 within one NextStep call. The step
 * pages reach the same state through the pointers of stepContext. The content editor sits on the
 * first page and reaches the wizard through global hooks, which the constructor installs and the
 * destructor clears.
 */
#include "content/template/frmTemplateWizard.h"

#include "content/ContentHooks.h"
#include "content/editors/CodeEdit.h"
#include "content/editors/EditorContent.h"
#include "content/editors/frmHTMLEdit.h"
#include "content/frmNewCreative.h"
#include "content/template/ClickOverlay.h"
#include "content/template/frmTemplateStep1.h"
#include "content/template/frmTemplateStep3.h"
#include "content/template/frmTemplateStep4.h"

#include "foundation/WindowHelpers.h"

#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/WebHelpers.h"
#include "server/WsCreativeBuilder.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmTemplateWizard.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextCursor>

using namespace QVWebServices;

// Set by the constructor; as a QPointer it turns null by itself when the wizard is destroyed.
QPointer<TfrmTemplateWizard> frmTemplateWizard;

namespace {

// The panels' colours, given by the console as BGR values.
const QColor stepDone(0xC0, 0xC0, 0xC0);
const QColor stepActive(0xC4, 0xCB, 0xD7);
const QColor stepIdle(0xF0, 0xF0, 0xF0);
const QColor marker(0xFF, 0xC0, 0x00);
// How far the marker travels per step: from the first panel's x, the moves to steps 2, 3 and 4 add
// 97, 194 and 291 in total.
constexpr int stepDistance = 97;

// The text goes through fromLatin1, so a literal passed here must stay within Latin-1.
QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmTemplateWizard", key, QString::fromLatin1(text));
}

void paint(QFrame *panel, const QColor &colour)
{
    // Without auto-fill a plain frame does not paint its Window colour and the palette change
    // below would not show.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
}

void startProgress()
{
    if (const auto &hook = sessionHooks().startProgress)
        hook();
}

// With a hook set, closing the busy window is left to the hook; without one the window is
// destroyed here.
void stopProgress()
{
    if (const auto &hook = sessionHooks().stopProgress)
        hook();
    else if (frmProgress)
        frmProgress.reset();
}

// Looks at the application's override cursor alone; a wait cursor set on a single widget does not
// count.
bool hourglassShowing()
{
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// The busy window steps aside while the user answers a question.
class ProgressAside
{
public:
    // Constructor and destructor both look at frmProgress afresh, so a window destroyed during the
    // question is not touched, and without a busy window the object does nothing.
    ProgressAside()
    {
        if (frmProgress)
            frmProgress->Hide();
    }
    ~ProgressAside()
    {
        if (frmProgress)
            frmProgress->Show();
    }
    // A copy's destructor would bring the busy window back while the question is still open.
    ProgressAside(const ProgressAside &) = delete;
    ProgressAside &operator=(const ProgressAside &) = delete;
};

} // namespace

// Without a creative given, the wizard works on the creative window in frmNewCreative. That may be
// null too, in which case NextStep returns without doing anything. The first page must exist
// before embedEditor, which puts the editor into that page's panel.
TfrmTemplateWizard::TfrmTemplateWizard(QWidget *owner, TfrmNewCreative *creative)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmTemplateWizard>()),
      m_creative(creative ? creative : frmNewCreative.data())
{
    ui->setupUi(this);
    frmTemplateWizard = this;
    m_step1 = new TfrmTemplateStep1(ui->pnlActiveStep);
    embed(m_step1);
    m_step1->show();

    paint(ui->pnlStep1, stepDone);
    for (QFrame *panel : {ui->pnlStep2, ui->pnlStep3, ui->pnlStep4})
        paint(panel, stepIdle);
    paint(ui->pnlSelect, marker);
    // The x of the first panel is the marker's starting point; paintSteps moves it on from
    // wherever it stands.
    ui->pnlSelect->setGeometry(ui->pnlStep1->x(), 0, 98, 10);
    ui->pnlSelect->raise();
    ui->btnPrevStep->setEnabled(false);
    ui->cbOverlay->hide();
    ui->btnOverlaySettings->hide();

    // The encodings are the server's; without a session there are none to offer.
    if (Session().CreativeBuilderService && Session().AvailableEncodings.isEmpty())
        guarded([] {
            // The list is kept in the session, so a later wizard finds it filled and makes no
            // call; an empty answer is asked for again.
            Session().AvailableEncodings =
                Session().CreativeBuilderService->GetAvailableEncodings(Session().SessionToken());
        });
    m_step1->setEncodings(Session().AvailableEncodings);

    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmTemplateWizard::btnNext1Click);
    connect(ui->btnPrevStep, &QPushButton::clicked, this, &TfrmTemplateWizard::btnPrevStepClick);
    connect(ui->btnOverlaySettings, &QPushButton::clicked, this,
            &TfrmTemplateWizard::btnOverlaySettingsClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The hooks are in place before embedEditor creates the editor and switches its view.
    installEditorHooks();
    embedEditor();
}

// The hooks are global and outlive the wizard, so they are emptied first. The global editor
// pointer is cleared when it names this wizard's editor; one belonging to a content editor window
// stays.
TfrmTemplateWizard::~TfrmTemplateWizard()
{
    templateWizardHooks() = {};
    releaseStepPages();
    if (frmHTMLEdit && frmHTMLEdit == m_htmlEdit)
        frmHTMLEdit = nullptr;
}

TfrmHTMLEdit *TfrmTemplateWizard::htmlEdit() const
{
    return m_htmlEdit;
}

// Creates the editor and fills m_editor with the functions through which the rest of the wizard
// reaches it. The steps go through m_editor and test a function before calling it, so setEditor
// can put in another set, even a partly empty one.
void TfrmTemplateWizard::embedEditor()
{
    m_htmlEdit = new TfrmHTMLEdit(m_step1->pnlEditor());
    m_htmlEdit->setObjectName(QStringLiteral("frmHTMLEdit"));
    m_step1->pnlEditor()->layout()->addWidget(m_htmlEdit);
    // The one content editor while the wizard is up, unless a content editor window has it already.
    if (!frmHTMLEdit)
        frmHTMLEdit = m_htmlEdit;

    // The functions hold guarded pointers, not the wizard: once the editor or page is gone they
    // return an empty or unchanged value instead of reaching a dead widget.
    QPointer<TfrmHTMLEdit> edit = m_htmlEdit;
    QPointer<TfrmTemplateStep1> step1 = m_step1;
    m_editor.storeViewContent = [edit] {
        if (!edit)
            return QString();
        edit->PreviousView = edit->CurrentView;
        edit->StoreViewContent();
        return edit->contentText();
    };
    m_editor.designShowing = [edit] { return edit && edit->CurrentView == TfrmHTMLEdit::ViewDesign; };
    m_editor.previewShowing = [edit] { return edit && edit->CurrentView == TfrmHTMLEdit::ViewPreview; };
    m_editor.setCodeText = [edit](const QString &text) {
        if (edit)
            edit->memoCode->setPlainText(text);
    };
    // The delimiters are read from the page at the time of the call, so a change the user makes
    // there counts at once.
    m_editor.decodeTokenURLs = [step1](const QString &text) {
        if (!step1)
            return text;
        return EditorContent::DecodeTokenURLs(text, step1->edStart()->text(), step1->edEnd()->text());
    };
    m_editor.selectCodeCharacter = [edit](int position) {
        if (!edit)
            return;
        QTextCursor cursor = edit->memoCode->textCursor();
        // characterCount includes the closing paragraph separator, so the last valid caret
        // position is one less. For "abc" it is 4 and end is 3: position 1 selects "b", while
        // position 10 is clamped to 3 at both ends and selects nothing. An empty document gives
        // end 0.
        const int end = edit->memoCode->document()->characterCount() - 1;
        cursor.setPosition(std::clamp(position, 0, std::max(end, 0)));
        cursor.setPosition(std::clamp(position + 1, 0, std::max(end, 0)), QTextCursor::KeepAnchor);
        edit->memoCode->setTextCursor(cursor);
        edit->memoCode->setFocus();
    };
    m_editor.source = [edit] {
        ImagePathContext context;
        if (edit) {
            context.loadedFromURL = edit->LoadedFromURL;
            context.sourceURL = edit->SourceURL;
            context.loadedFromFile = edit->LoadedFromFile;
            context.sourceFileName = edit->SourceFileName;
            context.sourceFolder = edit->SourceFolder;
        }
        return context;
    };
    // A new template is written in the code view.
    m_htmlEdit->lblCodeClick();
}

TfrmTemplateStep3 *TfrmTemplateWizard::variablePage() const
{
    return m_step3;
}

TfrmTemplateStep4 *TfrmTemplateWizard::actionPage() const
{
    return m_step4;
}

// Each hook captures a guarded pointer to the wizard and tests it, since the global table can be
// called from editors that know nothing of the wizard's lifetime. When the wizard is gone a hook
// gives back a neutral value or does nothing.
void TfrmTemplateWizard::installEditorHooks()
{
    TemplateWizardHooks &hooks = templateWizardHooks();
    QPointer<TfrmTemplateWizard> self(this);
    hooks.showImages = [self](const QString &html) {
        if (!self || !self->m_creative)
            return html;
        // This is more than a conversion: it replaces the creative window's TemplateHTML,
        // ProcessedHTML and TemplateImages. NextStep sets them again from the editor when the
        // first step is completed.
        self->processImagePaths(html, false);
        return self->m_creative->TemplateHTML;
    };
    hooks.selectEncodingByCodePage = [self](int codePage) {
        if (self && self->m_step1)
            self->m_step1->SelectEncodingByCodePage(codePage);
    };
    hooks.showOverlayControls = [self](bool previewShowing) {
        if (!self)
            return;
        // A template still being created gets no overlay controls, even in the preview.
        const bool show = previewShowing && self->EditingTemplate;
        self->ui->cbOverlay->setVisible(show);
        self->ui->btnOverlaySettings->setVisible(show);
    };
    hooks.variableDelimiters = [self]() -> std::pair<QString, QString> {
        if (!self || !self->m_step1)
            return {};
        return {self->m_step1->edStart()->text(), self->m_step1->edEnd()->text()};
    };
    hooks.setCharacterCounter = [self](qsizetype characters, quint32 colour) {
        if (!self || !self->m_step1)
            return;
        QLabel *counter = self->m_step1->lblCharCount();
        counter->setText(QString::number(characters));
        // The colour comes as blue, green, red from the high byte down.
        const QColor rgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
        // Example: 0x0000FF has 255 in its low byte, which is red, and becomes #ff0000; 0xFF0000
        // becomes #0000ff.
        counter->setStyleSheet(QStringLiteral("color: %1").arg(rgb.name()));
    };
    // A combo box without a selection reports -1, which is raised to 0, the first type.
    hooks.contentType = [self]() {
        return self && self->m_step1 ? qMax(0, self->m_step1->cbType()->currentIndex()) : 0;
    };
    // Returns nothing while the overlay box is unchecked. Otherwise the click report is run anew
    // on each call, with the deployments and period set at that moment.
    hooks.overlayPage = [self](const QString &html) -> std::optional<QString> {
        if (!self || !self->ui->cbOverlay->isChecked())
            return std::nullopt;
        // Must stay in scope until the overlay is built, because the report is passed on as a raw
        // pointer.
        const ClickReport clicks = RunClickReport(self->OverlayDeploymentIDs, self->OverlayDateRange);
        return BuildClickOverlay(clicks.report.get(), clicks.EventIDs, html, clicks.EventNames,
                                 self->m_step1 ? self->m_step1->edName()->text() : QString(),
                                 Session().WebServiceBasePath);
    };
}

// The pages share one layout, in which hidden widgets take no room; GoToStep therefore hides the
// page showing before it shows the next.
void TfrmTemplateWizard::embed(QWidget *page)
{
    page->setParent(ui->pnlActiveStep);
    page->move(0, 0);
    ui->pnlActiveStep->layout()->addWidget(page);
}

// Joins the editor's account of where the HTML came from with the wizard's own choices. An
// m_editor without a source function gives a default context, to which the same choices are added.
ImagePathContext TfrmTemplateWizard::imageContext() const
{
    ImagePathContext context = m_editor.source ? m_editor.source() : ImagePathContext();
    context.designOrPreviewShowing = (m_editor.designShowing && m_editor.designShowing()) ||
                                     (m_editor.previewShowing && m_editor.previewShowing());
    context.uploadImages = m_step1 && m_step1->cbUploadImages()->isChecked();
    context.imageBase = creativeImageBase();
    return context;
}

// Both HTML fields start out equal; the pages' later work goes into ProcessedHTML. The text may be
// the creative's own TemplateHTML, as in NextStep, so the result has to be complete before the
// fields are overwritten.
void TfrmTemplateWizard::processImagePaths(const QString &text, bool useTokens)
{
    if (!m_creative)
        return;
    ProcessedImagePaths result = ProcessImagePaths(text, useTokens, imageContext(), Session().CreativeFiles);
    m_creative->TemplateHTML = result.html;
    m_creative->ProcessedHTML = result.html;
    m_creative->TemplateImages = std::move(result.images);
}

// Needs a creative: m_creative is dereferenced without a test, which NextStep has made before it
// calls GoToStep. The context points into the creative window and this wizard rather than copying,
// so pages see later changes and must not use it after either is gone.
TemplateStepContext TfrmTemplateWizard::stepContext()
{
    TemplateStepContext context;
    context.TemplateHTML = &m_creative->TemplateHTML;
    context.ProcessedHTML = &m_creative->ProcessedHTML;
    context.TemplateVariables = &m_creative->TemplateVariables;
    context.TemplateEvents = &m_creative->TemplateEvents;
    context.VarOpen = &VarOpen;
    context.VarClose = &VarClose;
    context.VarOpenW = &VarOpenW;
    context.VarCloseW = &VarCloseW;
    context.ContentType = &ContentType;
    QPointer<TfrmTemplateStep1> step1 = m_step1;
    context.variableBegin = [step1] { return step1 ? step1->edStart()->text() : QString(); };
    context.variableEnd = [step1] { return step1 ? step1->edEnd()->text() : QString(); };
    QPointer<TfrmTemplateWizard> self(this);
    // A page that outlives the wizard reads step 0, which is none of the wizard's steps.
    context.step = [self] { return self ? self->Step : 0; };
    context.nextStep = [self] {
        if (self)
            self->NextStep();
    };
    return context;
}

// Takes 2 to 4; a lower value would index before the array. For 3, panels[1] (step 2) turns done
// and panels[2] (step 3) active. The marker moves relative to where it stands, so the steps have
// to be painted in order and once each.
void TfrmTemplateWizard::paintSteps(int active)
{
    QFrame *panels[] = {ui->pnlStep1, ui->pnlStep2, ui->pnlStep3, ui->pnlStep4};
    paint(panels[active - 2], stepDone);
    paint(panels[active - 1], stepActive);
    ui->pnlSelect->move(ui->pnlSelect->x() + stepDistance, 0);
    ui->pnlSelect->raise();
}

void TfrmTemplateWizard::btnNext1Click()
{
    guarded([this] { NextStep(); });
}

// Handles steps 1, 3 and 4; at step 2 it does nothing, since the upload belongs to the call that
// started at step 1. GoToStep may call it again from inside, so a single click can pass several
// steps. Failures leave it as exceptions.
void TfrmTemplateWizard::NextStep()
{
    // The wait-cursor test turns away a further click during a running operation, and applies to
    // the calls from GoToStep as well.
    if (hourglassShowing() || !m_creative || !m_step1)
        return;
    QVSession &session = Session();
    if (Step == 1) {
        const QString name = m_step1->edName()->text();
        const auto refuse = [this](const QString &message) {
            showMessageForm(message);
            m_step1->edName()->setFocus();
        };
        if (name.isEmpty())
            return refuse(phrase("QVMessage2", "Please enter a name for this template."));
        // A template being edited is itself in the list and would clash with its own name. The
        // comparison ignores case, so "news" is refused beside "News"; the list's "none" entry is
        // not a template and is passed over.
        if (!EditingTemplate) {
            const QListWidget *temps = m_creative->lvtemps();
            for (int i = 0; i < temps->count(); ++i) {
                if (!TfrmNewCreative::isNoneEntry(temps, i) &&
                    temps->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
                    return refuse(phrase("QVMessage2", "A template with the same name already exists. "
                                                       "Please choose a different name."));
            }
        }
        // Empty names were refused above, so this catches names of one character.
        if (name.size() < 2)
            return refuse(phrase("QVMessage3", "Please enter a name for this template. "
                                               "(Note: minimum of 2 characters)"));

        QString content = m_editor.storeViewContent ? m_editor.storeViewContent() : QString();
        const bool designShowing = m_editor.designShowing && m_editor.designShowing();
        const bool previewShowing = m_editor.previewShowing && m_editor.previewShowing();
        // In the design and preview views the content can hold the full image base. It is turned
        // back into the {imagepath} token so that the template does not store that address, and
        // the code view gets the same text. Content from the code view is left as written.
        if ((designShowing || previewShowing) && session.CurrentCreative) {
            content.replace(creativeImageBase(), QStringLiteral("{imagepath}"), Qt::CaseInsensitive);
            content.remove(QStringLiteral("charset=unicode"), Qt::CaseInsensitive);
            if (m_editor.setCodeText)
                m_editor.setCodeText(content);
        }
        if (m_editor.decodeTokenURLs)
            content = m_editor.decodeTokenURLs(content);
        // From here on the content is never empty: the syntax check, the creative and the save get
        // at least one space.
        if (content.isEmpty())
            content = QStringLiteral(" ");
        m_creative->TemplateHTML = content;
        m_creative->ProcessedHTML = content;

        if (!session.CreativeBuilderService)
            CreateCreativeBuilderService();
        // Checked before the creative's images, the wizard's delimiters or Step change, so a
        // syntax error leaves the user on the first page. A null result means no error.
        const auto error = session.CreativeBuilderService->CheckTemplateSyntaxB(
            session.SessionToken(), session.CurrentCreativeID, m_step1->edStart()->text(),
            m_step1->edEnd()->text(), creativeContentBytes(content, QString()));
        if (error) {
            showMessageForm(phrase("QVMessage4", "Template Syntax Error:") + error->Message);
            // Example: Offset 10 with LineNumber 2 selects the character at position 16. In the
            // design view the caret is left alone.
            if (!designShowing && m_editor.selectCodeCharacter)
                m_editor.selectCodeCharacter(error->Offset + 3 * error->LineNumber);
            return;
        }

        startProgress();
        TemplateName = name;
        ContentType = m_step1->cbType()->currentIndex();
        // Comes before processImagePaths, which matches the template's images against the
        // session's CreativeFiles.
        WsGetCreativeFiles(session.CurrentCreativeID);
        processImagePaths(m_creative->TemplateHTML, true);
        VarOpen = m_step1->edStart()->text();
        VarClose = m_step1->edEnd()->text();
        // Sets up the busy window that the upload's progress steps write to, so it has to come
        // before UploadImages.
        GoToStep(2);
        try {
            UploadImages();
        } catch (...) {
            // The failure is reported by the caller; the wizard stays usable at its first step.
            frmProgress.reset();
            // The busy window was destroyed separately just above because stopProgress leaves it
            // alone when a hook is set. Step goes back to 1 so that the next click checks and
            // uploads again.
            stopProgress();
            Step = 1;
            throw;
        }
        // Cancelling the upload is no failure: the wizard stays on its first page without a
        // further message.
        if (UploadAborted) {
            Step = 1;
            return;
        }
        // Set before GoToStep(3), because the pages read them through pointers as soon as they
        // search the content.
        VarOpenW = m_step1->edStart()->text();
        VarCloseW = m_step1->edEnd()->text();
        GoToStep(3);
        stopProgress();
    } else if (Step == 3) {
        // Reached by a click on the variable page or straight from GoToStep when there are no
        // variables. The variable mappings are applied before the action page is built and looks
        // for links.
        startProgress();
        if (m_step3)
            m_step3->ApplyVariableMappings();
        ui->btnNext1->setText(phrase("frmstring4", "Finish"));
        GoToStep(4);
        stopProgress();
    } else if (Step == 4) {
        // The dialog is out of sight while it saves; the unmapped-link return and the catch below
        // bring it back.
        hide();
        startProgress();
        try {
            if (m_step4) {
                // Asked before the server is changed, so a link left unmapped can be corrected
                // without anything half saved.
                if (const std::optional<QString> link = m_step4->UnmappedManualLink()) {
                    stopProgress();
                    showMessageForm(phrase("QVMessage6", "Please select a valid mapping for: ") + *link);
                    show();
                    return;
                }
            }
            // The order matters: this writes the action tokens into ProcessedHTML, which
            // SaveTemplate sends. The pages are released last, so after a failure they still hold
            // the user's mappings and Finish can be tried again.
            if (m_step4)
                m_step4->ApplyActionMappings();
            if (m_step3)
                m_step3->CreateVariablesOnServer();
            SaveTemplate();
            m_creative->RefreshCreativeLists();
            releaseStepPages();
        } catch (...) {
            stopProgress();
            show();
            throw;
        }
        // On success the wizard closes with the result OK. When this call came from GoToStep,
        // control still returns there afterwards.
        stopProgress();
        accept();
    }
}

// The pages are deleted later rather than at once, because the call may come from a page's own
// handler through the context's nextStep. The pointers are nulled right away, otherwise GoToStep
// would reuse a page about to die. A second call finds null and does nothing.
void TfrmTemplateWizard::releaseStepPages()
{
    if (m_step3) {
        m_step3->FreeRows();
        m_step3->close();
        m_step3->deleteLater();
        m_step3 = nullptr;
    }
    if (m_step4) {
        m_step4->close();
        m_step4->deleteLater();
        m_step4 = nullptr;
    }
}

// Accepts 2, 3 and 4; other values are ignored, and the way back to step 1 is btnPrevStepClick.
// Step is set before the pages search, because the NextStep called when nothing is found decides
// by it.
void TfrmTemplateWizard::GoToStep(int step)
{
    if (step == 2) {
        Step = 2;
        paintSteps(2);
        ui->btnPrevStep->setEnabled(true);
        ui->cbOverlay->hide();
        ui->btnOverlaySettings->hide();
        if (!frmProgress)
            frmProgress = std::make_unique<TfrmProgress>(this);
        frmProgress->lblStatus.SetCaption(phrase("statusmsg1", "Uploading Creative"));
        frmProgress->pbar.SetMax(6);
        frmProgress->pbar.SetPosition(0);
    } else if (step == 3) {
        Step = 3;
        paintSteps(3);
        // The upload is over, so its window goes before the variable page appears or the wizard
        // moves on.
        frmProgress.reset();
        if (!m_step3) {
            m_step3 = new TfrmTemplateStep3(ui->pnlActiveStep);
            m_step3->hide();
            m_step3->setContext(stepContext());
        }
        // The page is created hidden and shown when it has variables to map. Otherwise the first
        // page stays in view while NextStep carries on with step 3's work.
        if (m_step3->FindVariables()) {
            m_step1->hide();
            embed(m_step3);
            m_step3->show();
        } else {
            NextStep();
        }
    } else if (step == 4) {
        Step = 4;
        if (m_step3 && m_step3->isVisible())
            m_step3->hide();
        if (!m_step4) {
            m_step4 = new TfrmTemplateStep4(ui->pnlActiveStep);
            m_step4->hide();
            m_step4->setContext(stepContext());
        }
        if (m_step4->FindLinks()) {
            m_step1->hide();
            embed(m_step4);
            m_step4->show();
        } else {
            NextStep();
        }
        // After the NextStep above the template may already be saved, the dialog accepted and both
        // page pointers null, so nothing from here on may use the pages.
        paintSteps(4);
    }
}

// Reads the name, type, delimiters and encoding from the first page, which is hidden by now but
// must still exist. It sends ProcessedHTML, so the pages' mappings have to be applied first.
void TfrmTemplateWizard::SaveTemplate()
{
    const QString name = m_step1->edName()->text();
    // A template named "News" gets the file name "News.template".
    const QString fileName = name + QStringLiteral(".template");
    const bool text = m_step1->cbType()->currentIndex() == 1;
    const bool shared = m_step1->cbShareTemp()->isChecked();
    const QString open = m_step1->edStart()->text();
    const QString close = m_step1->edEnd()->text();
    const QString encoding = m_step1->SelectedEncodingName();
    const QVSession &session = Session();
    // Editing updates the template in the session's NewTemplateID; a new one is created without an
    // ID and takes SkipUnsubText along.
    if (EditingTemplate)
        WsUpdateTemplateB(session.CurrentCreativeID, session.NewTemplateID, name, fileName, text, shared,
                          open, close, m_creative->ProcessedHTML, encoding, false);
    else
        WsCreateTemplateB(session.CurrentCreativeID, name, fileName, text, shared, open, close,
                          m_creative->ProcessedHTML, encoding, false, m_creative->SkipUnsubText);
}

// Does nothing when the user has not asked for uploads. The upload itself is done by
// UploadTemplateImages, which calls back through the steps filled here for progress, questions,
// downloads and storing files.
void TfrmTemplateWizard::UploadImages()
{
    if (!m_step1 || !m_step1->cbUploadImages()->isChecked() || !m_creative)
        return;
    UploadAborted = false;
    // Taken once, so the file dialog and the folder below work from the same source.
    const ImagePathContext source = imageContext();

    ImageUploadSteps steps;
    steps.progress = [](const QString &text, int position, int maximum) {
        if (!frmProgress)
            return;
        // An empty text keeps the caption showing and moves just the bar.
        if (!text.isEmpty())
            frmProgress->lblStatus.SetCaption(text);
        frmProgress->pbar.SetMax(maximum);
        frmProgress->pbar.SetPosition(position);
    };
    steps.askLocate = [](const TImg &image) {
        ProgressAside aside;
        const QString text =
            phrase("QVMessage7", "The Image File:") + QLatin1Char(' ') + image.UploadName + QLatin1Char(' ') +
            phrase("QVMessage8", "was not found at the path specified in the template. Click "
                                 "\"Ok\" to manually locate the file, or \"Cancel\" to stop "
                                 "processing the template.");
        return MessageDlg(text, MsgDlgType::Information, MsgDlgButtons{MsgDlgBtn::OK, MsgDlgBtn::Cancel}) ==
               ModalResult::Ok;
    };
    // Returns the chosen path, or an empty string when the user cancels or the choice is not an
    // existing file.
    steps.locateFile = [this, source](const TImg &image) {
        ProgressAside aside;
        QFileDialog OpenDialog1(this);
        OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1.setOption(QFileDialog::DontUseNativeDialog);
        OpenDialog1.setFileMode(QFileDialog::ExistingFile);
        OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
        if (!source.sourceFileName.isEmpty())
            OpenDialog1.setDirectory(QFileInfo(source.sourceFileName).absolutePath());
        // For logo.gif the filter reads "logo.gif (logo.gif)", so the dialog lists files of that
        // name, starting in the template's own folder when it came from a file.
        OpenDialog1.setNameFilter(image.UploadName + QStringLiteral(" (") + image.UploadName +
                                  QLatin1Char(')'));
        OpenDialog1.selectFile(image.UploadName);
        if (execModal(&OpenDialog1) != QDialog::Accepted)
            return QString();
        const QStringList files = OpenDialog1.selectedFiles();
        return files.isEmpty() || !QFileInfo(files.first()).isFile() ? QString() : files.first();
    };
    steps.notLocated = [] {
        ProgressAside aside;
        showMessageForm(phrase(
            "QVMessage9", "Since you were not able to locate the needed image file, your template will most "
                          "likely have a broken image. You may correct this by either removing reference to "
                          "the file you do not have, or editing this template later when you have the "
                          "needed file."));
    };
    // Fails when the request fails or brings no stream; body is then left as it was.
    steps.fetch = [](const QString &url, QByteArray &body) {
        std::unique_ptr<QBuffer> stream;
        if (!HttpGet(url, stream) || !stream)
            return false;
        body = stream->data();
        return true;
    };
    steps.addFile = [](const QString &path) { WsAddCreativeFile(path); };

    const QString folder = templateUploadFolder();
    // Left empty for content that did not come from a file, which has no folder to look for images
    // in.
    const QString templateFolder = source.loadedFromFile ? source.sourceFolder : QString();
    if (!UploadTemplateImages(m_creative->TemplateImages, folder, templateFolder,
                              phrase("frmstring7", "not found"), steps)) {
        UploadAborted = true;
        frmProgress.reset();
    }
}

// Leads from step 3 or 4 straight to the first page. The mappings made on the later pages are
// dropped with them; the editor and its content stay.
void TfrmTemplateWizard::btnPrevStepClick()
{
    if (Step < 3)
        return;
    // Back to the first page: what the later steps found is looked for again on the next visit.
    if (m_step3)
        m_step3->hide();
    if (m_step4)
        m_step4->hide();
    releaseStepPages();
    m_step1->show();
    Step = 1;
    paint(ui->pnlStep1, stepDone);
    for (QFrame *panel : {ui->pnlStep2, ui->pnlStep3, ui->pnlStep4})
        paint(panel, stepIdle);
    // An absolute move, which undoes the relative ones paintSteps has made.
    ui->pnlSelect->move(ui->pnlStep1->x(), 0);
    // Undoes the "Finish" caption set on leaving step 3.
    ui->btnNext1->setText(phrase("frmstring3", "&Next Step"));
    ui->btnPrevStep->setEnabled(false);
}

void TfrmTemplateWizard::btnOverlaySettingsClick()
{
    // The period the overlay counts; the last month unless another is chosen.
    QDialog settings(this);
    settings.setObjectName(QStringLiteral("frmOverlaySettings"));
    settings.setWindowTitle(phrase("frmstring8", "Overlay Settings"));
    auto *form = new QFormLayout(&settings);
    auto *from = new QDateEdit(&settings);
    auto *to = new QDateEdit(&settings);
    from->setObjectName(QStringLiteral("edFrom"));
    to->setObjectName(QStringLiteral("edTo"));
    from->setCalendarPopup(true);
    to->setCalendarPopup(true);
    const QDate today = QDate::currentDate();
    // Opens with the period chosen before, if there is one. addMonths keeps to valid dates: a
    // month before 31 March is the last day of February.
    from->setDate(OverlayDateRange ? OverlayDateRange->Date1.date() : today.addMonths(-1));
    to->setDate(OverlayDateRange ? OverlayDateRange->Date2.date() : today);
    form->addRow(phrase("frmstring9", "From:"), from);
    form->addRow(phrase("frmstring10", "To:"), to);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &settings);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &settings, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &settings, &QDialog::reject);
    if (execModal(&settings) != QDialog::Accepted)
        return;
    // A new object is made after OK, so cancelling leaves the former period in force.
    auto range = std::make_shared<QVRDateRange>();
    range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
    // From the start of the first day to the end of the last, so both count in full; the same date
    // twice covers that one day.
    range->Date1 = from->date().startOfDay();
    range->Date2 = to->date().endOfDay();
    OverlayDateRange = range;
}
