#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace Ui {
class TfrmDeployCols;
}

class QListWidget;
class TXPButton;

// The deployment manager's column catalogue, in catalogue order (entry numbers 0 to 32), in English.
const QStringList &deployColumnCatalogue();

// "Select Columns": one check box per catalogue entry. Made once by the deployment manager and shown
// again at each use; its check marks are the column choice, kept between showings. Done refuses to
// close with nothing checked.
class TfrmDeployCols : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDeployCols(QWidget *owner);
    ~TfrmDeployCols() override;

    // The checked entry numbers in catalogue order, and checking exactly the given ones.
    QList<int> checkedEntries() const;
    void setCheckedEntries(const QList<int> &entries);

    QListWidget *lbCols() const;
    TXPButton *XPButton1() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void XPButton1Click();

protected:
    // Without a close box, Escape is the one other way out: it closes as Done does.
    void reject() override;

private:
    std::unique_ptr<Ui::TfrmDeployCols> ui;
};

// The column picker of the deployment manager while the manager is open.
extern QPointer<TfrmDeployCols> frmDeployCols;
