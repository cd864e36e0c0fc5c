#pragma once

#include "content/template/TemplateImages.h"
#include "content/template/TemplateStepContext.h"

#include "server/QVWebServices.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class TfrmNewCreative;
class TfrmHTMLEdit;
class TfrmTemplateStep1;
class TfrmTemplateStep3;
class TfrmTemplateStep4;

namespace Ui {
class TfrmTemplateWizard;
}

// What the wizard needs of the content editor on its first page: the content of the view showing, the
// views, the code view's text and caret, the token decoding and where the HTML came from.
struct TemplateEditorAccess
{
    // The editor stores its current view into its content lines; their text.
    std::function<QString()> storeViewContent;
    std::function<bool()> designShowing;
    std::function<bool()> previewShowing;
    std::function<void(const QString &text)> setCodeText;
    std::function<QString(const QString &text)> decodeTokenURLs;
    // Caret at the position of the code view, one character selected.
    std::function<void(int position)> selectCodeCharacter;
    // LoadedFromURL, SourceURL, LoadedFromFile, SourceFileName and SourceFolder of the editor.
    std::function<ImagePathContext()> source;
};

// The template wizard: adds a content item to the creative of the creative window (or modifies one)
// and maps its variables and links. Done ends it with the result OK, Cancel with Cancel.
class TfrmTemplateWizard : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmTemplateWizard(QWidget *owner = nullptr, TfrmNewCreative *creative = nullptr);
    ~TfrmTemplateWizard() override;

    TfrmTemplateStep1 *step1() const { return m_step1; }
    TfrmNewCreative *creative() const { return m_creative; }
    // The content editor on the first page.
    TfrmHTMLEdit *htmlEdit() const;
    TfrmTemplateStep3 *variablePage() const;
    TfrmTemplateStep4 *actionPage() const;
    void setEditor(const TemplateEditorAccess &editor) { m_editor = editor; }

    // The rewriting of the template's images over the creative window's state, from the editor's
    // source and the step-1 choices.
    void processImagePaths(const QString &text, bool useTokens);

    int Step = 1;
    bool EditingTemplate = false;
    QString TemplateName;
    int ContentType = 0;
    QString VarOpen = QStringLiteral("{");
    QString VarClose = QStringLiteral("}");
    bool UploadAborted = false;
    QString VarOpenW;
    QString VarCloseW;
    // The overlay's deployments (empty: all) and period (none: the last month).
    QVWebServices::ArrayOfInt OverlayDeploymentIDs;
    std::shared_ptr<QVWebServices::QVRDateRange> OverlayDateRange;

public Q_SLOTS:
    void NextStep();
    void GoToStep(int step);
    void SaveTemplate();
    void UploadImages();
    void btnNext1Click();
    void btnPrevStepClick();
    void btnOverlaySettingsClick();

private:
    void paintSteps(int active);
    void embed(QWidget *page);
    TemplateStepContext stepContext();
    ImagePathContext imageContext() const;
    void releaseStepPages();
    void installEditorHooks();
    void embedEditor();

    std::unique_ptr<Ui::TfrmTemplateWizard> ui;
    QPointer<TfrmNewCreative> m_creative;
    QPointer<TfrmTemplateStep1> m_step1;
    QPointer<TfrmTemplateStep3> m_step3;
    QPointer<TfrmTemplateStep4> m_step4;
    QPointer<TfrmHTMLEdit> m_htmlEdit;
    TemplateEditorAccess m_editor;
};

// The template wizard while it exists.
extern QPointer<TfrmTemplateWizard> frmTemplateWizard;
