/*
 * Lists the session's creative variables and hands the chosen one back by ID and name. Each
 * showing reloads the list, and the button or a double click copies the selection and accepts. Row
 * numbers are the only link between the widget and the session's variables, so both must keep the
 * same order.
 */
#include "reports/quicktotals/frmSelVar.h"

#include "reports/quicktotals/DialogParts.h"

#include "server/QVUtils.h"
#include "server/WsReporting.h"

#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QListWidget>
#include <QVBoxLayout>

TfrmSelVar::TfrmSelVar(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSelVar"));
    setWindowTitle(QStringLiteral("Select Variable"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(this, "lbltitle", QStringLiteral("Select Variable")));
    m_lvvars = namedChild<QListWidget>(this, "lvvars");
    m_lvvars->setTextElideMode(Qt::ElideRight);
    setControlTag(m_lvvars, NoTranslateTag);
    layout->addWidget(m_lvvars);
    m_btndone = namedButton(this, "btndone", QStringLiteral("&Done"));
    layout->addWidget(m_btndone, 0, Qt::AlignRight);
    connect(m_btndone, &QPushButton::clicked, this, &TfrmSelVar::btndoneClick);
    connect(m_lvvars, &QListWidget::itemDoubleClicked, this, &TfrmSelVar::btndoneClick);
}

void TfrmSelVar::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

void TfrmSelVar::FormShow()
{
    TranslateControl(this);
    applyDialogSkin(this, findChild<QLabel *>(QStringLiteral("lbltitle")), nullptr);
    WsGetReportCreativeVariables();
    SelectedVariableID = -1;
    m_lvvars->clear();
    // A null entry gets a blank row instead of being skipped: with a null at index 1, row 2 still
    // means variable 2.
    for (const auto &variable : Session().ReportCreativeVariables)
        m_lvvars->addItem(variable ? variable->Name : QString());
    if (m_lvvars->count() > 0)
        m_lvvars->setCurrentRow(0);
}

void TfrmSelVar::btndoneClick()
{
    const int row = m_lvvars->currentRow();
    const auto &variables = Session().ReportCreativeVariables;
    // An empty list gives row -1, and a blank row has no variable behind it; either way the dialog
    // accepts with the ID still -1 from FormShow.
    if (row >= 0 && row < variables.size() && variables.at(row)) {
        SelectedVariableID = variables.at(row)->ID;
        SelectedVariableName = variables.at(row)->Name;
    }
    accept();
}
