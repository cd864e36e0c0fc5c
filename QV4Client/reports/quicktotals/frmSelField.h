#pragma once

#include <QDialog>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class TXPButton;

namespace QVWebServices {
class QVListManagerSoap;
}

// "Select Field": list categories, their recipient lists and their fields, each level fetched once
// when its node is first clicked. However the dialog closes, SelectedFieldID is the selected node's
// field, or -1 when no field is selected.
class TfrmSelField : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSelField(QWidget *owner);
    ~TfrmSelField() override;

    qint32 SelectedFieldID = -1;
    QString SelectedFieldName;

    QTreeWidget *lvFields() const { return m_lvFields; }
    TXPButton *btndone() const { return m_btndone; }

    void setVisible(bool visible) override;
    void done(int result) override;

public Q_SLOTS:
    void FormShow();
    void lvFieldsClick();
    void btndoneClick();

private:
    QTreeWidget *m_lvFields;
    TXPButton *m_btndone;
    std::shared_ptr<QVWebServices::QVListManagerSoap> m_listManager;
};
