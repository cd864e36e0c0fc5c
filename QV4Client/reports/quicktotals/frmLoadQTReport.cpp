/*
 * Lists the saved report setups and lets the user pick one to load or delete one. Rows in the list
 * correspond by position to Session().SummaryReports, and both loading and removing rely on that.
 * Showing the dialog does not fill the list, so the caller has to call FillReports itself and,
 * after acceptance, read selectedIndex().
 */
#include "reports/quicktotals/frmLoadQTReport.h"

#include "reports/quicktotals/DialogParts.h"

#include "server/QVUtils.h"
#include "server/WsReporting.h"

#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/frmShowQVMessage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmLoadQTReport", key, QString::fromLatin1(text));
}

} // namespace

TfrmLoadQTReport::TfrmLoadQTReport(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmLoadQTReport"));
    setWindowTitle(QStringLiteral("Load Report Setup"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(this, "lbltitle", QStringLiteral("Select Report Setup")));
    m_lbReports = namedChild<QListWidget>(this, "lbReports");
    m_lbReports->setTextElideMode(Qt::ElideRight);
    setControlTag(m_lbReports, NoTranslateTag);
    layout->addWidget(m_lbReports);
    m_btnCreate = namedButton(this, "btnCreate", QStringLiteral("Load"));
    m_XPButton2 = namedButton(this, "XPButton2", QStringLiteral("Remove"));
    m_XPButton1 = namedButton(this, "XPButton1", QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_XPButton2);
    buttons->addStretch();
    buttons->addWidget(m_btnCreate);
    buttons->addWidget(m_XPButton1);
    layout->addLayout(buttons);
    connect(m_btnCreate, &QPushButton::clicked, this, &TfrmLoadQTReport::btnCreateClick);
    connect(m_lbReports, &QListWidget::itemDoubleClicked, this, &TfrmLoadQTReport::btnCreateClick);
    connect(m_XPButton1, &QPushButton::clicked, this, &TfrmLoadQTReport::XPButton1Click);
    connect(m_XPButton2, &QPushButton::clicked, this, [this] { guarded([this] { XPButton2Click(); }); });
    resize(340, 360);
}

void TfrmLoadQTReport::setVisible(bool visible)
{
    // Only translation and skin are applied here, so rows filled in before the dialog is shown
    // remain.
    showThenRunShowHandler(this, visible, centreOnOwner, [this] {
        TranslateControl(this);
        applyDialogSkin(this, findChild<QLabel *>(QStringLiteral("lbltitle")), nullptr);
    });
}

void TfrmLoadQTReport::FillReports()
{
    // The server call comes first because the loop below reads the session's list.
    WsGetSummaryReports();
    m_lbReports->clear();
    const QIcon scheduled = style()->standardIcon(QStyle::SP_FileDialogInfoView);
    const QIcon plain = style()->standardIcon(QStyle::SP_FileIcon);
    for (const auto &report : Session().SummaryReports) {
        // A null report still gets a row, with an empty name. Skipping it would shift the later
        // rows against SummaryReports, and the wrong setup would be loaded or removed.
        const QString name = report ? report->Description : QString();
        auto *item =
            new QListWidgetItem(report && report->SendReport == 1 ? scheduled : plain, name, m_lbReports);
        // A name of 25 characters gets no tooltip, one of 26 does, since longer names may be
        // elided in the list.
        if (name.size() > 25)
            item->setToolTip(name);
    }
}

int TfrmLoadQTReport::selectedIndex() const
{
    const QListWidgetItem *item = m_lbReports->currentItem();
    // A list widget can have a current item that is not selected, so both conditions are needed
    // before a row counts as chosen.
    return item && item->isSelected() ? m_lbReports->row(item) : -1;
}

void TfrmLoadQTReport::btnCreateClick()
{
    if (selectedIndex() < 0) {
        showMessageForm(phrase("QVMessage1", "Please select a saved report to load."));
        return;
    }
    accept();
}

void TfrmLoadQTReport::XPButton1Click()
{
    reject();
}

void TfrmLoadQTReport::XPButton2Click()
{
    const int index = selectedIndex();
    if (index < 0) {
        showMessageForm(phrase("QVMessage2", "Please select a saved report to remove."));
        return;
    }
    // value() gives null instead of failing if the index lies beyond the list.
    const auto report = Session().SummaryReports.value(index);
    if (!report)
        return;
    // The check for 0 keeps "no setup in use" from matching a report whose ID is 0.
    if (InUseID != 0 && report->ID == InUseID) {
        showMessageForm(TranslateText(QStringLiteral("Unable to remove. Report currently in use.")));
        return;
    }
    if (!confirmYesNo(phrase("QVMessage3", "Are you sure you would like to remove the selected report?")))
        return;
    WsDeleteSummaryReport(report->ID);
    // Rebuilding restores the match between rows and SummaryReports; the index taken above is no
    // longer valid after it.
    FillReports();
}
