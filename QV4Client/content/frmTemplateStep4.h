#pragma once

#include "content/TemplateMapping.h"
#include "content/TemplateStepContext.h"
#include "server/QVWebServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class TfrmTemplateStep4;
}

// The action step of the template wizard: one row per link of the content, tracking it with an action
// of the creative, a shared, auto-named or new action. The wizard embeds the page, hands it its state
// through the context and calls FindLinks, UnmappedManualLink and ApplyActionMappings; showing the page
// builds the rows.
class TfrmTemplateStep4 : public QWidget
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

    void setContext(const TemplateStepContext &context);
    const TemplateStepContext &context() const { return m_context; }

    // Scans TemplateHTML for links into TemplateEvents and LinkTail; true when there is one.
    bool FindLinks();
    // Builds the rows (run when the page is shown).
    void FormShow();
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
    QTimer *Timer1 = nullptr;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void cbAllOnMouseUp();
    void cbAllClick();
    void Timer1Timer();
    void CheckBoxClick(int row);
    void ComboChange(int row);
    void ButtonClick(int row);

private:
    void FillCombos();
    void ShowActionWindow(int row);
    std::shared_ptr<TActionComboItem> entryAt(int row, int index) const;
    void setRowChecked(int row, bool checked);
    void updateSelectAll();
    void layoutRows();

    std::unique_ptr<Ui::TfrmTemplateStep4> ui;
    TemplateStepContext m_context;
    QWidget *m_rowsHost = nullptr;
    bool m_darkRow = false;
    int m_filling = 0; // the combos are being refilled: a command chosen by default opens nothing
};
