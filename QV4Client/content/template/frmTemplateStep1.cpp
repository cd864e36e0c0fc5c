/*
 * Hands out the controls of the wizard's first page and keeps its encoding combo in step with the
 * list of entries behind it. The accessors return widgets that the page goes on owning, while the
 * encoding methods translate between a combo index, an encoding entry and a code page.
 * setEncodings has to run before a selection can be read.
 */
#include "content/template/frmTemplateStep1.h"

#include "ui_frmTemplateStep1.h"

QPointer<TfrmTemplateStep1> frmTemplateStep1;

using namespace QVWebServices;

TfrmTemplateStep1::TfrmTemplateStep1(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmTemplateStep1>())
{
    ui->setupUi(this);
    frmTemplateStep1 = this;
}

TfrmTemplateStep1::~TfrmTemplateStep1() = default;

QLineEdit *TfrmTemplateStep1::edName() const
{
    return ui->edName;
}
QComboBox *TfrmTemplateStep1::cbType() const
{
    return ui->cbType;
}
QLineEdit *TfrmTemplateStep1::edStart() const
{
    return ui->edStart;
}
QLineEdit *TfrmTemplateStep1::edEnd() const
{
    return ui->edEnd;
}
QCheckBox *TfrmTemplateStep1::cbUploadImages() const
{
    return ui->cbUploadImages;
}
QCheckBox *TfrmTemplateStep1::cbShareTemp() const
{
    return ui->cbShareTemp;
}
QComboBox *TfrmTemplateStep1::cbEncodings() const
{
    return ui->cbEncodings;
}
QWidget *TfrmTemplateStep1::pnlEditor() const
{
    return ui->pnlEditor;
}
QLabel *TfrmTemplateStep1::lblCharCount() const
{
    return ui->lblCharCount;
}

void TfrmTemplateStep1::setEncodings(const ArrayOfQVEncodingInfo &encodings)
{
    m_encodings.clear();
    ui->cbEncodings->clear();
    for (const auto &encoding : encodings) {
        // A null entry is left out of both lists, so that index i of the combo stays index i of
        // m_encodings; SelectedEncoding relies on this.
        if (!encoding)
            continue;
        m_encodings.append(encoding);
        ui->cbEncodings->addItem(encoding->DisplayName.isEmpty() ? encoding->Name : encoding->DisplayName);
    }
    // Code page 65001 is UTF-8; if no entry has it, the selection stays as adding the items left
    // it.
    SelectEncodingByCodePage(65001);
}

std::shared_ptr<QVEncodingInfo> TfrmTemplateStep1::SelectedEncoding() const
{
    const int index = ui->cbEncodings->currentIndex();
    return index >= 0 && index < m_encodings.size() ? m_encodings.at(index) : nullptr;
}

QString TfrmTemplateStep1::SelectedEncodingName() const
{
    const auto encoding = SelectedEncoding();
    return encoding ? encoding->Name : QString();
}

void TfrmTemplateStep1::SelectEncodingByCodePage(int codePage)
{
    for (qsizetype i = 0; i < m_encodings.size(); ++i) {
        if (m_encodings.at(i)->CodePage == codePage) {
            ui->cbEncodings->setCurrentIndex(int(i));
            return;
        }
    }
}
