/*
 * Asks for a number in an editable combo box and stays open until the text parses as an integer.
 * The check sits in the done override because accept and reject both end there, so cancelling is
 * held to it as well. No result is stored; the number stays in the combo box as text.
 */
#include "reports/quicktotals/frmTopDomains.h"

#include "reports/quicktotals/DialogParts.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

TfrmTopDomains::TfrmTopDomains(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmTopDomains"));
    setWindowTitle(QStringLiteral("Domains"));
    auto *row = new QHBoxLayout;
    row->addWidget(plainLabel(this, "Label1", QStringLiteral("Display Top")));
    m_cbTop = namedChild<QComboBox>(this, "cbTop");
    m_cbTop->setEditable(true);
    m_cbTop->addItems({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("20"),
                       QStringLiteral("50")});
    m_cbTop->setCurrentText(QStringLiteral("5"));
    ignoreUnfocusedWheel(m_cbTop);
    row->addWidget(m_cbTop);
    row->addWidget(plainLabel(this, "Label2", QStringLiteral("Domain(s)")));
    m_btndone = namedButton(this, "btndone", QStringLiteral("&Done"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_btndone, 0, Qt::AlignRight);
    connect(m_btndone, &QPushButton::clicked, this, &TfrmTopDomains::btndoneClick);
    TranslateControl(this);
    applyDialogSkin(this, nullptr, nullptr);
}

void TfrmTopDomains::btndoneClick()
{
    done(Accepted);
}

void TfrmTopDomains::done(int result)
{
    // Every way of closing goes through the number check.
    const QString text = m_cbTop->currentText();
    bool ok = false;
    // Only the success flag matters here. " 20 " passes after trimming, while an empty text, "2.5"
    // or a number too large for int fails; no range is checked, so 0 passes.
    text.trimmed().toInt(&ok);
    if (!ok) {
        ShowMessage(
            QStringLiteral("'%1' is not a valid integer value").arg(text) + QStringLiteral(". ") +
            TranslatePhrase("frmTopDomains", "frmstring1", QStringLiteral("Please enter another value.")));
        // Returning without the base call keeps the dialog open with the typed text in place.
        return;
    }
    QDialog::done(result);
}
