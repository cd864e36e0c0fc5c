#pragma once

#include "content/variables/ContentTokens.h"
#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <optional>

namespace Ui {
class TfrmNewVar;
}

// Creates or modifies one variable of the current creative: names, type, default value with
// conditional values, its behaviour in the send wizard and an optional lookup. Done saves it (or, when
// Deferred, leaves it for StoreToVariable); the opener tells Done from Cancel by the modal result.
class TfrmNewVar : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewVar(QWidget *owner = nullptr);
    ~TfrmNewVar() override;

    quint8 EditMode = 0;
    bool Deferred = false;
    qint32 VariableID = 0;
    std::shared_ptr<QVWebServices::QVVariableValue> DefValue;
    int InitVariableType = 6;
    qint32 InitLookupID = 0;
    qint32 InitLookupResult = 0;
    qint32 InitLookupCombo = 0;
    qint32 InitDefaultField = -1;
    bool InitForceMap = false;
    std::shared_ptr<QVWebServices::QVVariable> WizardItem;
    // The rows of the template wizard's variable step while it is open; nothing otherwise.
    std::optional<QList<WizardVariableRow>> WizardRows;

    qint32 LookupID = 0;
    qint32 LookupResult = 0;
    qint32 LookupCombo = 0;
    qint32 DefaultField = 0;
    bool Shown = false;

    // What the opener shows before the window opens and reads after it closes. The flags go through
    // their boxes, so their handlers run as for a click.
    void setTitle(const QString &text);
    void setNames(const QString &name, const QString &parseName);
    QString variableName() const;
    void setDefaultValueText(const QString &text);
    void setFlags(bool required, bool readonly, bool hidden, bool shared);
    bool shareChecked() const;
    void setForceMap(bool forceMap);

    void StoreToVariable();
    void LockControls();
    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnNext1Click();
    void XPButton2Click();
    void btncondClick();
    void cbrequiredClick();
    void cbreadonlyClick();
    void cbhideClick();
    void cblutClick();
    void cbLutTableChange();
    void cblutoutputChange();
    void cblutcomboClick();
    void cblutdisplayChange();
    void btnnewtableClick();
    void cbforcemapClick();
    void cbDefFieldChange();

protected:
    void reject() override;

private:
    void FormShow();
    void LoadLookupTables();
    void setCondGlyph();
    void setLookupExpanded(bool expanded);
    std::shared_ptr<QVWebServices::QVLookupTable> selectedTable() const;

    std::unique_ptr<Ui::TfrmNewVar> ui;
};
