// Finish: the mapping checked, the whole file read once, and the destination made on the server.

#include "import/wizard/frmImporter.h"

#include "import/readers/ImportFileReader.h"
#include "import/wizard/ImportReaderSource.h"
#include "import/wizard/ImporterUiHelpers.h"
#include "ui_frmImporter.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/MessageDialogs.h"
#include "foundation/WindowHelpers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

using namespace QVWebServices;
using namespace ImporterUi;

// Runs the steps in order of consequence: the rows are checked, the user is asked about the key,
// the file is read through, and only then is anything made on the server. Each step that fails
// returns with the page still showing, so the user can correct the mapping and press Finish again.
void TfrmImporter::btnFinishClick()
{
    const int kind = TargetKind;
    QList<FinishRow> rows;
    for (TColumnPanel *panel : ColumnPanels) {
        FinishRow row;
        row.checked = panel->IncludeBox->isChecked();
        // For kind 2 the column name comes from the row's own edit box and there is no field to
        // choose, hence -1. The other kinds pass the chosen field and the source column's name.
        row.fieldIndex = kind == 2 ? -1 : panel->chosenField();
        row.newFieldName = panel->NewFieldName;
        row.nameEdit = kind == 2 ? panel->NameEdit->text() : panel->SourceColumn().Name;
        row.keyPressed = panel->KeyButton->isChecked();
        row.columnName = panel->SourceColumn().Name;
        rows.append(row);
    }
    const bool eightBit = eightBitImport();
    // A Unicode file that can go out as 8-bit text is not presented as Unicode, so eightBit has to
    // be worked out first.
    const FinishCheck check = checkFinish(kind, Reader->IsUnicode() && !eightBit, rows, ListFields);
    // The numbers index ColumnPanels, which works because rows was filled in the same order. This
    // comes before the error test, so the boxes are cleared even when Finish stops with a message.
    for (int r : check.unchecked) {
        TColumnPanel *panel = ColumnPanels[r];
        // m_updating marks the change of the box as the program's own. The field box and the
        // colours are then brought into line by hand.
        panel->m_updating = true;
        panel->IncludeBox->setChecked(false);
        panel->m_updating = false;
        panel->FieldBox->setEnabled(false);
        panel->setColours();
    }
    if (!check.error.isEmpty()) {
        MessageDlg(check.error, MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // The question comes first because it needs only the preview records, while the check reads
    // the whole file.
    if (!confirmKeyColumn() || !checkSourceFile(eightBit))
        return;
    m_eightBit = eightBit;
    if (!createDestination())
        return;
    ui->pgMain->setCurrentWidget(ui->tabStatus);
    StartImport();
}

QList<quint8> TfrmImporter::importMask() const
{
    // One entry per panel, in panel order: with three columns and the second left out, the mask is
    // 1, 0, 1.
    QList<quint8> mask;
    for (const TColumnPanel *panel : ColumnPanels)
        mask.append(panel->IsIncluded() ? 1 : 0);
    return mask;
}

// A UTF-8 file without a byte-order mark is 8-bit text that happens to be valid UTF-8: a suppression
// list, which takes 8-bit text only, takes it when the imported values fit.
bool TfrmImporter::eightBitImport() const
{
    return isSingleField(TargetKind) && Reader->Format() != 2 && Reader->Utf8() &&
           !startsWithUtf8Mark(Reader->FileName());
}

// Asked before a column that holds other delimiters becomes an e-mail key: a file read with the wrong
// delimiter would otherwise import each whole line as one address.
bool TfrmImporter::confirmKeyColumn()
{
    const int kind = TargetKind;
    for (const TColumnPanel *panel : ColumnPanels) {
        if (!panel->IncludeBox->isChecked())
            continue;
        const int k = panel->chosenField();
        // The chosen index can lie outside ListFields, so it is used for a lookup only when known
        // is true.
        const bool known = k >= 0 && k < ListFields.size();
        QVFieldType type = QVFieldType::QVFT_STRING;
        // For kind 0 the key's type is that of the new field, else of the known field, else the
        // one detected in the source. For kind 1 the existing field's PrimaryKey flag decides, not
        // the button. Kinds 4 and 5 treat a pressed key as an e-mail address. Other columns are
        // passed over without a question.
        if (kind == 0 && panel->KeyButton->isChecked())
            type = panel->isNewField() ? panel->NewFieldType
                   : known             ? ListFields.at(k).FieldType
                                       : panel->SourceColumn().DetectedType;
        else if (kind == 1 && known && ListFields.at(k).PrimaryKey)
            type = ListFields.at(k).FieldType;
        else if ((kind == 4 || kind == 5) && panel->KeyButton->isChecked())
            type = QVFieldType::QVFT_EMAIL;
        else
            continue;
        if (type != QVFieldType::QVFT_EMAIL)
            continue;
        // Only the preview records are looked at, so a delimiter that first appears further down
        // the file raises no question. A record too short for the column adds an empty value.
        QStringList values;
        for (const QStringList &record : std::as_const(m_previewRecords))
            values.append(record.value(panel->Index));
        const QChar found = foreignDelimiter(values, Reader->Format() == 0 ? Reader->Delimiter() : QChar(0));
        // Any answer but Yes stops Finish. With several such columns, each one is asked about in
        // turn.
        if (!found.isNull() &&
            MessageDlg(foreignDelimiterQuestion(panel->SourceColumn().Name, found), MsgDlgType::Warning,
                       {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
            return false;
    }
    return true;
}

// The whole file is read once as the run will read it before anything is made on the server, so that
// a file the reader cannot import (a ragged or unreadable record anywhere) leaves no list behind.
bool TfrmImporter::checkSourceFile(bool eightBit)
{
    // The worker writes this text, and uses mask and eightBit, through references to this
    // function's locals. That relies on readOnWorker not returning before the work has ended.
    QString error;
    {
        // The inner block ends the wait cursor before the message box below appears.
        WaitCursor wait;
        const QList<quint8> mask = importMask();
        readOnWorker(this, [&] {
            Reader->SetColumnMask(mask);
            ImportReaderSource source(*Reader, mask, eightBit);
            // Failures are turned into text on the worker itself, so that EndRead is still reached
            // after a read that threw.
            try {
                Reader->BeginRead();
                // The heading record is taken off first, so that it is not checked as data.
                if (HasHeadings)
                    source.skipHeadings();
                error = describeReadFailure(readToTheEnd(source), sourceColumnNames());
            } catch (...) {
                error = describeReadFailure(std::current_exception(), sourceColumnNames());
            }
            Reader->EndRead();
        });
    }
    // An empty text is the sign that the read reached the end without a failure.
    if (error.isEmpty())
        return true;
    MessageDlg(tr5("QVMessage5", "An error occured processing the source file.") + QStringLiteral("\n") +
                   error,
               MsgDlgType::Error, MsgDlgBtn::OK);
    return false;
}

QStringList TfrmImporter::sourceColumnNames() const
{
    QStringList names;
    // Without headings the list stays empty, so the failure text gets no column names from here.
    if (HasHeadings) {
        for (const TSourceColumn &column : SourceColumns)
            names.append(column.Name);
    }
    return names;
}

QString TfrmImporter::madeDestinationNote(qint64 records) const
{
    // Nothing was created when the destination already existed (kinds 1 and 3), so there is
    // nothing to tell the user.
    if (m_madeKind.isEmpty())
        return {};
    return QStringLiteral("The %1 \"%2\" was created for this import and stays on the server with the %3 "
                          "records imported before the failure.")
        .arg(m_madeKind, m_madeName)
        .arg(records);
}

// Makes the destination, or for an existing one only ties the columns to its fields. Either way
// the included columns get the FieldID of their target. A failure is reported and gives false,
// which keeps btnFinishClick from starting the run.
bool TfrmImporter::createDestination()
{
    const int kind = TargetKind;
    // Cleared before the attempt, so that a name left from an earlier Finish is not reported for
    // this one.
    m_madeKind.clear();
    m_madeName.clear();
    try {
        WaitCursor wait;
        switch (kind) {
        case 0:
            CreateNewRecipientList();
            break;
        case 4:
            ListID = ListManager->CreateSuppressionList(Token, NewListName, NewListDescription,
                                                        ListCategoryID, false);
            // The create call takes no opt-out or opt-in setting, so a second call sends them for
            // the new ListID.
            ListManager->UpdateList(Token, ListID, NewListName, NewListDescription, ListCategoryID,
                                    NewListAllowOptout, NewListAllowOptin, nullptr, false);
            break;
        case 6:
            ListID = ListManager->CreateDomainSuppressionList(Token, NewListName, NewListDescription,
                                                              ListCategoryID, false);
            break;
        case 8:
            ListID = ListManager->CreateMD5SuppressionList(Token, NewListName, NewListDescription,
                                                           ListCategoryID, false);
            break;
        case 2:
            CreateNewLookup();
            break;
        case 1:
            for (TColumnPanel *panel : ColumnPanels) {
                const int k = panel->chosenField();
                // Columns left out, or without a field of the list, keep the FieldID they had.
                if (!panel->IncludeBox->isChecked() || k < 0 || k >= ListFields.size())
                    continue;
                const TListField &field = ListFields.at(k);
                panel->SourceColumn().FieldID = field.ID;
                if (field.StorageType == 1)
                    ListManager->UpdateField(Token, ListID, field.ID, field.Name,
                                             panel->SourceColumn().Sample);
            }
            break;
        case 3:
            for (TColumnPanel *panel : ColumnPanels) {
                const int k = panel->chosenField();
                if (panel->IncludeBox->isChecked() && k >= 0 && k < ListFields.size())
                    panel->SourceColumn().FieldID = ListFields.at(k).ID;
            }
            break;
        default:
            break;
        }
        // Reached only when the server calls have succeeded; an exception skips it and both texts
        // stay empty.
        if (kind == 0 || kind == 4 || kind == 6 || kind == 8) {
            m_madeKind = QStringLiteral("list");
            m_madeName = NewListName;
        } else if (kind == 2) {
            m_madeKind = QStringLiteral("lookup table");
            m_madeName = NewLookupName;
        }
    } catch (...) {
        // The main window reports it; what was created stays, and the page stays for another try.
        handleAppException(std::current_exception());
        return false;
    }
    return true;
}

// Describes a field for each checked column, creates the list with them, and then gives every
// source column its field's ID. The second loop walks the panels in the same order as the first,
// so the boxes must not change in between.
void TfrmImporter::CreateNewRecipientList()
{
    ArrayOfQVListField fields;
    QList<TColumnPanel *> checked;
    for (TColumnPanel *panel : ColumnPanels) {
        if (!panel->IncludeBox->isChecked())
            continue;
        auto field = std::make_shared<QVListField>();
        field->PrimaryKey = panel->KeyButton->isChecked();
        // The button means the opposite of the flag: pressed, it forbids duplicates.
        field->AllowDupes = !panel->DupeButton->isChecked();
        const int k = panel->chosenField();
        // A column mapped to a known field takes that field's ID, name and storage type. Otherwise
        // the field is a new one, sent with ID 0 and the settings kept in the panel.
        if (k >= 0 && k < ListFields.size()) {
            field->ID = ListFields.at(k).ID;
            field->Name = ListFields.at(k).Name;
            field->StorageType = QVFieldStorageType(ListFields.at(k).StorageType);
        } else {
            field->ID = 0;
            field->FieldType = panel->NewFieldType;
            field->Name = panel->NewFieldName;
            field->SourceColumn = panel->SourceColumn().Name;
            field->UserAccess = panel->NewFieldUserAccess;
            field->StorageType = QVFieldStorageType(panel->NewFieldStorage);
        }
        field->Created = field->Modified = QDateTime::currentDateTime();
        fields.append(field);
        checked.append(panel);
    }
    // fields is read again after this call: the IDs given to the columns below are the ones it
    // then holds.
    ListID = ListManager->CreateRecipientList(Token, NewListName, NewListDescription, ListCategoryID,
                                              NewListAllowOptout, NewListAllowOptin, fields, nullptr, false);
    // Counts checked panels only, because fields has no entry for the others. With the first and
    // third of three panels checked, they take entries 0 and 1.
    qsizetype k = 0;
    for (TColumnPanel *panel : ColumnPanels) {
        if (!panel->IncludeBox->isChecked()) {
            panel->SourceColumn().FieldID = 0;
            continue;
        }
        const auto field = fields.value(k++);
        if (!field)
            continue;
        panel->SourceColumn().FieldID = field->ID;
        if (int(field->StorageType) == 1)
            ListManager->UpdateField(Token, ListID, field->ID, field->Name, panel->SourceColumn().Sample);
    }
}

void TfrmImporter::CreateNewLookup()
{
    ArrayOfString names;
    qint32 n = 0;
    for (TColumnPanel *panel : ColumnPanels) {
        if (panel->IncludeBox->isChecked() && !panel->KeyButton->isChecked()) {
            // Numbers the value columns from 1 in the order their names are sent. A key followed
            // by two checked columns gives 0, 1 and 2.
            panel->SourceColumn().FieldID = ++n;
            names.append(panel->NameEdit->text());
        } else {
            // Here 0 stands for the key and -1 for a column left out, unlike the recipient list,
            // where a column left out gets 0. A pressed key button gives 0 even if the box is not
            // checked.
            panel->SourceColumn().FieldID = panel->KeyButton->isChecked() ? 0 : -1;
        }
    }
    // The key column is not among the names; only the value columns are passed.
    LookupID = ListManager->CreateLookupTable(Token, CreativeID, NewLookupName, NewLookupShared, names);
}
