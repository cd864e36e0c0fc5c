#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace Ui {
class TfrmEditor;
}

class QFrame;
class QLabel;
class TXPButton;
class TfrmHTMLEdit;

// The content editor window: a title, the Done button and the HTML editor in pnlEditor. Done ends it
// with the result OK; closing it otherwise is a cancel.
class TfrmEditor : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditor(QWidget *owner = nullptr);
    ~TfrmEditor() override;

    QLabel *Label4 = nullptr;
    TXPButton *btnNext1 = nullptr;
    QFrame *pnlEditor = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *imgarrow = nullptr;
    QTimer Timer1;
    QString InitialHTML; // loaded into the design view by the timer
    TfrmHTMLEdit *htmlEdit() const { return m_htmlEdit; }

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnNext1Click();
    void Timer1Timer();
    void SetSkin();

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmEditor> ui;
    TfrmHTMLEdit *m_htmlEdit = nullptr;
    QPointer<TfrmEditor> m_previousEditor;
    QPointer<TfrmHTMLEdit> m_previousHtmlEdit;
};

// The one content editor window while it is open.
extern QPointer<TfrmEditor> frmEditor;

// The callers' steps: HTML content opens in the preview, text content in the code view (an empty
// text becomes one space), each under its title.
void openHtmlContent(TfrmEditor &editor, const QString &html, const QString &title);
void openTextContent(TfrmEditor &editor, const QString &text, const QString &title);
// The edited content after Done: the view shown is stored and ContentLines read.
QString editorResult(TfrmEditor &editor);
// The whole round: the window on the HTML, shown modally; the edited text after Done, nothing after a
// cancel.
std::optional<QString> editHtmlModal(QWidget *owner, const QString &html);
