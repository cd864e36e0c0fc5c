#pragma once

#include "content/template/TemplateMapping.h"
#include "content/template/TemplateStepPage.h"
#include "server/QVWebServices.h"

#include <QList>

#include <memory>

namespace Ui {
class TfrmTemplateStep3;
}

// The variable step of the template wizard: one row per variable token of the content, mapping it to
// a variable of the creative, a shared variable or a new one. The wizard embeds the page, hands it its
// state through the context, and calls FindVariables, ApplyVariableMappings, CreateVariablesOnServer
// and FreeRows; showing the page builds the rows.
class TfrmTemplateStep3 : public TemplateStepPage
{
    Q_OBJECT
public:
    struct TVarPnl : TemplateStepRows::RowWidgets
    {
        bool AutoSelected = false;
        int ChoiceIndex = -1;
        QString Token;
    };

    explicit TfrmTemplateStep3(QWidget *parent = nullptr);
    ~TfrmTemplateStep3() override;

    // Scans the content for tokens into TemplateVariables; true when there is one.
    bool FindVariables();
    void FormShow() override;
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

public Q_SLOTS:
    void ComboChange(int row) override;
    void ButtonClick(int row) override;

protected:
    int rowCount() const override { return int(Rows.size()); }
    const TemplateStepRows::RowWidgets &rowAt(int row) const override { return *Rows.at(row); }
    void placeControls(const TemplateStepRows::RowWidgets &row, int width) const override;

private:
    std::shared_ptr<TVarPnl> newTokenRow(const QString &token);
    void FillCombos();
    void ShowVariableWindow(int row);
    std::shared_ptr<TVarComboItem> selectedEntry(int row) const;

    std::unique_ptr<Ui::TfrmTemplateStep3> ui;
    bool m_built = false;
    bool m_filling = false;
    int m_definedThisBuild = 0;
};
