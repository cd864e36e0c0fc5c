#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrmActionInfo;
}

// The addresses the server maps to an action by itself, with the removal of such a mapping; without
// an action it lists URLList and offers no removal.
class TfrmActionInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmActionInfo(QWidget *owner = nullptr);
    ~TfrmActionInfo() override;

    std::shared_ptr<QVWebServices::QVEvent> Event;
    QStringList URLList;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnRemoveClick();
    void btnNext1Click();

private:
    void FormShow();
    void fillFromEvent();

    std::unique_ptr<Ui::TfrmActionInfo> ui;
};
