#pragma once

#include "server/QVWebServices.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace Ui {
class TfrmTemplateStep1;
}

// The wizard's first page: the content's name, type, variable delimiters, upload and share choices and
// encoding; the content editor sits in pnlEditor below them.
class TfrmTemplateStep1 : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmTemplateStep1(QWidget *parent = nullptr);
    ~TfrmTemplateStep1() override;

    QLineEdit *edName() const;
    QComboBox *cbType() const;
    QLineEdit *edStart() const;
    QLineEdit *edEnd() const;
    QCheckBox *cbUploadImages() const;
    QCheckBox *cbShareTemp() const;
    QComboBox *cbEncodings() const;
    QWidget *pnlEditor() const;
    // The code text's character count, set by the editor.
    QLabel *lblCharCount() const;

    // Fills cbEncodings with the encodings (the entries keep them), the UTF-8 one selected.
    void setEncodings(const QVWebServices::ArrayOfQVEncodingInfo &encodings);

    // The encoding entry selected, or null.
    std::shared_ptr<QVWebServices::QVEncodingInfo> SelectedEncoding() const;
    // Its Name, or empty.
    QString SelectedEncodingName() const;
    // Selects the first entry of that code page; no match changes nothing.
    void SelectEncodingByCodePage(int codePage);

private:
    std::unique_ptr<Ui::TfrmTemplateStep1> ui;
    QVWebServices::ArrayOfQVEncodingInfo m_encodings;
};

// The wizard's first page while it exists.
extern QPointer<TfrmTemplateStep1> frmTemplateStep1;
