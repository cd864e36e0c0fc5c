#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <memory>
#include <vector>

namespace Ui {
class TfrmEditVariable;
}

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QWidget;
class TfrmEditVariable;
class TConditionalValuePanel;

// One condition of a conditional value: first operand, operator, second operand, joining word.
class TConditionPanel
{
public:
    TConditionPanel(TConditionalValuePanel *owner, int position);
    ~TConditionPanel();
    TConditionPanel(const TConditionPanel &) = delete;
    TConditionPanel &operator=(const TConditionPanel &) = delete;

    void RowResize();

    QFrame *row() const { return m_row.get(); }
    QLineEdit *operand1 = nullptr;
    QLineEdit *operand2 = nullptr;
    QComboBox *operatorList = nullptr;
    QComboBox *combine = nullptr;

private:
    std::unique_ptr<QFrame> m_row;
};

// One conditional value: a header bar, its condition rows, the value it uses and its buttons. Owns
// the controls it makes.
class TConditionalValuePanel
{
public:
    TConditionalValuePanel(TfrmEditVariable *form, QWidget *parent, const QColor &rowColour);
    ~TConditionalValuePanel();
    TConditionalValuePanel(const TConditionalValuePanel &) = delete;
    TConditionalValuePanel &operator=(const TConditionalValuePanel &) = delete;

    TConditionPanel *AddCondition();
    QString GetValue() const;
    void SetValue(const QString &value);
    void Relayout();
    void PanelResize();

    // The joining word of the row at position was chosen.
    void CombineChange(int position);
    void HtmlTemplateChange();
    void TextTemplateChange();

    QFrame *panel() const { return m_panel.get(); }
    const std::vector<std::unique_ptr<TConditionPanel>> &rows() const { return m_rows; }
    int height() const;

    QLineEdit *valueEdit = nullptr;
    QPlainTextEdit *valueMemo = nullptr;
    QComboBox *valueList = nullptr;
    QLabel *htmlLabel = nullptr;
    QLabel *textLabel = nullptr;
    QComboBox *htmlCombo = nullptr;
    QComboBox *textCombo = nullptr;
    QToolButton *removeButton = nullptr;
    QToolButton *insertVarButton = nullptr;
    QToolButton *htmlEditorButton = nullptr;
    QLabel *backgroundLabel = nullptr;
    QLabel *headerLabel = nullptr;
    QLabel *valueLabel = nullptr;

private:
    friend class TConditionPanel;
    TfrmEditVariable *m_form;
    std::unique_ptr<QFrame> m_panel;
    std::vector<std::unique_ptr<TConditionPanel>> m_rows;
    // A list value that the list cannot show (no entries) is kept as it came.
    QString m_keptValue;
};

// Edits one value whose outcome depends on conditions: a variable's default text with conditional
// values, or a message's default content pair with conditional content. The caller sets the fields,
// shows it modally and reads VariableValue or ContentValue back; Done leaves new objects there.
class TfrmEditVariable : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditVariable(QWidget *owner = nullptr);
    ~TfrmEditVariable() override;

    bool IsReadOnly = false;
    QVWebServices::ArrayOfQVSAMVariable *Variables = nullptr;
    int VariableIndex = 0;
    std::shared_ptr<QVWebServices::QVVariableValue> VariableValue;
    QVWebServices::ArrayOfQVComboValue *ComboValues = nullptr;
    QVWebServices::ArrayOfQVSAMTemplate *HtmlTemplateList = nullptr;
    QVWebServices::ArrayOfQVSAMTemplate *TextTemplateList = nullptr;
    std::shared_ptr<QVWebServices::QVTemplateValue> ContentValue;

    int EditorMode = 0;
    bool IsHtml = false;

    const std::vector<std::unique_ptr<TConditionalValuePanel>> &panels() const { return m_panels; }
    const QStringList &parseNames() const { return m_parseNames; }
    QMenu *mnuVariables() const { return m_mnuVariables; }
    // The content choices, which the send wizard reads after the window has closed (0 is "None").
    QComboBox *cbHtmlTemplate() const;
    QComboBox *cbTextTemplate() const;

    TConditionalValuePanel *AddConditionalValuePanel();
    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnDoneClick();
    void btnCancelClick();
    void btnAddConditionalClick();
    void RemoveButtonClick(TConditionalValuePanel *panel);
    void btnInsertVarClick();
    // The menu's item at that tag was chosen; panel is the menu's tag (null for the default value).
    void mnuInsertVarClick(int tag);
    void btnHtmlEditorClick();
    void cbHtmlTemplateChange();
    void cbTextTemplateChange();
    void ScrollBoxResize();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void reject() override;

private:
    friend class TConditionalValuePanel;
    void FormShow();
    void FormResize();
    void InitializeVariableEditor();
    void InitializeTemplateEditor();
    void buildVariableMenu(bool skipEdited);
    void SetVariableValue();
    void SetTemplateValue();
    void updateScrollRange(bool toEnd);
    void panelHeightChanged(TConditionalValuePanel *panel, int delta);
    void fillContentCombo(QComboBox *combo, const QStringList &names) const;
    void fillConditions(TConditionalValuePanel *panel, const QVWebServices::ArrayOfQVCondition &conditions);
    QVWebServices::ArrayOfQVCondition conditionsOf(const TConditionalValuePanel *panel) const;
    // The value text of a panel's HTML-editor button, or the default's when panel is null.
    void editHtml(TConditionalValuePanel *panel);

    std::unique_ptr<Ui::TfrmEditVariable> ui;
    QWidget *m_scrollContent = nullptr;
    QMenu *m_mnuVariables = nullptr;
    TConditionalValuePanel *m_menuPanel = nullptr;
    std::vector<std::unique_ptr<TConditionalValuePanel>> m_panels;
    QStringList m_parseNames;
    QStringList m_comboDisplays;
    QStringList m_comboValues;
    QStringList m_htmlNames;
    QList<qint32> m_htmlIds;
    QStringList m_textNames;
    QList<qint32> m_textIds;
    QString m_keptDefault;
    int m_minimumHeight = 153;
};
