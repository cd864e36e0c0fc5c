#pragma once

#include "content/template/TemplateMapping.h"
#include "content/template/TemplateStepPage.h"
#include "server/QVWebServices.h"

#include <QList>

#include <memory>
#include <optional>

namespace Ui {
class TfrmTemplateStep4;
}

// The action step of the template wizard: one row per link of the content, tracking it with an action
// of the creative, a shared, auto-named or new action. The wizard embeds the page, hands it its state
// through the context and calls FindLinks, UnmappedManualLink and ApplyActionMappings; showing the page
// builds the rows.
class TfrmTemplateStep4 : public TemplateStepPage
{
    Q_OBJECT
public:
    struct TVarPnl : TemplateStepRows::RowWidgets
    {
        int ChoiceIndex = -1;
        bool AutoMapped = false;
        qint32 AutoEventID = 0;
        QString AutoEventName;
        QString AnchorText;
        QString HREF;
        bool Changed = false;
        std::shared_ptr<TActionComboItem> AutoNamedChoice; // its entry in AutoNamedChoices
        qint32 CreatedEventID = 0; // the action auto-created for this link at a finish
    };

    explicit TfrmTemplateStep4(QWidget *parent = nullptr);
    ~TfrmTemplateStep4() override;

    // Scans TemplateHTML for links into TemplateEvents and LinkTail; true when there is one.
    bool FindLinks();
    void FormShow() override;
    // The link of the first row still on "Manually Create New Action"; nothing when there is none.
    std::optional<QString> UnmappedManualLink() const;
    // Resolves the checked rows' actions on the server and writes ProcessedHTML with their tokens.
    void ApplyActionMappings();

    QList<std::shared_ptr<TVarPnl>> Rows;
    ActionChoices Choices;
    ActionChoices AutoNamedChoices;
    int NewActionCount = 0;
    QString LinkTail;
    bool Building = false;

public Q_SLOTS:
    void ComboChange(int row) override;
    void ButtonClick(int row) override;

protected:
    int rowCount() const override { return int(Rows.size()); }
    const TemplateStepRows::RowWidgets &rowAt(int row) const override { return *Rows.at(row); }
    void placeControls(const TemplateStepRows::RowWidgets &row, int width) const override;

private:
    void FillCombos();
    void ShowActionWindow(int row);
    std::shared_ptr<TActionComboItem> entryAt(int row, int index) const;

    std::unique_ptr<Ui::TfrmTemplateStep4> ui;
    int m_filling = 0; // the combos are being refilled: a command chosen by default opens nothing
};
