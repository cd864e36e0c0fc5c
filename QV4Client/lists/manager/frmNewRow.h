#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QCheckBox;
class QLabel;
class QTableWidget;
class TXPButton;

namespace Ui {
class TfrmNewRow;
}

// The dialog that adds one row to a list or edits one: field names and values, and three recipient
// settings. Unless the caller saves, Done sends the row by the type of the list open in the records
// editor and refreshes the editor's page.
class TfrmNewRow : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewRow(QWidget *parent = nullptr);
    ~TfrmNewRow() override;

    bool EditMode = false;
    // The row edited (not owned).
    std::shared_ptr<QVWebServices::QVRecipientRecord> Recipient;
    int CategoryID = 0;
    bool IsSuppressionList = false;
    // Done only builds FieldValues; the caller sends them.
    bool CallerSaves = false;
    // One value per field of ListFields, in that order, built by Done.
    QVWebServices::ArrayOfQVFieldValue FieldValues;

    bool GetUnsubscribed() const;
    void SetUnsubscribed(bool value);
    bool GetPrefersText() const;
    void SetPrefersText(bool value);
    bool GetRSSOnly() const;
    void SetRSSOnly(bool value);

    void setVisible(bool visible) override;
    void FormShow();
    void FillValues();
    void SetSkin();
    // Tab and Shift+Tab move between the editor's rows; true when the key was taken.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);

    // The values the editor's rows hold, in row order.
    QStringList editorValues() const;

    QLabel *lbltitle() const;
    QTableWidget *vedit() const;
    QCheckBox *cbPrefersText() const;
    QCheckBox *cbUnsubscribed() const;
    QCheckBox *chkRSSOnly() const;
    TXPButton *btnNext1() const;
    TXPButton *XPButton2() const;

public Q_SLOTS:
    void btnNext1Click();
    void XPButton2Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void done1();
    void send();

    std::unique_ptr<Ui::TfrmNewRow> ui;
    bool m_shownOnce = false;
};

// The row dialog while the records editor edits a row.
extern QPointer<TfrmNewRow> frmNewRow;
