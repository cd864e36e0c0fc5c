#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmEventURLs;
}

class QPlainTextEdit;

// A read-only list of an action's tracked addresses; the opener fills memoURLS.
class TfrmEventURLs : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEventURLs(QWidget *owner = nullptr);
    ~TfrmEventURLs() override;

    QPlainTextEdit *memoURLS() const;
    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnNext1Click();

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmEventURLs> ui;
};

// The report viewer's drill-down: the action's automatically mapped addresses, fetched and shown.
void showEventURLs(QWidget *owner, qint32 eventId);
