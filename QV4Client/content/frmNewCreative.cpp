/*
 * Shows the creative's contents, variables and events in three list widgets and reloads them from
 * the session on request. The session's lists are refreshed first, then the widgets are emptied
 * and refilled in the same order, so a row number is also a position in the session's list. An
 * empty list gets a marked placeholder row, which callers must rule out with isNoneEntry before
 * using the row.
 */
#include "content/frmNewCreative.h"

#include "content/variables/CreativeLists.h"

#include "server/QVUtils.h"

#include "foundation/Translate.h"
#include "ui_frmNewCreative.h"

#include <QListWidget>

QPointer<TfrmNewCreative> frmNewCreative;

namespace {

constexpr int NoneRole = Qt::UserRole + 1;

} // namespace

TfrmNewCreative::TfrmNewCreative(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmNewCreative>())
{
    ui->setupUi(this);
    // The QPointer becomes null by itself when the window is destroyed, so the destructor need not
    // reset it.
    frmNewCreative = this;
}

TfrmNewCreative::~TfrmNewCreative() = default;

QListWidget *TfrmNewCreative::lvtemps() const
{
    return ui->lvtemps;
}

QListWidget *TfrmNewCreative::lvvars() const
{
    return ui->lvvars;
}

QListWidget *TfrmNewCreative::lvevents() const
{
    return ui->lvevents;
}

bool TfrmNewCreative::isNoneEntry(const QListWidget *list, int row)
{
    const QListWidgetItem *item = list->item(row);
    return item && item->data(NoneRole).toBool();
}

void TfrmNewCreative::RefreshCreativeLists()
{
    QListWidget *lists[] = {ui->lvtemps, ui->lvvars, ui->lvevents};
    int selected[3];
    for (int i = 0; i < 3; ++i) {
        // Read before the widgets are cleared, since clearing loses the current row.
        selected[i] = lists[i]->currentRow();
        lists[i]->setUpdatesEnabled(false);
    }
    // Updates are switched on again however the function is left, including by an exception during
    // the reload.
    const auto resume = qScopeGuard([&] {
        for (QListWidget *list : lists)
            list->setUpdatesEnabled(true);
    });

    ::RefreshCreativeLists();
    const QVSession &session = Session();
    ui->lvvars->clear();
    SkipUnsubText = false;
    for (const auto &variable : session.BuilderVariables) {
        ui->lvvars->addItem(TranslateText(variable->Name));
        if (variable->ID == 11)
            SkipUnsubText = true;
    }
    ui->lvtemps->clear();
    for (const auto &item : session.CreativeTemplates)
        ui->lvtemps->addItem(item->Name);
    ui->lvevents->clear();
    for (const auto &event : session.CreativeEvents)
        ui->lvevents->addItem(TranslateText(event->Name));

    for (int i = 0; i < 3; ++i) {
        // The old position is restored before the placeholder is added, so the placeholder is not
        // selected by it. A list that shrank below the old position gets no selection here.
        if (selected[i] >= 0 && selected[i] < lists[i]->count())
            lists[i]->setCurrentRow(selected[i]);
        if (lists[i]->count() == 0) {
            auto *none = new QListWidgetItem(
                QLatin1Char('(') + TranslatePhrase("frmNewCreative", "frmstring2", QStringLiteral("None")) +
                QLatin1Char(')'));
            none->setData(NoneRole, true);
            lists[i]->addItem(none);
        }
    }
}
