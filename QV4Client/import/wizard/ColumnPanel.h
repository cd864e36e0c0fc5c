#pragma once

#include "import/wizard/ImporterLogic.h"

#include "server/QVWebServices.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TfrmImporter;

// One mapping row of the destination page: include, key, duplicates and the destination field (or, for
// a new lookup table, the new column's name).
class TColumnPanel : public QWidget
{
    Q_OBJECT
public:
    TColumnPanel(int index, TfrmImporter *importer, QWidget *parent);

    int Index;
    TfrmImporter *Importer;
    QCheckBox *IncludeBox;
    QToolButton *KeyButton;
    QToolButton *DupeButton;
    QComboBox *FieldBox;
    QPushButton *NewFieldButton;
    QLineEdit *NameEdit;
    QString NewFieldName;
    QVWebServices::QVFieldType NewFieldType = QVWebServices::QVFieldType::QVFT_STRING;
    bool NewFieldUserAccess = false;
    quint8 NewFieldStorage = 2;

    TSourceColumn &SourceColumn() const;
    // The field chosen: an index into the wizard's ListFields, ListFields.size() for "New Field", -1 none.
    int chosenField() const;
    bool isNewField() const;
    bool IsIncluded() const;
    void refreshItems();

public Q_SLOTS:
    void IncludeClick();
    void KeyClick();
    void DupeClick();
    void FieldBoxChange();
    void DefineNewField();

private:
    friend class TfrmImporter;
    void setColours();
    bool m_updating = false;
    int m_lastField = -1;
    bool m_dupeState = false;
};
