#pragma once

#include "sending/wizard/SendRecipients.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class TfrmSendMsg2;
}

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TProfDateTimePicker;
class TfrmSendMsg3;

// Page 2 of the send wizard: recipients, variable values, content and attachments. Page 1 makes it
// (hidden, in the main window's module panel) and drives it through the calls below. The rows' state
// lives in a SendRecipients; the widgets show it and feed the user's input back.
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
    void RebuildVariablePanels();
    void LoadMappableFields();
    // Empties the page for a new send; the next show builds everything again.
    void ResetPage();

    // How page 1, and page 3 (which Next then prepares), are shown; by default through page 1's
    // page switcher.
    std::function<void()> showCreativePage;
    std::function<TfrmSendMsg3 *()> showDeploymentPage;

    sendwizard::SendRecipients &recipients() { return *m_recipients; }
    // The controls of one variable row (null where the row has none).
    struct RowControls
    {
        QFrame *pnlRow = nullptr;
        QLabel *lblRequired = nullptr;
        QLabel *lblName = nullptr;
        QToolButton *btnMap = nullptr;
        QToolButton *btnConditions = nullptr;
        QPushButton *btnContent = nullptr;
        TProfDateTimePicker *dtpDate = nullptr;
        QComboBox *cbValue = nullptr;
        QComboBox *cbMap = nullptr;
        QComboBox *cbComboValues = nullptr;
    };
    const std::vector<RowControls> &rowControls() const { return m_rows; }
    bool rowsBuilt() const { return m_rowsBuilt; }

    bool SuppressReload = false;
    bool SkipSaveOnRebuild = false;
    bool StoredSendToLists = false;
    QString PendingSetupFile;
    bool Resetting = false;
    bool LoadingFromFile = false;

public Q_SLOTS:
    void rblistClick();
    void rbsingleClick();
    void btnSelListsClick();
    void btnSelAttachClick();
    void SpeedButton2Click();
    void btnLoadCFGClick();
    void SaveClick();
    void btnresetClick();
    void btnPrev1Click();
    void btnNext1Click();
    void ToggleMapping(int row);
    void ConditionsClick(int row);
    void EditContentClick(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void setTexts();
    void SetSkin();
    RowControls makeRow(int index);
    // The row's controls from its state.
    void showRow(int index);
    void showInboundRow(int index);
    void connectValueEdit(QComboBox *box, int index);
    void openInboundManager();
    void showFixedTexts();
    // The value combo's text goes to the row; a text the setup cannot keep is refused and put back.
    bool commitValue(int index);
    bool commitValues();
    void checkRadio(QRadioButton *button, bool runHandler);
    void uncheckRadios();
    void focusStop(const sendwizard::NextStop &stop);
    sendwizard::SendRecipients::SetupPlace setupPlace(const QString &fileName) const;
    void nextStep();

    std::unique_ptr<Ui::TfrmSendMsg2> ui;
    std::unique_ptr<sendwizard::SendRecipients> m_recipients;
    std::vector<RowControls> m_rows;
    bool m_rowsBuilt = false;
};
