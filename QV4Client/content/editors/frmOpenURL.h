#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The address prompt of the content editor: Open (or Enter) accepts a non-empty address without its
// leading "http://"; Cancel rejects. The opener tells the two apart by the dialog's result.
class TfrmOpenURL : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmOpenURL(QWidget *owner = nullptr);

    QLineEdit *edURL = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *XPButton1 = nullptr;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnOpenClick();
    void XPButton1Click();
};
