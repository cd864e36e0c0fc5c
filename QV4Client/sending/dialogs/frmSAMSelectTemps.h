#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TfrmSAMSelectTemps;
}

class QCheckBox;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class TXPButton;

// Item roles of the pickers' rows: the image of ilChecks (0 not chosen, 1 chosen, -1 none) and the
// server ID kept with the row.
namespace PickerRole {
enum : int
{
    Image = Qt::UserRole + 1,
    StateIndex
};
}

// "Select Content": at most one HTML and one text content item of the creative, or proof mode. The
// choice goes to the session (SelectedHTMLTemplate, SelectedTextTemplate, TemplateValue); page 2 reads
// the proof-mode box and writes templatesText() into its content box.
class TfrmSAMSelectTemps : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSAMSelectTemps(QWidget *owner, bool proofMode);
    ~TfrmSAMSelectTemps() override;

    bool proofModeChecked() const;
    // The names Done chose, as page 2 shows them.
    QString templatesText() const;

    QTreeWidget *lvTemps() const;
    QTreeWidget *lvAlt() const;
    QCheckBox *chkProofMode() const;
    TXPButton *btnCriteria() const;
    TXPButton *btnNext1() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void FormShow();
    void lvTempsMouseDown(const QPoint &at);
    void lvAltMouseDown(const QPoint &at);
    void chkProofModeClick();
    void btnCriteriaClick();
    void btnNext1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The close box and Escape end the dialog as Done does: the clicks have already changed the
    // session's choice, so page 2 must show it.
    void reject() override;

private:
    void FillLists();
    void setImage(QTreeWidgetItem *row, int image);
    // A click on a row of either list: the shared choose-or-take-back of one item.
    void chooseRow(QTreeWidget *list, const QPoint &at, bool html);

    std::unique_ptr<Ui::TfrmSAMSelectTemps> ui;
    bool m_proofMode;
    QString m_templatesText;
};
