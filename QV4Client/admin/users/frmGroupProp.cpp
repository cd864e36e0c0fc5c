/*
 * Builds the small modal form for a user group and holds what is typed until the caller reads it
 * back. InitNew or InitEdit picks the wording, the setters fill the fields, and SetReadOnly, if
 * wanted, comes after those because it appends to the title they leave. The title is kept in
 * m_title and reaches the window when the dialog is shown. OK ends with ModalResult::Ok once a
 * name is present; the getters then supply the values.
 */
#include "admin/users/frmGroupProp.h"

#include "admin/users/AdminUi.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "shell/WindowPlacement.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QPointer<TfrmGroupProp> frmGroupProp;

namespace {
QString tr1(const char *key, const char *text)
{
    return TranslatePhrase("frmGroupProp", key, QString::fromLatin1(text));
}
} // namespace

TfrmGroupProp::TfrmGroupProp(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_title(QStringLiteral("User Group Properties"))
{
    setObjectName(QStringLiteral("frmGroupProp"));
    auto *form = new QFormLayout;
    auto *nameLabel = new QLabel(QStringLiteral("Name:"), this);
    nameLabel->setObjectName(QStringLiteral("NameLabel"));
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    NameEdit->setMaxLength(100);
    auto *descLabel = new QLabel(QStringLiteral("Description:"), this);
    descLabel->setObjectName(QStringLiteral("DescLabel"));
    DescEdit = new QLineEdit(this);
    DescEdit->setObjectName(QStringLiteral("DescEdit"));
    DescEdit->setMaxLength(500);
    form->addRow(nameLabel, NameEdit);
    form->addRow(descLabel, DescEdit);
    chkIsolateRecipients = new QCheckBox(QStringLiteral("Isolate Recipients"), this);
    chkIsolateRecipients->setObjectName(QStringLiteral("chkIsolateRecipients"));
    OKBtn = new TXPButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setText(QStringLiteral("Done"));
    OKBtn->setDefault(true);
    CancelBtn = new TXPButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setText(QStringLiteral("&Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(chkIsolateRecipients);
    layout->addLayout(buttons);
    setFixedSize(380, 170);
    setWindowTitle(m_title);
    connect(OKBtn, &QPushButton::clicked, this, &TfrmGroupProp::OKBtn_Click);
    // Calls done() directly and so goes past reject() and its question about unsaved edits;
    // pressing Cancel counts as the answer.
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
    adminui::watchEdits(this, &m_dirty);
}

void TfrmGroupProp::InitNew()
{
    m_title = tr1("frmstring1", "New User Group");
    OKBtn->setText(tr1("frmstring2", "Create"));
}

void TfrmGroupProp::InitEdit()
{
    OKBtn->setText(tr1("frmstring3", "Done"));
}

// Call once, before showing: a second call would append the suffix again. It covers the two text
// fields and the OK button; the check box has its own switch in setIsolateLocked.
void TfrmGroupProp::SetReadOnly()
{
    for (QLineEdit *edit : {NameEdit, DescEdit}) {
        edit->setReadOnly(true);
        adminui::setFieldColor(edit, true);
    }
    OKBtn->setEnabled(false);
    m_title += QLatin1Char('(') + tr1("frmstring4", "Read Only") + QLatin1Char(')');
}

QString TfrmGroupProp::GroupName() const
{
    return NameEdit->text();
}
void TfrmGroupProp::setGroupName(const QString &name)
{
    NameEdit->setText(name);
}
QString TfrmGroupProp::Description() const
{
    return DescEdit->text();
}
void TfrmGroupProp::setDescription(const QString &description)
{
    DescEdit->setText(description);
}
bool TfrmGroupProp::IsolateRecipients() const
{
    return chkIsolateRecipients->isChecked();
}
void TfrmGroupProp::setIsolateRecipients(bool isolate)
{
    chkIsolateRecipients->setChecked(isolate);
}
// Locking only greys the check box. Its state can still be set by setIsolateRecipients and is
// still reported by IsolateRecipients.
void TfrmGroupProp::setIsolateLocked(bool locked)
{
    chkIsolateRecipients->setEnabled(!locked);
}

void TfrmGroupProp::setVisible(bool visible)
{
    // Runs on the change from hidden to visible, so a repeated show neither retranslates nor moves
    // the window. The title is set after TranslateControl so that the text chosen by the Init
    // methods is the one that stays.
    if (visible && !isVisible()) {
        TranslateControl(this);
        setWindowTitle(m_title);
        centreOnMainWindow(this);
    }
    QDialog::setVisible(visible);
}

void TfrmGroupProp::OKBtn_Click()
{
    // A name of blanks is a name.
    if (NameEdit->text().isEmpty()) {
        // The dialog stays open with what was typed, and the caller sees no result yet.
        MessageDlg(tr1("QVMessage1", "Please enter a name for the group"), MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    done(ModalResult::Ok);
}

void TfrmGroupProp::reject()
{
    if (adminui::mayDiscardEdits(m_dirty))
        QDialog::reject();
}
