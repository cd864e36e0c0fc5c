/*
 * Exercises the dialogs for a new list, a new lookup and a new field, each on its own and without
 * a server. Where a test needs the modal loop, it queues actions and results in ModalSeam, calls
 * execModal and then looks at the result and at the recorded dialogs, where index 0 is the dialog
 * under test and index 1 the message it raised. A refused input leaves the dialog open, so the
 * next queued action goes to that same dialog. The remaining tests call the setters and getters
 * directly or, for the field check, a free function.
 */
#include "lists/manager/frmNewField.h"
#include "lists/manager/frmNewList.h"
#include "lists/manager/frmNewLookup.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

using namespace QVWebServices;

// Lets these enums serve as column types in addColumn and QFETCH. The macro has to stand at global
// scope, outside any namespace.
Q_DECLARE_METATYPE(QVWebServices::QVFieldType)
Q_DECLARE_METATYPE(QVWebServices::QVListType)
Q_DECLARE_METATYPE(NewFieldCheck::Outcome)

class TestNewDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. Together with cleanup it stops unused
    // answers from reaching the next test and makes the record of shown dialogs start at index 0.
    void init() { ModalSeam::reset(); }
    void cleanup() { ModalSeam::reset(); }

    void newListRefusesBlankName();
    void newListTypeTable_data();
    void newListTypeTable();
    void newListCategories();
    void newListPublishOptionsFollowType();
    void newListOptionsShowWhole();

    void newLookupRefusesBlankName();

    void newFieldCheck_data();
    void newFieldCheck();
    void newFieldReuseQuestion_data();
    void newFieldReuseQuestion();
    void newFieldConflictStays();
    void newFieldWithoutFieldsAcceptsAnyName();
    void newFieldLockForEdit();
    void newFieldTypeTable();
};

// "Show in recipient preferences page. (allow opt-out)" was cut to "(allow opt-o".
void TestNewDialogs::newListOptionsShowWhole()
{
    TfrmNewList dialog;
    dialog.show();
    // Widths are meaningful only after the layout has run, so the test waits for the window to be
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // sizeHint covers the box and its full text, so a narrower widget would cut the caption. The
    // failure message names the box concerned.
    for (QCheckBox *box : {dialog.chkPublish(), dialog.chkPublishAll(), dialog.ckCreateSmartlist()})
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
}

void TestNewDialogs::newListRefusesBlankName()
{
    TfrmNewList dialog;
    // Three spaces must count as no name. The queue then runs in this order: Done is refused, the
    // message is answered with Ok, and the second action finds the same dialog still open.
    ModalSeam::queueAction([](QDialog *d) {
        // An unchecked cast is enough here, because the first modal dialog to come up is the one
        // passed to execModal.
        auto *dlg = static_cast<TfrmNewList *>(d);
        dlg->txtName()->setText(QStringLiteral("   "));
        dlg->btnDone()->click();
    });
    ModalSeam::queueResult(ModalResult::Ok); // the error message
    ModalSeam::queueAction([](QDialog *d) {
        auto *dlg = static_cast<TfrmNewList *>(d);
        dlg->txtName()->setText(QStringLiteral("Customers"));
        dlg->btnDone()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    const auto shown = ModalSeam::shownDialogs();
    // Two records for three queue entries: the dialog counts once although it was acted on twice,
    // and the message is the other.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).title, QStringLiteral("New List"));
    QVERIFY(shown.at(1).text.contains(QLatin1String("You must enter a list name.")));
    QCOMPARE(dialog.txtName()->text(), QStringLiteral("Customers"));

    // Cancel has to work with the name still empty, so the name check belongs to Done alone.
    TfrmNewList cancelled;
    ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewList *>(d)->btnCancel()->click(); });
    QCOMPARE(execModal(&cancelled), int(ModalResult::Cancel));
}

void TestNewDialogs::newListTypeTable_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QVListType>("type");
    QTest::addColumn<QString>("caption");
    // Ties each combo row to its type and caption. Reordering the items would change the type
    // chosen for a given row.
    QTest::newRow("recipient") << 0 << QVListType::QVLT_RECIPIENT << "Recipient List";
    QTest::newRow("suppression") << 1 << QVListType::QVLT_SUPPRESS << "Suppression List";
    QTest::newRow("domain") << 2 << QVListType::QVLT_DOMAINSUPPRESSION << "Domain Suppression List";
    QTest::newRow("md5") << 3 << QVListType::QVLT_MD5SUPPRESSION << "MD5 Suppression List";
}

void TestNewDialogs::newListTypeTable()
{
    QFETCH(int, item);
    QFETCH(QVListType, type);
    QFETCH(QString, caption);
    TfrmNewList dialog;
    QCOMPARE(dialog.cbListType()->count(), 4);
    // With no row selected, the getter falls back to the recipient type and does not fail.
    QCOMPARE(dialog.GetListType(), QVListType::QVLT_RECIPIENT); // nothing selected yet
    dialog.SetListType(type);
    QCOMPARE(dialog.cbListType()->currentIndex(), item);
    QCOMPARE(dialog.cbListType()->currentText(), caption);
    QCOMPARE(dialog.GetListType(), type);
}

void TestNewDialogs::newListCategories()
{
    TfrmNewList dialog;
    ArrayOfQVListCategory categories;
    for (auto [id, name] : {std::pair{4, "News"}, std::pair{9, "Events"}}) {
        auto category = std::make_shared<QVListCategory>();
        category->ID = id;
        category->Name = QString::fromLatin1(name);
        categories.append(category);
    }
    dialog.SetCategories(categories);
    QCOMPARE(dialog.cbCategory()->count(), 2);
    // The ID is looked up among the categories, not used as a row: 9 selects row 1, "Events".
    dialog.SetCategoryID(9);
    QCOMPARE(dialog.cbCategory()->currentText(), QStringLiteral("Events"));
    QCOMPARE(dialog.GetCategoryID(), 9);
    // An unknown ID clears the earlier selection, so the dialog cannot go on showing "Events".
    // Without a selection the getter returns -1.
    dialog.SetCategoryID(5);
    QCOMPARE(dialog.cbCategory()->currentIndex(), -1);
    QCOMPARE(dialog.GetCategoryID(), -1);
}

void TestNewDialogs::newListPublishOptionsFollowType()
{
    TfrmNewList dialog;
    dialog.SetListType(QVListType::QVLT_RECIPIENT);
    // chkPublishAll depends on chkPublish and can be used only while that box is ticked.
    QVERIFY(!dialog.chkPublishAll()->isEnabled());
    dialog.chkPublish()->click();
    QVERIFY(dialog.chkPublishAll()->isEnabled());
    dialog.chkPublishAll()->click();
    QVERIFY(dialog.chkPublishAll()->isChecked());

    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it to run the dialog's handler. Type 2, domain suppression, clears
    // and disables both boxes.
    dialog.cbListType()->setCurrentIndex(2);
    emit dialog.cbListType()->activated(2);
    QVERIFY(!dialog.chkPublish()->isChecked() && !dialog.chkPublish()->isEnabled());
    QVERIFY(!dialog.chkPublishAll()->isChecked() && !dialog.chkPublishAll()->isEnabled());

    // Going back to a type that can be published enables chkPublish again but restores no tick, so
    // chkPublishAll stays off until chkPublish is clicked.
    dialog.cbListType()->setCurrentIndex(1);
    emit dialog.cbListType()->activated(1);
    QVERIFY(dialog.chkPublish()->isEnabled());
    QVERIFY(!dialog.chkPublishAll()->isEnabled()); // follows the next click of chkPublish
    dialog.chkPublish()->click();
    QVERIFY(dialog.chkPublishAll()->isEnabled());
    dialog.chkPublish()->click(); // unticked again: the opt-in goes too
    QVERIFY(!dialog.chkPublishAll()->isEnabled() && !dialog.chkPublishAll()->isChecked());

    // The import wizard presets both boxes from the list it is about to create.
    TfrmNewList preset;
    // setChecked emits toggled but not clicked, so enabling chkPublishAll must not depend on a
    // click. chkPublish is ticked first because the other box follows it.
    preset.chkPublish()->setChecked(true);
    preset.chkPublishAll()->setChecked(true);
    QVERIFY(preset.chkPublishAll()->isEnabled() && preset.chkPublishAll()->isChecked());
}

void TestNewDialogs::newLookupRefusesBlankName()
{
    TfrmNewLookup dialog;
    // The blank name comes through the setter here, not through the edit field, and Done must
    // refuse it just the same.
    dialog.SetLookupName(QStringLiteral("  "));
    dialog.SetShared(true);
    ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewLookup *>(d)->btnDone()->click(); });
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueAction([](QDialog *d) {
        auto *dlg = static_cast<TfrmNewLookup *>(d);
        dlg->txtName()->setText(QStringLiteral("Prices"));
        dlg->btnDone()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(ModalSeam::shownDialogs().size(), 2);
    QCOMPARE(ModalSeam::shownDialogs().at(0).title, QStringLiteral("Korvanta Mailhouse"));
    QVERIFY(ModalSeam::shownDialogs().at(1).text.contains(QLatin1String("Please specify a name")));
    QCOMPARE(dialog.GetLookupName(), QStringLiteral("Prices"));
    // The shared flag set at the start must survive the refused attempt.
    QVERIFY(dialog.GetShared());
}

namespace {

QList<TFieldEntry> importFields()
{
    // The entries serve as indexes 0 to 2 in the checks. " Region " has outer spaces to show that
    // stored names are trimmed too, and it is the only entry with the list flag set. "Élan" tests
    // letters outside A to Z.
    return {{QStringLiteral("Email"), QVFieldType::QVFT_EMAIL, false},
            {QStringLiteral(" Region "), QVFieldType::QVFT_STRING, true},
            {QStringLiteral("Élan"), QVFieldType::QVFT_STRING, false}};
}

} // namespace

void TestNewDialogs::newFieldCheck_data()
{
    // fromList is compared with the flag of the existing entry. The index -1 is only a filler for
    // outcomes without a match.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVFieldType>("type");
    QTest::addColumn<bool>("fromList");
    QTest::addColumn<NewFieldCheck::Outcome>("outcome");
    QTest::addColumn<int>("index");
    QTest::newRow("blank") << "  " << QVFieldType::QVFT_STRING << false << NewFieldCheck::EmptyName << -1;
    QTest::newRow("new name") << "Phone" << QVFieldType::QVFT_STRING << false << NewFieldCheck::NewField
                              << -1;
    QTest::newRow("same name, compatible")
        << "email" << QVFieldType::QVFT_EMAIL << false << NewFieldCheck::AskReuse << 0;
    // The trailing space and the case are ignored, so the name matches entry 0, but a date cannot
    // reuse an email field.
    QTest::newRow("same name, wrong type")
        << "EMAIL " << QVFieldType::QVFT_DATE << false << NewFieldCheck::Conflict << 0;
    QTest::newRow("list field, from list")
        << "region" << QVFieldType::QVFT_STRING << true << NewFieldCheck::AskReuse << 1;
    // Name and type both match entry 1; the different list flag alone makes it a conflict.
    QTest::newRow("list field, per recipient")
        << "region" << QVFieldType::QVFT_STRING << false << NewFieldCheck::Conflict << 1;
    // Only A to Z compare without case.
    QTest::newRow("accented letters keep case")
        << "élan" << QVFieldType::QVFT_STRING << false << NewFieldCheck::NewField << -1;
    // The accented capital is the same in both names, and L, A, N match l, a, n without case, so
    // this finds entry 2.
    QTest::newRow("accented same") << "ÉLAN" << QVFieldType::QVFT_STRING << false << NewFieldCheck::AskReuse
                                   << 2;
}

void TestNewDialogs::newFieldCheck()
{
    QFETCH(QString, name);
    QFETCH(QVFieldType, type);
    QFETCH(bool, fromList);
    QFETCH(NewFieldCheck::Outcome, outcome);
    QFETCH(int, index);
    const NewFieldCheck check = checkNewField(name, type, fromList, importFields());
    QCOMPARE(check.outcome, outcome);
    // existingIndex is compared only where a field was found; the test makes no demand on it for
    // the other outcomes.
    if (outcome == NewFieldCheck::AskReuse || outcome == NewFieldCheck::Conflict)
        QCOMPARE(check.existingIndex, index);
}

void TestNewDialogs::newFieldReuseQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(ModalResult::Yes);
    QTest::newRow("no") << int(ModalResult::No);
}

void TestNewDialogs::newFieldReuseQuestion()
{
    QFETCH(int, answer);
    TfrmNewField dialog;
    dialog.Fields = importFields();
    dialog.txtName()->setText(QStringLiteral("email"));
    dialog.SetFieldType(QVFieldType::QVFT_EMAIL);
    ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewField *>(d)->btnDone()->click(); });
    ModalSeam::queueResult(answer);
    // After No the dialog stays open and needs one more action to close it. After Yes it closes by
    // itself, and an extra action would be left in the queue.
    if (answer == ModalResult::No)
        ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewField *>(d)->btnCancel()->click(); });
    const int result = execModal(&dialog);
    QVERIFY(ModalSeam::shownDialogs().at(1).text.contains(
        QLatin1String("A field with this name already exists, would you like to use the existing field?")));
    // Yes accepts the dialog and reports entry 0 as the field to reuse. No must leave the index at
    // -1, so that the caller does not take the existing field after all.
    if (answer == ModalResult::Yes) {
        QCOMPARE(result, int(ModalResult::Ok));
        QCOMPARE(dialog.ExistingFieldIndex, 0);
    } else {
        QCOMPARE(result, int(ModalResult::Cancel));
        QCOMPARE(dialog.ExistingFieldIndex, -1);
    }
}

void TestNewDialogs::newFieldConflictStays()
{
    TfrmNewField dialog;
    dialog.Fields = importFields();
    dialog.txtName()->setText(QStringLiteral("email"));
    // Same name as entry 0 but a different type, so the dialog shows a plain message and offers no
    // reuse.
    dialog.SetFieldType(QVFieldType::QVFT_DATE);
    // Starts false and is set only by the last action, so it also proves that the dialog came back
    // after the message.
    bool stillOpen = false;
    ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewField *>(d)->btnDone()->click(); });
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueAction([&](QDialog *d) {
        stillOpen = d->isVisible();
        d->done(ModalResult::Cancel);
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    QVERIFY(stillOpen);
    QCOMPARE(ModalSeam::shownDialogs().at(1).text, QStringLiteral("A field with this name already exists."));
}

void TestNewDialogs::newFieldWithoutFieldsAcceptsAnyName()
{
    TfrmNewField dialog;
    // The name and type that conflict in the previous test pass here, because Fields is empty and
    // there is nothing to compare with. The single recorded dialog shows that no question was
    // asked.
    dialog.txtName()->setText(QStringLiteral("Email"));
    dialog.SetFieldType(QVFieldType::QVFT_DATE);
    ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewField *>(d)->btnDone()->click(); });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(dialog.ExistingFieldIndex, -1);
    QCOMPARE(ModalSeam::shownCount(), 1);
}

void TestNewDialogs::newFieldLockForEdit()
{
    TfrmNewField dialog;
    // Disabled first, so that the check after LockForEdit proves the call itself enables the box.
    dialog.chkPublish()->setEnabled(false);
    dialog.LockForEdit();
    QVERIFY(dialog.chkPublish()->isEnabled());
    for (QWidget *locked :
         std::initializer_list<QWidget *>{dialog.cbFieldType(), dialog.txtName(), dialog.chkNormalProp(),
                                          dialog.chkListField(), dialog.chkRecipientListProp()})
        QVERIFY2(!locked->isEnabled(), qPrintable(locked->objectName()));
}

void TestNewDialogs::newFieldTypeTable()
{
    TfrmNewField dialog;
    // String is the answer before any type has been set.
    QCOMPARE(dialog.GetFieldType(), QVFieldType::QVFT_STRING);
    const QStringList captions{"String", "Email", "Text", "Numeric", "Date", "Decimal", "Boolean", "Unicode"};
    QCOMPARE(dialog.cbFieldType()->count(), captions.size());
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(dialog.cbFieldType()->itemText(i), captions.at(i));
        // Goes from row to type and back to the row, so the two mappings must agree for all eight
        // items.
        dialog.SetFieldType(fieldTypeOfItem(i));
        QCOMPARE(dialog.cbFieldType()->currentIndex(), i);
    }
    dialog.SetFieldType(QVFieldType::QVFT_DATE);
    // The date is set first to give the selection a known value; a type without a row must not
    // change or clear it.
    dialog.SetFieldType(QVFieldType::QVFT_PREFERENCE); // no item: the selection stays
    QCOMPARE(dialog.GetFieldType(), QVFieldType::QVFT_DATE);
    // In a check box text "&&" is shown as one ampersand, while a single one would mark a shortcut
    // key.
    QCOMPARE(dialog.chkRecipientListProp()->text(), QStringLiteral("From Recipient && List"));
}

// The dialogs are widgets and need the QApplication that this macro creates.
QTEST_MAIN(TestNewDialogs)
#include "tst_newdialogs.moc"
