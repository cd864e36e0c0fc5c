#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>

class QListWidget;
class TXPButton;

namespace Ui {
class TfrmLoadQuery;
}

// Lets the user pick a saved or an autosaved list query, and remove saved ones. Result 1 loads the
// selected item (the saved list's selection first), 2 cancels.
class TfrmLoadQuery : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLoadQuery(QWidget *owner = nullptr);
    ~TfrmLoadQuery() override;

    QListWidget *lbQueries() const;
    QListWidget *lbAutoSaved() const;
    TXPButton *XPButton1() const;
    TXPButton *XPButton2() const;
    TXPButton *XPButton3() const;

    // The selected names; empty when the list has no selection.
    QString selectedQuery() const;
    QString selectedAutoSaved() const;

    void setVisible(bool visible) override;
    void FormShow();

public Q_SLOTS:
    void lbQueriesClick();
    void lbAutoSavedClick();
    void XPButton1Click();
    void XPButton2Click();
    void XPButton3Click();

protected:
    void reject() override;

private:
    void fillQueries();

    std::unique_ptr<Ui::TfrmLoadQuery> ui;
    QStringList m_names;
};

extern QPointer<TfrmLoadQuery> frmLoadQuery;
