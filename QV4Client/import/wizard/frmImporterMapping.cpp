// The mapping page: the rows that map the source columns to the destination's fields.

#include "import/wizard/frmImporter.h"

#include "import/wizard/ImporterUiHelpers.h"
#include "import/wizard/PreviewGridModel.h"
#include "ui_frmImporter.h"

#include "foundation/WindowHelpers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace QVWebServices;
using namespace ImporterUi;

// Builds the rows that decide which destination field each source column feeds. mappingFor turns
// the chosen destination into TargetKind and runs one of four Show methods, which fill ListFields
// and end in buildRows. That drops the old rows and has createRow make one panel per source
// column. Everything is tied by index: row i stands for SourceColumns[i], FieldIndex points into
// ListFields, and DefaultKey is a source column rather than a field. The lists must therefore be
// complete before buildRows is called.
QList<TFieldEntry> TfrmImporter::fieldEntries() const
{
    QList<TFieldEntry> entries;
    // Keeps the order of ListFields, so a position in the result is the same index that FieldIndex
    // uses.
    for (const TListField &field : ListFields)
        entries.append({field.Name, field.FieldType, field.StorageType == 1});
    return entries;
}

void TfrmImporter::mappingFor(int item)
{
    const int kind = ui->cbDestination->itemData(item).toInt();
    TargetKind = targetKindFor(kind, NewListType, ExistingListType);
    // Kinds 0 and 1 share one path, which asks the server for the fields. What is left after 2 and
    // 3 maps to one fixed field.
    if (TargetKind == 0 || TargetKind == 1)
        ShowRecipientMapping();
    else if (TargetKind == 2)
        ShowNewLookupMapping();
    else if (TargetKind == 3)
        ShowLookupMapping();
    else
        ShowSingleFieldMapping();
}

void TfrmImporter::ShowRecipientMapping()
{
    WaitCursor wait;
    ArrayOfQVSourceColumn columns;
    for (const TSourceColumn &source : std::as_const(SourceColumns)) {
        auto column = std::make_shared<QVSourceColumn>();
        column->Name = source.Name;
        column->LooksLike = source.DetectedType;
        column->LooksUnique = source.LooksUnique;
        column->LooksStatic = source.LooksStatic;
        column->LooksEmpty = source.LooksEmpty;
        columns.append(column);
    }
    // Stays -1 for "no key" unless the call below fills it in.
    qint32 defaultKey = -1;
    const ArrayOfQVListField fields =
        ListManager->GetColumnMappingAndPreferences(Token, columns, TargetKind == 1 ? ListID : 0, defaultKey);
    ListFields.clear();
    for (const auto &field : fields) {
        if (!field)
            continue;
        ListFields.append(
            {field->ID, field->Name, field->FieldType, quint8(field->StorageType), field->PrimaryKey, -1});
    }
    // The answers come back in the array that was sent, one per source column. A missing answer,
    // or an index outside ListFields, becomes -1 so that later lookups stay in bounds: with 5
    // fields, 4 is kept and 5 is not.
    for (qsizetype i = 0; i < SourceColumns.size(); ++i) {
        const auto &answer = columns.value(i);
        const qint32 index = answer ? answer->FieldIndex : -1;
        SourceColumns[i].FieldIndex = index >= 0 && index < ListFields.size() ? index : -1;
        SourceColumns[i].NewColumn = answer ? answer->NewColumn : QString();
    }
    // The key is checked against the source columns, not the fields. An unusable one is replaced
    // by a guess made from the columns themselves.
    DefaultKey = defaultKey >= 0 && defaultKey < SourceColumns.size() ? defaultKey : -1;
    if (DefaultKey == -1)
        DefaultKey = fallbackKeyColumn(SourceColumns, HasHeadings);
    buildRows();
}

void TfrmImporter::ShowSingleFieldMapping()
{
    WaitCursor wait;
    const TListField field = singleFieldOf(TargetKind);
    ListFields = {field};
    DefaultKey = 0;
    // The first column whose detected type matches the field becomes the key; if columns 2 and 4
    // both match, 2 wins. Without a match column 0 stays.
    for (qsizetype i = 0; i < SourceColumns.size(); ++i) {
        if (SourceColumns.at(i).DetectedType == field.FieldType) {
            DefaultKey = qint32(i);
            break;
        }
    }
    // Every column points at the one field, so the user can choose any of them. createRow ticks at
    // most the key column.
    for (TSourceColumn &column : SourceColumns) {
        column.FieldIndex = 0;
        column.NewColumn = field.Name;
    }
    buildRows();
}

// A new lookup has no fields to choose from, so ListFields stays empty and each row offers an
// editable name instead.
void TfrmImporter::ShowNewLookupMapping()
{
    WaitCursor wait;
    ListFields.clear();
    DefaultKey = 0;
    buildRows();
}

// The key goes in first and so has index 0, with the lookup's own columns after it. DefaultKey is
// left alone because buildRows ignores it for this kind.
void TfrmImporter::ShowLookupMapping()
{
    WaitCursor wait;
    ListFields.clear();
    ListFields.append({0, QStringLiteral("Key"), QVFieldType::QVFT_STRING, 2, true, -1});
    for (const auto &column : std::as_const(LookupColumns)) {
        if (column)
            ListFields.append({column->ID, column->Name, QVFieldType::QVFT_STRING, 2, false, -1});
    }
    QStringList columnNames, fieldNames;
    for (const TSourceColumn &column : std::as_const(SourceColumns))
        columnNames.append(column.Name);
    for (const TListField &field : std::as_const(ListFields))
        fieldNames.append(field.Name);
    const QList<int> matches = matchLookupColumns(columnNames, fieldNames);
    // A column without a match gets -1 and starts unmapped.
    for (qsizetype j = 0; j < SourceColumns.size(); ++j)
        SourceColumns[j].FieldIndex = matches.value(j, -1);
    buildRows();
}

void TfrmImporter::clearRows()
{
    // The group goes whole: taking its buttons out one by one costs a pass over the group each, which
    // a file of many columns pays for squared.
    m_keyGroup = newKeyGroup();
    for (TColumnPanel *panel : ColumnPanels)
        panel->deleteLater();
    ColumnPanels.clear();
    // Taken out first because setWidget would delete the old contents at once. deleteLater waits
    // for the event loop, so a widget whose signal is still being handled survives until its
    // handler returns.
    std::unique_ptr<QWidget> old(ui->sbColumns->takeWidget());
    if (old) {
        old->hide();
        old.release()->deleteLater();
    }
}

void TfrmImporter::buildRows()
{
    ui->sbColumns->hide();
    clearRows();
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("sbColumnsContents"));
    // Rows are 50 pixels high and at least 420 wide: 12 columns in a 380 pixel viewport give
    // contents of 420 by 600.
    const int width = std::max(420, ui->sbColumns->viewport()->width());
    contents->resize(width, int(SourceColumns.size()) * 50);
    for (int i = 0; i < SourceColumns.size(); ++i)
        createRow(i);
    for (TColumnPanel *panel : ColumnPanels)
        panel->setParent(contents);
    ui->sbColumns->setWidget(contents);
    // setParent hides a widget, so each panel has to be shown again after the move.
    for (TColumnPanel *panel : ColumnPanels)
        panel->show();
    // The range check also covers a source without columns, where DefaultKey may be 0 with no row
    // to tick.
    if (TargetKind != 3 && DefaultKey >= 0 && DefaultKey < int(ColumnPanels.size())) {
        ColumnPanels[DefaultKey]->KeyButton->setChecked(true);
        ColumnPanels[DefaultKey]->DupeButton->setChecked(true);
    }
    const bool keyShown = TargetKind != 1 && TargetKind != 3 && TargetKind != 5;
    m_grid->setKeyColumn(keyShown ? DefaultKey : -1);
    ui->sbColumns->show();
    // createRow refreshed each row before the later rows had set their MappedColumn. This pass
    // runs with all of them set.
    repaintRows();
}

void TfrmImporter::createRow(int index)
{
    // Sized against a parent of the final width; buildRows moves it into the scroll box.
    QWidget sizing;
    sizing.resize(std::max(420, ui->sbColumns->viewport()->width()), 50);
    auto *panel = new TColumnPanel(index, this, &sizing);
    // Must happen before the method returns: sizing is a local widget and would delete the panel
    // as its child.
    panel->setParent(nullptr);
    ColumnPanels.push_back(panel);
    const int kind = TargetKind;
    TSourceColumn &column = SourceColumns[index];
    const bool include = includedByDefault(kind, column);
    // Filling the widgets emits the same signals as a user's change; the flag is up while that
    // happens.
    panel->m_updating = true;
    panel->IncludeBox->setText(column.Name);
    panel->IncludeBox->setChecked(isSingleField(kind) ? include && index == DefaultKey : include);
    // For kind 0 only an included column can be the key, for kind 2 any column can, and for the
    // other kinds the buttons are disabled.
    const bool keyEnabled = (include && kind == 0) || kind == 2;
    panel->KeyButton->setEnabled(keyEnabled);
    panel->DupeButton->setEnabled(keyEnabled);
    panel->KeyButton->setVisible(kind != 1 && kind != 3);
    // With an id of its own: the group would look for a free one among all its buttons.
    m_keyGroup->addButton(panel->KeyButton, index);
    if (kind == 2) {
        panel->FieldBox->hide();
        panel->NameEdit->show();
        panel->NameEdit->setEnabled(include);
        panel->NameEdit->setText(column.Name);
    } else {
        panel->FieldBox->setEnabled(isSingleField(kind) ? panel->IncludeBox->isChecked() : include);
        panel->refreshItems();
        // The items have to exist before one is selected, hence refreshItems first. Items follow
        // ListFields, and the one after the last field stands for a new field: with 8 fields that
        // is index 8. Only kind 0 uses it; elsewhere an unmapped column leaves the box blank.
        if (column.FieldIndex >= 0 && column.FieldIndex < ListFields.size()) {
            panel->FieldBox->setCurrentIndex(column.FieldIndex);
            ListFields[column.FieldIndex].MappedColumn = index;
        } else if (kind == 0) {
            panel->NewFieldName = column.NewColumn;
            panel->NewFieldType = column.DetectedType;
            panel->FieldBox->setCurrentIndex(int(ListFields.size()));
        } else {
            panel->FieldBox->setCurrentIndex(-1);
        }
        panel->m_lastField = panel->FieldBox->currentIndex();
    }
    panel->NewFieldButton->setVisible(kind == 0);
    panel->NewFieldButton->setEnabled(include && column.FieldIndex < 0 && kind == 0);
    panel->m_updating = false;
    panel->setColours();
}

void TfrmImporter::repaintRows()
{
    for (TColumnPanel *panel : ColumnPanels) {
        // Kind 2 rows show a name edit instead of a field list, so there is nothing to refresh.
        if (TargetKind != 2)
            panel->refreshItems();
    }
    ui->StringGrid->viewport()->update();
}
