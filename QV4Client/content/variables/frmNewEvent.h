#pragma once

#include "content/variables/ContentTokens.h"
#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <optional>

namespace Ui {
class TfrmNewEvent;
}

// Edits an action's name and its Share and Notify flags, creating or updating it on the server unless
// LocalOnly. The opener tells Done from Cancel by the modal result.
class TfrmNewEvent : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewEvent(QWidget *owner = nullptr);
    ~TfrmNewEvent() override;

    bool LocalOnly = false;
    bool IsModify = false;
    qint32 EventID = 0;
    QObject *ActionRow = nullptr;
    std::shared_ptr<QVWebServices::QVEvent> Event;
    // The action choices of the template wizard's action step while it is open; nothing otherwise.
    std::optional<QList<WizardActionChoice>> WizardChoices;

    // What the opener shows before the window opens and reads after it closes.
    void setActionName(const QString &name);
    QString actionName() const;
    // An action that exists keeps its name: the box is read-only and grey.
    void lockActionName();
    void setShareVisible(bool visible);
    bool shareAction() const;
    bool notifyAction() const;
    void setAdvancedVisible(bool visible);
    // The link the action is for, shown read-only.
    void setLinkTexts(const QString &href, const QString &anchor);

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnNext1Click();
    void XPButton2Click();
    void btnAdvancedClick();

protected:
    void reject() override;

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmNewEvent> ui;
};
