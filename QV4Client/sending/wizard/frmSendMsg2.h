#pragma once

#include <QString>
#include <QWidget>

// Page 2 of the send wizard: recipients, variable values, content and attachments. Page 1 makes it
// (hidden, in the main window's module panel) and drives it through the calls below.
class TfrmSendMsg2 : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSendMsg2(QWidget *parent = nullptr);
    ~TfrmSendMsg2() override;

    // What page 1 and the main window's host messages set and read.
    void setCreativeName(const QString &name);
    QString listsText() const;
    void setListsText(const QString &text);
    // Checks Recipient List (its handler runs).
    void chooseListMode();

    // Empty name: the creative's stored setup.
    void SaveMessageSetup(const QString &fileName);
    void LoadMessageSetup(const QString &fileName);
    void ClearVariablePanels();
    void BuildVariablePanels();
    void LoadMappableFields();
    // Empties the page for a new send; the next show builds everything again.
    void ResetPage();
};
