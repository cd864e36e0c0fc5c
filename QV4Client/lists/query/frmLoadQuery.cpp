/*
 * Fills two lists with query names that the session's service returns for the saved and the
 * autosaved category, and closes with a result code the caller reads. Showing the dialog triggers
 * FormShow, which loads both lists. A click in one list clears the other, so selectedQuery and
 * selectedAutoSaved do not both return a name after a click. Deleting works on the saved list and
 * then reloads it from the service.
 */
#include "lists/query/frmLoadQuery.h"

#include "lists/query/SavedQueries.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"
#include "ui_frmLoadQuery.h"

#include <QListWidget>
#include <QTimer>

QPointer<TfrmLoadQuery> frmLoadQuery;

namespace {
QStringList namesOf(const QString &category)
{
    // The service is created on first use, so whichever dialog needs it first pays for the setup.
    if (!Session().CreativeBuilderService)
        CreateCreativeBuilderService();
    return Session().CreativeBuilderService->GetUserDataCategory(Session().SessionToken(), category);
}
} // namespace

TfrmLoadQuery::TfrmLoadQuery(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmLoadQuery>())
{
    ui->setupUi(this);
    setFixedSize(236, 391);
    paintBackground(this, QColor(0xF0, 0xF2, 0xF4));
    connect(ui->lbQueries, &QListWidget::itemClicked, this, &TfrmLoadQuery::lbQueriesClick);
    connect(ui->lbAutoSaved, &QListWidget::itemClicked, this, &TfrmLoadQuery::lbAutoSavedClick);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmLoadQuery::XPButton1Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmLoadQuery::XPButton2Click);
    connect(ui->XPButton3, &QPushButton::clicked, this, &TfrmLoadQuery::XPButton3Click);
}

TfrmLoadQuery::~TfrmLoadQuery() = default;

QListWidget *TfrmLoadQuery::lbQueries() const
{
    return ui->lbQueries;
}
QListWidget *TfrmLoadQuery::lbAutoSaved() const
{
    return ui->lbAutoSaved;
}
TXPButton *TfrmLoadQuery::XPButton1() const
{
    return ui->XPButton1;
}
TXPButton *TfrmLoadQuery::XPButton2() const
{
    return ui->XPButton2;
}
TXPButton *TfrmLoadQuery::XPButton3() const
{
    return ui->XPButton3;
}

QString TfrmLoadQuery::selectedQuery() const
{
    const QListWidgetItem *item = ui->lbQueries->currentItem();
    // Qt keeps a current item even after its selection is cleared, so both are tested before the
    // text counts as chosen.
    return item && item->isSelected() ? item->text() : QString();
}

QString TfrmLoadQuery::selectedAutoSaved() const
{
    const QListWidgetItem *item = ui->lbAutoSaved->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TfrmLoadQuery::setVisible(bool visible)
{
    // Showing a dialog that is already visible skips the reload, which keeps the user's selection.
    if (visible && !isVisible()) {
        try {
            FormShow();
        } catch (...) {
            // A fault while showing ends the load before the wizard is changed.
            handleAppException(std::current_exception());
            // The close is queued because this can run before the dialog's event loop has started;
            // done called here directly would be followed by the setVisible below, which would
            // show the dialog again.
            setResult(2);
            QTimer::singleShot(0, this, [this] { done(2); });
        }
    }
    QDialog::setVisible(visible);
}

void TfrmLoadQuery::FormShow()
{
    TranslateControl(this);
    fillQueries();
    ui->lbAutoSaved->clear();
    m_names = namesOf(savedquery::AutosaveCategory);
    // Walks backwards so the last name the service returned comes first: A, B, C is listed as C,
    // B, A.
    for (auto it = m_names.crbegin(); it != m_names.crend(); ++it)
        ui->lbAutoSaved->addItem(*it);
    // The saved list's first row stays the starting choice, so nothing may be selected here and
    // deleting is enabled.
    ui->lbAutoSaved->clearSelection();
    ui->lbAutoSaved->setCurrentItem(nullptr);
    ui->XPButton3->setEnabled(true);
}

void TfrmLoadQuery::fillQueries()
{
    ui->lbQueries->clear();
    m_names = namesOf(savedquery::SavedCategory);
    ui->lbQueries->addItems(m_names);
    // An empty list gets no current row, and selectedQuery then returns an empty string.
    if (ui->lbQueries->count() > 0)
        ui->lbQueries->setCurrentRow(0);
}

void TfrmLoadQuery::lbQueriesClick()
{
    ui->lbAutoSaved->clearSelection();
    ui->lbAutoSaved->setCurrentItem(nullptr);
    ui->XPButton3->setEnabled(true);
}

void TfrmLoadQuery::lbAutoSavedClick()
{
    // Clearing the saved selection also makes selectedQuery empty, so the delete handler would
    // return early even if it were called.
    ui->lbQueries->clearSelection();
    ui->lbQueries->setCurrentItem(nullptr);
    ui->XPButton3->setEnabled(false);
}

void TfrmLoadQuery::XPButton1Click()
{
    done(1);
}

void TfrmLoadQuery::XPButton2Click()
{
    done(2);
}

void TfrmLoadQuery::XPButton3Click()
{
    const QString name = selectedQuery();
    if (name.isEmpty())
        return;
    try {
        if (!Session().CreativeBuilderService)
            CreateCreativeBuilderService();
        Session().CreativeBuilderService->DeleteUserData(Session().SessionToken(), savedquery::SavedCategory,
                                                         name);
        // Reloading shows what the service now holds and moves the selection to the first
        // remaining name.
        fillQueries();
    } catch (...) {
        handleAppException(std::current_exception());
    }
}

void TfrmLoadQuery::reject()
{
    // Escape and the window's close button arrive here; QDialog's own reject would end with 0
    // instead of the cancel code 2.
    done(2);
}
