/*
 * Edits a delivery context's name and picks up to one VMTA per MTA server. The first show fills
 * the table from MTAServers and SetVMTAs and, when EditedContext is set, preselects its values, so
 * these must be in place before the dialog is shown. Done checks the input and leaves the picked
 * IDs in ChosenVMTAIDs for the caller. m_rows ties the table to the data: its index is the table
 * row, so the two must be built together.
 */
#include "admin/clients/frmDeliveryContext.h"

#include "admin/users/AdminUi.h"
#include "shell/WindowPlacement.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "ui_frmDeliveryContext.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>

using namespace QVWebServices;

TfrmDeliveryContext::TfrmDeliveryContext(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmDeliveryContext>())
{
    ui->setupUi(this);
    // A sizeable tool window without border icons.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizeGripEnabled(true);

    QTableWidget *values = ui->veVMTAs;
    values->setColumnCount(2);
    values->setHorizontalHeaderLabels({QStringLiteral("MTA Server"), QStringLiteral("Virtual MTA")});
    values->verticalHeader()->hide();
    values->setColumnWidth(0, 92);
    values->setColumnWidth(1, 111);
    values->horizontalHeader()->setStretchLastSection(true);
    values->setSelectionMode(QAbstractItemView::SingleSelection);
    values->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // textEdited fires for typing but not for setText, so filling in an existing name does not
    // count as an edit.
    connect(ui->txtName, &QLineEdit::textEdited, this, [this] { m_dirty = true; });
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmDeliveryContext::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmDeliveryContext::btnCancelClick);
}

TfrmDeliveryContext::~TfrmDeliveryContext() = default;

// Filling happens before the first display and is not repeated, so hiding and showing the dialog
// again keeps what was entered. The placement is redone each time it goes from hidden to visible.
void TfrmDeliveryContext::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        if (!m_shownOnce) {
            m_shownOnce = true;
            FormShow();
        }
        fitOverMainWindow(this);
    }
    QDialog::setVisible(visible);
}

// Null if the cell holds no combo box; callers use the result unchecked, relying on FormShow to
// put a picker in each row.
QComboBox *TfrmDeliveryContext::rowPicker(int row) const
{
    return qobject_cast<QComboBox *>(ui->veVMTAs->cellWidget(row, 1));
}

void TfrmDeliveryContext::FormShow()
{
    TranslateControl(this);

    m_rows.clear();
    for (const auto &server : std::as_const(MTAServers)) {
        if (!server)
            continue;
        ServerRow row{server, {}};
        for (const auto &vmta : std::as_const(SetVMTAs)) {
            if (vmta && vmta->MTAServerID == server->ID)
                row.vmtas.append(vmta);
        }
        // A server without a VMTA in this set gets no row, as there would be nothing to pick.
        if (!row.vmtas.isEmpty())
            m_rows.append(row);
    }

    QTableWidget *values = ui->veVMTAs;
    values->setRowCount(0);
    for (const ServerRow &row : std::as_const(m_rows)) {
        const int r = values->rowCount();
        values->insertRow(r);
        auto *key = new QTableWidgetItem(row.server->Name);
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        values->setItem(r, 0, key);
        values->setItem(r, 1, new QTableWidgetItem());
        // The value is only ever picked: an empty entry, then the server's VMTAs of the set.
        auto *picker = new QComboBox(values);
        picker->setEditable(false);
        ignoreUnfocusedWheel(picker);
        picker->addItem(QString());
        for (const auto &vmta : row.vmtas)
            picker->addItem(vmta->Name);
        picker->setCurrentIndex(0);
        // activated reports a user's choice, not setCurrentIndex, so the preselection below leaves
        // m_dirty alone.
        connect(picker, &QComboBox::activated, this, [this] { m_dirty = true; });
        values->setCellWidget(r, 1, picker);
    }

    if (EditedContext) {
        ui->txtName->setText(EditedContext->Name);
        for (qint32 id : std::as_const(EditedContext->VMTAIDs)) {
            for (int r = 0; r < m_rows.size(); ++r) {
                const auto &vmtas = m_rows[r].vmtas;
                for (int i = 0; i < vmtas.size(); ++i) {
                    // The blank entry shifts the list by one: vmtas[0] is entry 1.
                    if (vmtas[i]->ID == id)
                        rowPicker(r)->setCurrentIndex(i + 1);
                }
            }
        }
    }
}

void TfrmDeliveryContext::btnDoneClick()
{
    if (ui->txtName->text().isEmpty()) {
        MessageDlg(TranslateText(QStringLiteral("Please provide a name.")), MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // By position rather than by the texts shown, so that two VMTAs or servers of one name still give
    // the one that was picked.
    ChosenVMTAIDs.clear();
    for (int r = 0; r < m_rows.size(); ++r) {
        const int picked = rowPicker(r)->currentIndex();
        // Entry 0 means no choice for this server. With two VMTAs, entry 2 gives vmtas[1], and 3
        // could not occur.
        if (picked > 0 && picked <= m_rows[r].vmtas.size())
            ChosenVMTAIDs.append(m_rows[r].vmtas[picked - 1]->ID);
    }
    if (ChosenVMTAIDs.isEmpty()) {
        MessageDlg(TranslateText(QStringLiteral("Please select at least one VMTA.")), MsgDlgType::Error,
                   MsgDlgBtn::OK);
        return;
    }
    done(ModalResult::Ok);
}

void TfrmDeliveryContext::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// Escape and closing the window come through here and may ask first; the Cancel button calls done
// directly and closes without asking.
void TfrmDeliveryContext::reject()
{
    if (adminui::mayDiscardEdits(m_dirty))
        QDialog::reject();
}
