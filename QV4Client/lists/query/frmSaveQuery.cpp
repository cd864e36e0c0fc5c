/*
 * Checks a typed name against the names already saved and closes with 1 only when the name is free
 * and not empty. The check runs on the confirm click, and the dialog stays open when the name is
 * refused or the check fails. Nothing is stored here: the caller reads Edit1 after result 1.
 */
#include "lists/query/frmSaveQuery.h"

#include "lists/query/SavedQueries.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"
#include "ui_frmSaveQuery.h"

QPointer<TfrmSaveQuery> frmSaveQuery;

TfrmSaveQuery::TfrmSaveQuery(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmSaveQuery>())
{
    ui->setupUi(this);
    setFixedSize(433, 75);
    paintBackground(this, QColor(0xF0, 0xF2, 0xF4));
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmSaveQuery::XPButton1Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmSaveQuery::XPButton2Click);
}

TfrmSaveQuery::~TfrmSaveQuery() = default;

QLineEdit *TfrmSaveQuery::Edit1() const
{
    return ui->Edit1;
}
TXPButton *TfrmSaveQuery::XPButton1() const
{
    return ui->XPButton1;
}
TXPButton *TfrmSaveQuery::XPButton2() const
{
    return ui->XPButton2;
}

void TfrmSaveQuery::setVisible(bool visible)
{
    // Translation runs on the change from hidden to visible, not on repeated show calls.
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmSaveQuery::FormShow()
{
    TranslateControl(this);
}

void TfrmSaveQuery::XPButton1Click()
{
    try {
        if (!Session().CreativeBuilderService)
            CreateCreativeBuilderService();
        // The names are fetched anew on each click, so a query saved since the dialog opened is
        // also taken into account.
        const QStringList names = Session().CreativeBuilderService->GetUserDataCategory(
            Session().SessionToken(), savedquery::SavedCategory);
        const QString typed = ui->Edit1->text();
        if (savedquery::nameTaken(typed, names)) {
            ShowMessage(TranslatePhrase("frmListQuery", "QVMessage1",
                                        QStringLiteral("There is already a list query named '") +
                                            typed.trimmed() +
                                            QStringLiteral("'. Please use a different name.")));
            // Returning without done keeps the dialog open with the typed text, so the user can
            // change it.
            return;
        }
        // An empty name is ignored without a message and the dialog stays open.
        if (!typed.isEmpty())
            done(1);
    } catch (...) {
        // If the names cannot be fetched, the error is reported and the name is not accepted
        // unchecked.
        handleAppException(std::current_exception());
    }
}

void TfrmSaveQuery::XPButton2Click()
{
    done(2);
}

void TfrmSaveQuery::reject()
{
    // Maps Escape and the close button to the same code as the cancel button, so callers need not
    // handle QDialog's 0.
    done(2);
}
