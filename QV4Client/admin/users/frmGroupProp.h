#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class TXPButton;

// The fields of one user group. The caller fills it, shows it and makes the service call itself.
class TfrmGroupProp : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmGroupProp(QWidget *parent = nullptr);

    void InitNew();
    void InitEdit();
    void SetReadOnly();

    QString GroupName() const;
    void setGroupName(const QString &name);
    QString Description() const;
    void setDescription(const QString &description);
    bool IsolateRecipients() const;
    void setIsolateRecipients(bool isolate);
    void setIsolateLocked(bool locked);

    QLineEdit *NameEdit = nullptr;
    QLineEdit *DescEdit = nullptr;
    QCheckBox *chkIsolateRecipients = nullptr;
    TXPButton *OKBtn = nullptr;
    TXPButton *CancelBtn = nullptr;

    void setVisible(bool visible) override;
    // Escape and the close box ask before typed work is thrown away.
    void reject() override;

public Q_SLOTS:
    void OKBtn_Click();

private:
    QString m_title;
    bool m_dirty = false;
};

extern QPointer<TfrmGroupProp> frmGroupProp;
