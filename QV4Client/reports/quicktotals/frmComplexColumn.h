#pragma once

#include "reports/quicktotals/ComplexFormula.h"

#include <QDialog>
#include <QList>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTextEdit;
class TXPButton;

// "Complex Column Details": builds a formula column from buttons only, shows it as coloured text and
// creates or updates it on the server. The caller sets EditMode and EditedColumn before showing it.
class TfrmComplexColumn : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmComplexColumn(QWidget *owner);

    bool EditMode = false;
    std::shared_ptr<QVWebServices::QVSummaryColumn> EditedColumn;

    const ComplexFormula &formula() const { return m_formula; }
    QLineEdit *edColumnName() const { return m_edColumnName; }
    QComboBox *cbFormat() const { return m_cbFormat; }
    QTextEdit *reColumnString() const { return m_reColumnString; }
    QMenu *puActions() const { return m_puActions; }
    TXPButton *button(const char *name) const;

    void setVisible(bool visible) override;
    // Escape and the close box ask before a formula or name being made is thrown away.
    void reject() override;

public Q_SLOTS:
    void FormShow();
    void btnAddCreativeClick();
    void btnTotalClick(int tag);
    void AddSymbol(ComplexPartKind kind);
    void btnClearClick();
    void btndoneClick();
    void XPButton1Click();
    void ActionItemClick(qint32 actionId, const QString &name);

private:
    void UpdateButtons();
    void RenderFormula();
    void BuildActionMenu();
    QList<TXPButton *> countButtons() const;

    ComplexFormula m_formula;
    QLabel *m_lblTitle;
    QLineEdit *m_edColumnName;
    QComboBox *m_cbFormat;
    QTextEdit *m_reColumnString;
    QMenu *m_puActions;
    QList<TXPButton *> m_panel;
    bool m_system = false;
    bool m_cancelling = false;
    qsizetype m_loadedParts = 0;
};
