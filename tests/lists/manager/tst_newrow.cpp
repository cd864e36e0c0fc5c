/*
 * Runs the row dialog TfrmNewRow under a scripted modal seam and checks what it hands back or
 * sends to the test SOAP server. A typical test scripts the server's replies, queues an action
 * that fills the grid and clicks the button, runs the dialog, and then reads the recorded
 * requests. Replies and queued answers have to be in place before the dialog runs, because the
 * modal call takes them while it is running. With CallerSaves set, the values stay in the dialog's
 * FieldValues; otherwise the dialog sends them itself, by an operation that depends on the list
 * type and on whether a row is added or edited.
 */
#include "EditorFixture.h"

#include "lists/manager/frmNewRow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;

namespace {

// Opens a row dialog owned by the editor, as the editor does, with the action answering it; later
// answers go to the dialogs that come up from there.
int runRowDialog(EditorFixture &f, bool editMode, std::shared_ptr<QVRecipientRecord> recipient,
                 ModalSeam::Action action, const QList<int> &laterAnswers = {})
{
    TfrmNewRow dialog(f.editor.get());
    dialog.EditMode = editMode;
    dialog.Recipient = std::move(recipient);
    // Anything other than a recipient list counts as a suppression list, so the domain and MD5
    // types take this path too.
    dialog.IsSuppressionList = f.editor->listType() != QVListType::QVLT_RECIPIENT;
    // The queue is consumed in order: the action has to come first to meet the row dialog, and the
    // later answers follow in the order given.
    ModalSeam::queueAction(std::move(action));
    for (int answer : laterAnswers)
        ModalSeam::queueResult(answer);
    return execModal(&dialog);
}

// Column 0 of the grid holds the field's name and column 1 its value. The item must already exist,
// since its pointer is used directly. Text set this way bypasses the cell editor, which
// typedValuesCount exercises instead.
void setValue(TfrmNewRow *row, int index, const QString &value)
{
    row->vedit()->item(index, 1)->setText(value);
}

// Flattens the values to texts such as "2=N", so that one comparison checks field IDs, values,
// order and count together.
QStringList values(const ArrayOfQVFieldValue &fieldValues)
{
    QStringList result;
    for (const auto &value : fieldValues)
        result.append(QStringLiteral("%1=%2").arg(value->FieldID).arg(value->Value));
    return result;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without it.
class TestNewRow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameNamedFieldsKeepTheirValues();
    void suppressionRowSendsOnlyItsValue_data();
    void suppressionRowSendsOnlyItsValue();
    void editSuppressionSendsOldAndNew();
    void addRecipientWithAndWithoutRss();
    void editRecipientSendsItsId();
    void failedSendKeepsTheDialogOpen();
    void tabMovesBetweenRows();
    void typedValuesCount();
    void flagTextsShowWhole();
};

// Fields 2 and 3 share the name "Name". If values were kept by name, "second" would overwrite
// "first"; the test shows that they are kept by field.
void TestNewRow::sameNamedFieldsKeepTheirValues()
{
    ListsFixture f;
    Session().ListFields = {field(1, QStringLiteral("Email")), field(2, QStringLiteral("Name")),
                            field(3, QStringLiteral("Name"))};
    TfrmNewRow dialog;
    dialog.CallerSaves = true;
    QStringList keys;
    ModalSeam::queueAction([&keys](QDialog *shown) {
        // A dialog of another class is closed with None, so the action never works through a null
        // pointer and the comparison with Ok fails after the modal call.
        auto *row = qobject_cast<TfrmNewRow *>(shown);
        if (!row)
            return shown->done(ModalResult::None);
        for (int i = 0; i < row->vedit()->rowCount(); ++i)
            keys.append(row->vedit()->item(i, 0)->text());
        setValue(row, 0, QStringLiteral("a@example.com"));
        setValue(row, 1, QStringLiteral("first"));
        setValue(row, 2, QStringLiteral("second"));
        row->chkRSSOnly()->setChecked(true);
        row->btnNext1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(keys, (QStringList{"Email", "Name", "Name"}));
    QCOMPARE(values(dialog.FieldValues), (QStringList{"1=a@example.com", "2=first", "3=second"}));
    // BValue carries the text as two bytes per character, low byte first, so six letters make 12
    // bytes. The length has to be given, because a literal without it would end at the first zero
    // byte.
    QCOMPARE(dialog.FieldValues.at(2)->BValue, QByteArray("s\0e\0c\0o\0n\0d\0", 12));
    QVERIFY(dialog.GetRSSOnly());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Row"));
    // The caller saves: nothing went to the server.
    QCOMPARE(f.server.requestCount(), 0);
}

// The list type travels as an int and is cast back in the test. The key column is the label
// expected on the grid's single row.
void TestNewRow::suppressionRowSendsOnlyItsValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("key");
    QTest::newRow("e-mail") << int(QVListType::QVLT_SUPPRESS) << "AddSuppressionRecord"
                            << "Email Address";
    QTest::newRow("domain") << int(QVListType::QVLT_DOMAINSUPPRESSION) << "AddDomainSuppressionRecord"
                            << "Domain";
    QTest::newRow("MD5") << int(QVListType::QVLT_MD5SUPPRESSION) << "AddMD5SuppressionRecord"
                         << "MD5 Hash";
}

void TestNewRow::suppressionRowSendsOnlyItsValue()
{
    QFETCH(int, type);
    QFETCH(QString, operation);
    QFETCH(QString, key);
    EditorFixture f;
    // Without a scripted reply the send could not succeed, and the Ok result checked below depends
    // on that success.
    f.answerEmpty(operation);
    f.open(QVListType(type), 2);
    QStringList keys;
    QList<bool> boxes;
    // Forgets what opening the editor sent, so the page read found as the last request can only
    // have followed from the dialog.
    f.server.clearRequests();
    const int result = runRowDialog(f, false, nullptr, [&](QDialog *shown) {
        auto *row = qobject_cast<TfrmNewRow *>(shown);
        if (!row)
            return shown->done(ModalResult::None);
        for (int i = 0; i < row->vedit()->rowCount(); ++i)
            keys.append(row->vedit()->item(i, 0)->text());
        // These three flags belong to recipients, so on a suppression list all of them must be
        // disabled.
        boxes << row->cbPrefersText()->isEnabled() << row->cbUnsubscribed()->isEnabled()
              << row->chkRSSOnly()->isEnabled();
        setValue(row, 0, QStringLiteral("blocked.example"));
        row->btnNext1()->click();
    });
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(keys, QStringList{key});
    QCOMPARE(boxes, (QList<bool>{false, false, false}));
    const QList<RecordedRequest> sent = f.server.requests(operation);
    QCOMPARE(sent.size(), 1);
    // The third parameter's name is taken from the request itself, so its position and value are
    // checked but not its name. Comparing the whole list also rules out any further parameter.
    QCOMPARE(WsFixture::parameterTexts(sent.first()),
             (QStringList{token(), "ListID=21", sent.first().parameters().at(2).name + "=blocked.example"}));
    // No notice for a suppression row; the page is read again.
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(f.server.lastRequest().operation, QStringLiteral("GetListRecords"));
}

// An edited suppression row must send the address it had as well as the new one, so the dialog has
// to remember the old text after the grid has been overwritten.
void TestNewRow::editSuppressionSendsOldAndNew()
{
    EditorFixture f;
    f.answerEmpty(QStringLiteral("UpdateSuppressionRecord"));
    f.open(QVListType::QVLT_SUPPRESS, 3);
    f.selectRow(1);
    QString shownValue;
    runRowDialog(f, true, f.editor->recordAt(1), [&](QDialog *shown) {
        auto *row = qobject_cast<TfrmNewRow *>(shown);
        if (!row)
            return shown->done(ModalResult::None);
        shownValue = row->vedit()->item(0, 1)->text();
        setValue(row, 0, QStringLiteral("fixed@example.com"));
        row->btnNext1()->click();
    });
    QCOMPARE(shownValue, QStringLiteral("s2@example.com"));
    const auto sent = f.server.requests(QStringLiteral("UpdateSuppressionRecord"))
                          .first()
                          .requestAs<LM::UpdateSuppressionRecordRequest>();
    QCOMPARE(sent.OldEmailAddress, QStringLiteral("s2@example.com"));
    QCOMPARE(sent.NewEmailAddress, QStringLiteral("fixed@example.com"));
}

// Adding a recipient takes one of two routes. With the RSS box set, UpdateRecipient creates the
// recipient and AddRecipientToList then joins it to the list; without it, a single
// AddRecipientRecord does both.
void TestNewRow::addRecipientWithAndWithoutRss()
{
    EditorFixture f;
    // The reply stands for the ID given to the new recipient; 555 has to turn up again in the join
    // request.
    f.server.on(QStringLiteral("UpdateRecipient")).respondWith(LM::UpdateRecipientResponse{555});
    f.answerEmpty(QStringLiteral("AddRecipientToList"));
    f.answerEmpty(QStringLiteral("AddRecipientRecord"));
    f.open(QVListType::QVLT_RECIPIENT, 1);

    // Builds the action for one run. The flag is captured by value because the returned action
    // runs after this call has ended.
    const auto fill = [](bool rss) {
        return [rss](QDialog *shown) {
            auto *row = qobject_cast<TfrmNewRow *>(shown);
            if (!row)
                return shown->done(ModalResult::None);
            setValue(row, 0, QStringLiteral("n@example.com"));
            setValue(row, 1, QStringLiteral("N"));
            row->cbPrefersText()->setChecked(true);
            row->chkRSSOnly()->setChecked(rss);
            row->btnNext1()->click();
        };
    };
    f.server.clearRequests();
    // The queued Ok answers the notice that the row was added, which comes up after the row
    // dialog's action.
    runRowDialog(f, false, nullptr, fill(true), {ModalResult::Ok});
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    const auto update =
        f.server.requests(QStringLiteral("UpdateRecipient")).first().requestAs<LM::UpdateRecipientRequest>();
    // A recipient that does not exist yet is sent with ID 0.
    QCOMPARE(update.RecipientID, 0);
    QVERIFY(update.RSSOnly);
    QVERIFY(update.PrefersText);
    QCOMPARE(values(update.FieldValues), (QStringList{"1=n@example.com", "2=N"}));
    const auto join = f.server.requests(QStringLiteral("AddRecipientToList"))
                          .first()
                          .requestAs<LM::AddRecipientToListRequest>();
    QCOMPARE(join.RecipientID, 555);
    QCOMPARE(join.ListID, 21);
    QCOMPARE(f.server.requestCount(QStringLiteral("AddRecipientRecord")), 0);
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Row Successfully Added"));

    // Both runs use the same server, so the first run's requests must go before the zero count and
    // the first() below can speak for the second run.
    f.server.clearRequests();
    runRowDialog(f, false, nullptr, fill(false), {ModalResult::Ok});
    QCOMPARE(f.server.requestCount(QStringLiteral("UpdateRecipient")), 0);
    const auto added = f.server.requests(QStringLiteral("AddRecipientRecord"))
                           .first()
                           .requestAs<LM::AddRecipientRecordRequest>();
    QCOMPARE(added.ListID, 21);
    QVERIFY(added.PrefersText);
    QCOMPARE(values(added.Values), (QStringList{"1=n@example.com", "2=N"}));
    QVERIFY(ListsFixture::allAnswered());
}

// Changes one value of an existing recipient and expects the record's ID, its flag and its full
// set of values in the request.
void TestNewRow::editRecipientSendsItsId()
{
    EditorFixture f;
    f.server.on(QStringLiteral("UpdateRecipient")).respondWith(LM::UpdateRecipientResponse{0});
    f.open(QVListType::QVLT_RECIPIENT, 2);
    auto record = f.editor->recordAt(1);
    // Set on the record before the dialog opens, so the checked box and the flag sent later must
    // both stem from the record.
    record->Unsubscribed = true;
    bool unsubscribedShown = false;
    QString title;
    runRowDialog(f, true, record, [&](QDialog *shown) {
        auto *row = qobject_cast<TfrmNewRow *>(shown);
        if (!row)
            return shown->done(ModalResult::None);
        unsubscribedShown = row->cbUnsubscribed()->isChecked();
        title = row->windowTitle();
        setValue(row, 1, QStringLiteral("Renamed"));
        row->btnNext1()->click();
    });
    QVERIFY(unsubscribedShown);
    QCOMPARE(title, QStringLiteral("Edit Row"));
    const auto sent =
        f.server.requests(QStringLiteral("UpdateRecipient")).first().requestAs<LM::UpdateRecipientRequest>();
    QCOMPARE(sent.RecipientID, record->RecipientID);
    QVERIFY(sent.Unsubscribed);
    // The untouched e-mail field is sent along with the renamed one, so an edit carries all field
    // values and not just the changed ones.
    QCOMPARE(values(sent.FieldValues), (QStringList{"1=r2@example.com", "2=Renamed"}));
    // An edit shows no notice.
    QCOMPARE(ModalSeam::shownCount(), 1);
}

// A fault from the server must leave the dialog waiting for another answer, with no new page read.
void TestNewRow::failedSendKeepsTheDialogOpen()
{
    EditorFixture f;
    f.server.on(QStringLiteral("AddSuppressionRecord")).fault(QStringLiteral("not an address"), 9);
    f.open(QVListType::QVLT_SUPPRESS, 1);
    f.server.clearRequests();
    const int result = runRowDialog(f, false, nullptr,
                                    [](QDialog *shown) {
                                        auto *row = qobject_cast<TfrmNewRow *>(shown);
                                        if (!row)
                                            return shown->done(ModalResult::None);
                                        setValue(row, 0, QStringLiteral("nonsense"));
                                        row->btnNext1()->click();
                                    },
                                    {ModalResult::Cancel});
    // The Cancel queued behind the action is what ends the dialog. Had the failed send closed it,
    // the result would have been another one.
    QCOMPARE(result, int(ModalResult::Cancel));
    QCOMPARE(f.failures.size(), 1);
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListRecords")), 0);
}

void TestNewRow::tabMovesBetweenRows()
{
    ListsFixture f;
    Session().ListFields = {field(1, QStringLiteral("A")), field(2, QStringLiteral("B")),
                            field(3, QStringLiteral("C"))};
    TfrmNewRow dialog;
    dialog.CallerSaves = true;
    dialog.show();
    QCOMPARE(dialog.vedit()->currentRow(), 0);
    QTest::keyClick(dialog.vedit(), Qt::Key_Tab);
    QCOMPARE(dialog.vedit()->currentRow(), 1);
    // Two more tabs with one row left to go: the first reaches row 2 and the second stays there,
    // so Tab does not wrap round.
    QTest::keyClick(dialog.vedit(), Qt::Key_Tab);
    QTest::keyClick(dialog.vedit(), Qt::Key_Tab);
    QCOMPARE(dialog.vedit()->currentRow(), 2);
    // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier still set.
    QTest::keyClick(dialog.vedit(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(dialog.vedit()->currentRow(), 1);
}

// Types through the cell editors instead of setting item texts, to show that text still in an open
// editor is not lost, either on Tab or on the final button.
void TestNewRow::typedValuesCount()
{
    ListsFixture f;
    Session().ListFields = {field(1, QStringLiteral("A")), field(2, QStringLiteral("B"))};
    TfrmNewRow dialog;
    dialog.CallerSaves = true;
    ModalSeam::queueAction([](QDialog *shown) {
        auto *row = qobject_cast<TfrmNewRow *>(shown);
        if (!row)
            return shown->done(ModalResult::None);
        QTableWidget *edit = row->vedit();
        edit->setCurrentCell(0, 1);
        edit->editItem(edit->item(0, 1));
        // The cell's editor: the one line edit on show (a closed one waits hidden for deletion).
        const auto openEditor = [edit]() -> QWidget * {
            for (QLineEdit *line : edit->findChildren<QLineEdit *>()) {
                if (line->isVisible())
                    return line;
            }
            return nullptr;
        };
        QWidget *editor = openEditor();
        if (!editor)
            return shown->done(ModalResult::None);
        QTest::keyClicks(editor, QStringLiteral("first"));
        QTest::keyClick(editor, Qt::Key_Tab); // to the next row, keeping what was typed
        // Relies on Tab having moved the current row. If it had not, "second" would go into row 0
        // and the comparison at the end would fail.
        edit->editItem(edit->item(edit->currentRow(), 1));
        editor = openEditor();
        if (!editor)
            return shown->done(ModalResult::None);
        QTest::keyClicks(editor, QStringLiteral("second"));
        // A programmatic click does not move the keyboard focus, so the open editor is not closed
        // by losing it; the dialog has to take over the typed text itself.
        row->btnNext1()->click(); // still in the editor
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(values(dialog.FieldValues), (QStringList{"1=first", "2=second"}));
}

QTEST_MAIN(TestNewRow)
void TestNewRow::flagTextsShowWhole()
{
    TfrmNewRow dialog;
    // The dialog has to be shown first, so that its layout has given the boxes their real sizes.
    dialog.show();
    for (QCheckBox *box : {dialog.cbPrefersText(), dialog.cbUnsubscribed()}) {
        // A box narrower than its size hint would cut off its text.
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
        // The box's corner is mapped to dialog coordinates, whatever its parent is. This catches a
        // box that is wide enough but reaches beyond the dialog's edge.
        QVERIFY(dialog.rect().contains(QRect(box->mapTo(&dialog, QPoint(0, 0)), box->size())));
    }
}

#include "tst_newrow.moc"
