/*
 * Lets the user choose columns by check box, where a row's position in the list is the column's
 * entry number in the catalogue. The constructor adds the rows once, and each show only rewrites
 * their texts in the current language, so the check marks survive between showings. The marks are
 * read and set as entry numbers through checkedEntries and setCheckedEntries. Both ways of closing
 * pass through XPButton1Click, which demands at least one mark.
 */
#include "sending/dialogs/frmDeployCols.h"

#include "sending/dialogs/CheckList.h"

#include "shell/WindowPlacement.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmDeployCols.h"

#include <QListWidget>

// A QPointer turns null by itself when the dialog is destroyed.
QPointer<TfrmDeployCols> frmDeployCols;

// The position is the identity of a column: moving or inserting an entry changes what stored
// numbers mean. The list is built at the first call and handed out by reference.
const QStringList &deployColumnCatalogue()
{
    static const QStringList catalogue{
        QStringLiteral("ID"),
        QStringLiteral("Creative Category"),
        QStringLiteral("Creative"),
        QStringLiteral("Name"),
        QStringLiteral("Lists"),
        QStringLiteral("Username"),
        QStringLiteral("From Email"),
        QStringLiteral("From Alias"),
        QStringLiteral("To Email"),
        QStringLiteral("To Alias"),
        QStringLiteral("Reply To"),
        QStringLiteral("Subject"),
        QStringLiteral("Created"),
        QStringLiteral("Modified"),
        QStringLiteral("Started"),
        QStringLiteral("Finished"),
        QStringLiteral("Scheduled"),
        QStringLiteral("Processed"),
        QStringLiteral("List Total"),
        QStringLiteral("List Suppressed"),
        QStringLiteral("Event Suppressed"),
        QStringLiteral("Health Suppressed"),
        QStringLiteral("Recipient Suppressed"),
        QStringLiteral("Field Suppressed"),
        QStringLiteral("Submitted"),
        QStringLiteral("Queued"),
        QStringLiteral("%Done"),
        QStringLiteral("Throttle"),
        QStringLiteral("Status"),
        QStringLiteral("Mailer Errors"),
        QStringLiteral("Delivery Context"),
        QStringLiteral("Recurrence"),
        QStringLiteral("Duplicates Suppressed"),
    };
    return catalogue;
}

TfrmDeployCols::TfrmDeployCols(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmDeployCols>())
{
    ui->setupUi(this);
    // CustomizeWindowHint switches off the default window decorations, which leaves the title bar
    // without a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The entries are translated from the catalogue at each show, never a translation of a translation.
    setControlTag(ui->lbCols, NoTranslateTag);
    // Rows are added in catalogue order and unchecked, so until setCheckedEntries or the user
    // marks one, Done will not close the dialog.
    for (const QString &caption : deployColumnCatalogue())
        addCheckItem(ui->lbCols, caption, false);
    connect(ui->XPButton1, &QPushButton::clicked, this, [this] { guarded([this] { XPButton1Click(); }); });
}

TfrmDeployCols::~TfrmDeployCols() = default;

QListWidget *TfrmDeployCols::lbCols() const
{
    return ui->lbCols;
}
TXPButton *TfrmDeployCols::XPButton1() const
{
    return ui->XPButton1;
}

QList<int> TfrmDeployCols::checkedEntries() const
{
    return checkedRows(ui->lbCols);
}

// Rows that are not named lose their mark. Numbers without a row are ignored: {0, 40} leaves only
// the first row checked.
void TfrmDeployCols::setCheckedEntries(const QList<int> &entries)
{
    for (int row = 0; row < ui->lbCols->count(); ++row)
        setItemChecked(ui->lbCols, row, entries.contains(row));
}

void TfrmDeployCols::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmDeployCols::FormShow()
{
    TranslateControl(this);
    const QStringList &catalogue = deployColumnCatalogue();
    // Translated by position from the English catalogue, so a change of language between showings
    // works. Only the text is set; the mark stays as it was.
    for (int row = 0; row < ui->lbCols->count() && row < catalogue.size(); ++row)
        ui->lbCols->item(row)->setText(TranslateText(catalogue.at(row)));
    // Set after TranslateControl so that this phrase is the title that stands.
    setWindowTitle(TranslatePhrase("frmDeploycols", "frmtitle", QStringLiteral("Select Columns")));
    applyWindowSkin(this);
}

void TfrmDeployCols::XPButton1Click()
{
    if (checkedRows(ui->lbCols).isEmpty()) {
        ShowMessage(QStringLiteral("You must select at least one column for display"));
        return;
    }
    done(ModalResult::Ok);
}

// QDialog::reject is not called, so the result is Ok and not Cancel, and with nothing checked
// Escape leaves the dialog open.
void TfrmDeployCols::reject()
{
    guarded([this] { XPButton1Click(); });
}
