#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmVMTA;
}

// "VMTA Properties": the server, name and IP string of a VMTA. Done needs all three.
class TfrmVMTA : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmVMTA(QWidget *parent = nullptr);
    ~TfrmVMTA() override;

    std::unique_ptr<Ui::TfrmVMTA> ui;

public Q_SLOTS:
    void btnDoneClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
};

// The message Done shows for what is missing, empty when nothing is.
QString vmtaDialogProblem(int serverIndex, const QString &name, const QString &ip);
