#pragma once

#include "content/TemplateMapping.h"
#include "content/TemplateStepContext.h"
#include "server/QVWebServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class TfrmTemplateStep3;
}

// The variable step of the template wizard: one row per variable token of the content, mapping it to
// a variable of the creative, a shared variable or a new one. The wizard embeds the page, hands it its
// state through the context, and calls FindVariables, ApplyVariableMappings, CreateVariablesOnServer
// and FreeRows; showing the page builds the rows.
class TfrmTemplateStep3 : public QWidget
{
    Q_OBJECT
public:
    struct TVarPnl
    {
        QPointer<QFrame> Panel;
        QPointer<QCheckBox> CheckBox;
        QPointer<QComboBox> Combo;
        QPointer<QLabel> Label;
        QPointer<QPushButton> Button;
        bool AutoSelected = false;
        int ChoiceIndex = -1;
        QString Token;
    };

    explicit TfrmTemplateStep3(QWidget *parent = nullptr);
    ~TfrmTemplateStep3() override;

    void setContext(const TemplateStepContext &context);
    const TemplateStepContext &context() const { return m_context; }

    // Scans the content for tokens into TemplateVariables; true when there is one.
    bool FindVariables();
    // Builds the rows (run when the page is shown).
    void FormShow();
    // Rewrites ProcessedHTML for the checked rows and notes the variables to create and import.
    void ApplyVariableMappings();
    // Creates the new variables and imports the shared ones (the wizard's finish).
    void CreateVariablesOnServer();
    void FreeRows();

    QList<std::shared_ptr<TVarPnl>> Rows;
    VarChoices Choices;
    int NewVariableCount = 0;
    QList<std::shared_ptr<QVWebServices::QVVariable>> NewVariables;
    QList<qint32> SharedVariableIDs;
    QTimer *Timer1 = nullptr;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void cbAllOnMouseUp();
    void cbAllClick();
    void Timer1Timer();
    // The row's check box, choice and "..." button.
    void CheckBoxClick(int row);
    void ComboChange(int row);
    void ButtonClick(int row);

private:
    std::shared_ptr<TVarPnl> newRow(int index, const QString &token);
    void layoutRows();
    void FillCombos();
    void ShowVariableWindow(int row);
    std::shared_ptr<TVarComboItem> selectedEntry(int row) const;
    void setRowChecked(int row, bool checked);
    void updateSelectAll();

    std::unique_ptr<Ui::TfrmTemplateStep3> ui;
    TemplateStepContext m_context;
    QWidget *m_rowsHost = nullptr;
    bool m_built = false;
    bool m_darkRow = false;
    bool m_filling = false;
    int m_definedThisBuild = 0;
};
