/*
 * Runs page 2 of the send wizard as a real window against a scripted SOAP server and checks what
 * it shows, stores and sends. Each test builds a PageFixture, which scripts the server and fills
 * the global session before it shows the page, because showing is what makes the page load. Tests
 * then click and type through controls found by object name, and read the outcome from the
 * controls, the session, the recorded requests and the two text lists for failures and messages.
 * The answer to a modal dialog has to be queued before the action that opens it. Rows are
 * addressed by position, not by variable id, and are looked up again after a rebuild.
 */
#include "lists/ListDialogsFixture.h"
#include "server/WsFixture.h"

#include "content/editors/CodeEdit.h"
#include "content/editors/frmEditor.h"
#include "content/editors/frmHTMLEdit.h"
#include "content/variables/frmEditVariable.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"
#include "foundation/frmPopupQVMessage.h"
#include "foundation/frmShowQVMessage.h"
#include "lists/frmListSelect.h"
#include "platform/SystemFolders.h"
#include "sending/dialogs/frmInboundManager.h"
#include "sending/wizard/SendRecipients.h"
#include "sending/wizard/frmSendMsg2.h"
#include "sending/wizard/frmSendMsg3.h"
#include "shell/ModuleHooks.h"
#include "support/AppFailures.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"
#include "support/WebEngineTestMain.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVSendMessageSoap;
using B = QVCreativeBuilderSoap;

namespace {

// DefaultValue is set to a fresh, empty value object, so a test can write to
// variable->DefaultValue->Value without creating it first. The editor type matters here just for
// the combo variable; the others keep the string editor.
std::shared_ptr<QVSAMVariable> variable(qint32 id, const QString &name, QVVariableType type,
                                        QVEditorType editor = QVEditorType::QVET_STRING)
{
    auto v = std::make_shared<QVSAMVariable>();
    v->ID = id;
    v->Name = name;
    v->VariableType = type;
    v->EditorType = editor;
    v->DefaultValue = std::make_shared<QVVariableValue>();
    return v;
}

// The common argument holds the ids of the lists that have the field. With common {1} and lists 1
// and 2 selected, the page adds its caution text to the field's name.
std::shared_ptr<QVCompatibleField> field(qint32 id, const QString &name, ArrayOfInt common)
{
    auto f = std::make_shared<QVCompatibleField>();
    f->ID = id;
    f->Name = name;
    f->CommonLists = std::move(common);
    return f;
}

// The server's side of page 2: content items, combo values, compatible fields, lists, and a message
// setup store that keeps what the page stored.
struct Page2Server
{
    // Guards stored. Both user data handlers take it, and so does restoreDefaults when it clears
    // the bytes from the test itself.
    QMutex lock;
    // The bytes of the last SetUserData request, kept unparsed. Empty means nothing has been
    // stored yet, and GetUserData then answers with a fault.
    QByteArray stored;

    // Must run before the page is shown, since the page fetches while loading. The user data
    // handlers capture this object, so it has to live as long as the page can still send requests.
    // A test may script an operation again later to replace the answer given here.
    void script(TestSoapServer &server)
    {
        auto html = std::make_shared<QVSAMTemplate>();
        html->ID = 77;
        html->Name = QStringLiteral("Main HTML");
        server.on(QStringLiteral("GetHTMLTemplates")).respondWith(S::GetHTMLTemplatesResponse{{html}});
        server.on(QStringLiteral("GetTextTemplates")).respondWith(S::GetTextTemplatesResponse{});
        // Value and Display differ on purpose: the row has to show "One", not "v1".
        auto one = std::make_shared<QVComboValue>();
        one->Value = QStringLiteral("v1");
        one->Display = QStringLiteral("One");
        server.on(QStringLiteral("GetVariableComboValues"))
            .respondWith(S::GetVariableComboValuesResponse{{one}});
        // Every variable type gets the same two fields. In the map combo they follow one leading
        // entry, so LastName is item 1 and FirstName is item 2. FirstName is also the name of
        // variable 2, which lets a test see a field picked by name.
        server.on(QStringLiteral("GetCompatibleFields"))
            .respondWith(S::GetCompatibleFieldsResponse{
                {field(3, QStringLiteral("LastName"), {1}), field(4, QStringLiteral("FirstName"), {1})}});
        // Answers with one list for each id asked for and builds the name from the id, so id 11
        // comes back as "List 11". A test can thus tell a name that came from this call from one
        // that came from the list picker.
        server.on(QStringLiteral("GetSelectedLists")).handle([](const RecordedRequest &request) {
            S::GetSelectedListsResponse response;
            for (qint32 id : request.requestAs<S::GetSelectedListsRequest>().ListIDCollection) {
                auto list = std::make_shared<QVSAMList>();
                list->ID = id;
                list->Name = QStringLiteral("List %1").arg(id);
                response.result.append(list);
            }
            return TestSoapServer::responseReply(response);
        });
        server.on(QStringLiteral("GetAttachments")).respondWith(S::GetAttachmentsResponse{});
        server.on(QStringLiteral("SAMGetSuppressionLists")).respondWith(S::SAMGetSuppressionListsResponse{});
        // Each store replaces the one before it. The reply is an empty response element, as the
        // caller gets no data back.
        server.on(QStringLiteral("SetUserData")).handle([this](const RecordedRequest &request) {
            QMutexLocker guard(&lock);
            stored = request.requestAs<B::SetUserDataRequest>().Stuff;
            return TestSoapServer::xmlReply(
                TestSoapServer::envelope(TestSoapServer::responseElement(QStringLiteral("SetUserData"), {})));
        });
        server.on(QStringLiteral("GetUserData")).handle([this](const RecordedRequest &) {
            QMutexLocker guard(&lock);
            // Before the first store there is nothing to return, so the reply is a SOAP fault,
            // sent with HTTP status 500 as SOAP 1.1 requires for faults.
            if (stored.isEmpty())
                return TestSoapServer::xmlReply(TestSoapServer::faultEnvelope(QStringLiteral("No such data"),
                                                                              TestSoapServer::faultDetail(3)),
                                                500);
            return TestSoapServer::responseReply(B::GetUserDataResponse{stored});
        });
    }
};

// A page on a creative with one variable of every kind, its folders in a temporary place.
struct PageFixture : WsFixture
{
    // Root for the files the page writes. It is new for each fixture and removed with it, so no
    // setup file from one test can be read by the next.
    QTemporaryDir folders;
    Page2Server page2;
    // Filled through collectAppFailures with the errors that reach the application's handler.
    // Texts shown to the user by the message form go to messages instead, so a refused input and a
    // real failure can be told apart.
    QStringList failures;
    QStringList messages;
    // A pointer, so that the page can be made after the server and session are ready and destroyed
    // before the hooks are taken down.
    std::unique_ptr<TfrmSendMsg2> page;

    // An empty variables argument selects the standard seven variables. The more callback runs
    // after the standard script and before the page exists, so it can add or replace answers that
    // the first load will already use.
    explicit PageFixture(ArrayOfQVSAMVariable variables = {}, std::function<void(TestSoapServer &)> more = {})
    {
        SetFolderRoots({folders.path(), folders.path(), folders.path()});
        // Drops dialog answers left over from an earlier test. It has to come before more is
        // called, because replyToRow queues an answer from inside that callback.
        ModalSeam::reset();
        collectAppFailures(failures);
        setMessageFormHandler([this](const QString &text) { messages.append(text); });
        page2.script(server);
        if (more)
            more(server);
        // The session is global and the page reads it, so it is filled before the page is built.
        // The client and creative names also end up in the default setup file's name, as in
        // _Acme_Spring.QVDAT2.
        QVSession &s = Session();
        s.CurrentCreative = std::make_shared<QVCreative>();
        s.CurrentCreative->ID = 9;
        s.CurrentCreative->Name = QStringLiteral("Spring");
        s.CurrentClient.Name = QStringLiteral("Acme");
        // The order here is the row order: variable 1 is row 0 and variable 5 is row 4. Ids and
        // rows do not run in step to the end, since variable 10 is row 6.
        s.CreativeVariables = {
            variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING),
            variable(2, QStringLiteral("FirstName"), QVVariableType::QVVT_STRING),
            variable(3, QStringLiteral("Pick"), QVVariableType::QVVT_STRING, QVEditorType::QVET_COMBO),
            variable(4, QStringLiteral("When"), QVVariableType::QVVT_DATE),
            variable(5, QStringLiteral("Body"), QVVariableType::QVVT_HTML),
            variable(6, QStringLiteral("Plain"), QVVariableType::QVVT_TEXT),
            variable(10, QStringLiteral("<b>Ten</b>"), QVVariableType::QVVT_STRING)};
        if (!variables.isEmpty())
            s.CreativeVariables = variables;
        page = std::make_unique<TfrmSendMsg2>();
        // The hook looks at page each time it is called and captures the fixture, so the
        // destructor has to clear it before the fixture is gone.
        moduleHooks().sendWizard.showSelectedLists = [this](const QString &names) {
            page->setListsText(names);
        };
        page->resize(800, 600);
        // Showing the page starts its load. It is also needed for the visibility checks, because
        // QWidget::isVisible is false for a child as long as one of its ancestors is hidden.
        page->show();
    }
    // The page goes first, while the server, hooks and folder roots it may use are still in place.
    // After that the global handlers are cleared, since some of them hold a pointer to this
    // fixture and would outlive it.
    ~PageFixture()
    {
        page.reset();
        moduleHooks().sendWizard.showSelectedLists = {};
        setMessageFormHandler({});
        setAppExceptionHandler({});
        ModalSeam::reset();
        SetFolderRoots({});
    }

    // Looks the frame up anew on each call. A rebuild makes new rows, so a row or control pointer
    // taken before one must not be used after it.
    QFrame *row(int index)
    {
        return namedControl<QFrame>(page.get(), qPrintable(QStringLiteral("pnlRow%1").arg(index)));
    }
    // Returns null when the row has no such control, which tests use to check that a button was
    // not made at all. A control that exists but is hidden needs isVisible instead.
    template <class T> T *in(int index, const char *name)
    {
        return row(index)->findChild<T *>(QString::fromLatin1(name));
    }
    QRadioButton *rblist() { return namedControl<QRadioButton>(page.get(), "rblist"); }
};

// Types into the value combo and leaves it.
void typeValue(QComboBox *box, const QString &text)
{
    // The combo must be editable, as QComboBox::lineEdit() returns null otherwise.
    box->setFocus();
    // With everything selected, the insert replaces the old text instead of adding to it.
    box->lineEdit()->selectAll();
    box->lineEdit()->insert(text); // as typed, also for the letters the key table lacks
    // Return makes the line edit emit its editing-finished signal, so the value is committed
    // without moving the focus to another control.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

} // namespace

// Qt Test runs each private slot as a test of its own. Each one makes its own fixture, so a test
// starts with a new page, an empty setup store and empty failure and message lists.
class TestSendWizardPage2 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsPerVariableKind()
    {
        PageFixture f;
        QVERIFY(f.failures.isEmpty());
        QVERIFY(namedControl<QRadioButton>(f.page.get(), "rbsingle")->isChecked());
        // A fresh page starts with a single recipient, so the list controls stay hidden until the
        // other choice is clicked.
        QVERIFY(!namedControl<QFrame>(f.page.get(), "pnlLists")->isVisible());
        QCOMPARE(f.page->rowControls().size(), size_t(7));
        QVERIFY(f.in<QComboBox>(0, "cbValue")->isVisible());
        QVERIFY(f.in<QComboBox>(2, "cbComboValues")->isVisible());
        QCOMPARE(f.in<QComboBox>(2, "cbComboValues")->currentText(), QStringLiteral("One"));
        // The combo row holds both combos, so this one is hidden rather than absent.
        QVERIFY(!f.in<QComboBox>(2, "cbValue")->isVisible());
        QVERIFY(f.in<TProfDateTimePicker>(3, "dtpDate")->isVisible());
        // Null, not hidden: the date row gets no conditions button.
        QVERIFY(!f.in<QToolButton>(3, "btnConditions"));
        QCOMPARE(f.in<QPushButton>(4, "btnContent")->text(), QStringLiteral("Click to Create HTML"));
        QCOMPARE(f.in<QPushButton>(5, "btnContent")->text(), QStringLiteral("Click to Create Text"));
        // Map buttons belong to list mode, so none is made while a single recipient is chosen. Row
        // 6, with variable 10, has no conditions button here and gets no map button in list mode
        // either.
        QVERIFY(!f.in<QToolButton>(0, "btnMap"));
        QVERIFY(!f.in<QToolButton>(6, "btnConditions"));
        // Names from the server are plain text.
        QCOMPARE(f.in<QLabel>(6, "lblName")->textFormat(), Qt::PlainText);

        // Recipient List: the lists panel and a map button on every row but variable 10.
        QTest::mouseClick(f.rblist(), Qt::LeftButton);
        QVERIFY(f.failures.isEmpty());
        QVERIFY(namedControl<QFrame>(f.page.get(), "pnlLists")->isVisible());
        QVERIFY(f.in<QToolButton>(0, "btnMap"));
        QVERIFY(f.in<QToolButton>(3, "btnMap"));
        QVERIFY(!f.in<QToolButton>(6, "btnMap"));
    }

    // The map button asks for lists first; then it shows the fields and, switched back, the value
    // combo with its text and items as they were.
    void mapButtonTogglesAndRestores()
    {
        PageFixture f;
        QTest::mouseClick(f.rblist(), Qt::LeftButton);
        // No list is selected yet, so the click has to end in a message instead of a field combo.
        QTest::mouseClick(f.in<QToolButton>(0, "btnMap"), Qt::LeftButton);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.at(0).startsWith(QStringLiteral("Select list(s) before")));

        // The lists are put straight into the session, past the picker, so the page has to be told
        // to fetch the fields. Both fields are in list 1 only, and with list 2 also selected both
        // count as not common to all.
        Session().SelectedLists = {{1, QStringLiteral("List 1")}, {2, QStringLiteral("List 2")}};
        f.page->LoadMappableFields();
        // One fetch per distinct variable type: string, date, HTML and text.
        QCOMPARE(f.server.requestCount(QStringLiteral("GetCompatibleFields")), 4);
        QComboBox *value = f.in<QComboBox>(0, "cbValue");
        // Gives the combo items of its own, so the switch to fields and back can be checked for
        // the items as well as for the text.
        value->addItems({QStringLiteral("old one"), QStringLiteral("old two")});
        typeValue(value, QStringLiteral("Hello"));
        QToolButton *map = f.in<QToolButton>(0, "btnMap");
        QTest::mouseClick(map, Qt::LeftButton);
        QComboBox *fields = f.in<QComboBox>(0, "cbMap");
        QVERIFY(fields->isVisible());
        QVERIFY(!value->isVisible());
        // The button's glyph tells the mode: 5 while the row is mapped, 4 again once it shows a
        // value.
        QCOMPARE(map->property("glyph").toInt(), 5);
        // One leading entry plus the two fields from the server.
        QCOMPARE(fields->count(), 3);
        QCOMPARE(fields->itemText(1), QStringLiteral("LastName (Caution: Field not in all selected lists)"));
        // No field is called Greeting, so the leading entry stays selected. Row 1, FirstName,
        // would start on item 2.
        QCOMPARE(fields->currentIndex(), 0);

        QTest::mouseClick(map, Qt::LeftButton);
        QVERIFY(value->isVisible());
        QVERIFY(!fields->isVisible());
        QCOMPARE(value->currentText(), QStringLiteral("Hello"));
        // Still two: the typed "Hello" is kept as text and is not added to the items.
        QCOMPARE(value->count(), 2);
        QCOMPARE(value->itemText(1), QStringLiteral("old two"));
        QCOMPARE(map->property("glyph").toInt(), 4);
    }

    // A rebuild (the send-to switch) stores the page and reads it back into new rows.
    void rebuildKeepsValues()
    {
        PageFixture f;
        // The letters outside ASCII show that the text survives being written to the setup bytes
        // and read back.
        typeValue(f.in<QComboBox>(0, "cbValue"), QString::fromUtf8("Grüße"));
        f.in<TProfDateTimePicker>(3, "dtpDate")->SetDateTime(QDateTime(QDate(2027, 1, 2), QTime(3, 4)));
        // Emitted by hand so that the page's change handler runs, whatever SetDateTime signals by
        // itself.
        emit f.in<TProfDateTimePicker>(3, "dtpDate")->OnChange();
        // Set before the switch to lists, because the rebuild then fetches the fields. No
        // LoadMappableFields call follows, yet the map button further down works.
        Session().SelectedLists = {{1, QStringLiteral("List 1")}};
        QTest::mouseClick(f.rblist(), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        // Looked up again, as the switch replaced the rows.
        QCOMPARE(f.in<QComboBox>(0, "cbValue")->currentText(), QString::fromUtf8("Grüße"));
        QCOMPARE(f.in<TProfDateTimePicker>(3, "dtpDate")->Date(), QDate(2027, 1, 2));
        // FirstName is offered a field of its name, and a map switch picks it.
        QTest::mouseClick(f.in<QToolButton>(1, "btnMap"), Qt::LeftButton);
        // Item 0 is the leading entry, 1 is LastName and 2 is FirstName, matched by the variable's
        // name.
        QCOMPARE(f.in<QComboBox>(1, "cbMap")->currentIndex(), 2);
        // Back to one recipient and to lists again: the mapping and the value survive both.
        QTest::mouseClick(namedControl<QRadioButton>(f.page.get(), "rbsingle"), Qt::LeftButton);
        // A mapped row shows its value combo while there is a single recipient; the mapping is
        // kept aside for the return to list mode.
        QVERIFY(f.in<QComboBox>(1, "cbValue")->isVisible());
        QTest::mouseClick(f.rblist(), Qt::LeftButton);
        QVERIFY(f.in<QComboBox>(1, "cbMap")->isVisible());
        QCOMPARE(f.in<QComboBox>(1, "cbMap")->currentIndex(), 2);
        QCOMPARE(f.in<QComboBox>(0, "cbValue")->currentText(), QString::fromUtf8("Grüße"));
        QVERIFY(f.failures.isEmpty());
    }

    // A value with the setup format's own tags is refused where it is typed.
    void taggedValueRefused()
    {
        PageFixture f;
        // An accepted value first, so that the refusal has something to fall back to. It raises no
        // message, so the one counted below comes from the second value.
        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("fine"));
        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("x<defvalue>"));
        QCOMPARE(f.messages.size(), 1);
        QCOMPARE(f.in<QComboBox>(0, "cbValue")->currentText(), QStringLiteral("fine"));
    }

    // The list picker's choice becomes the page's lists and fetches their fields.
    void listPickerPath()
    {
        PageFixture f;
        f.server.on(QStringLiteral("GetListCategories"))
            .respondWith(QVListManagerSoap::GetListCategoriesResponse{
                {lists_test::category(1, QStringLiteral("One"))}});
        f.server.on(QStringLiteral("GetListsAndFields"))
            .respondWith(
                QVListManagerSoap::GetListsAndFieldsResponse{{lists_test::qlist(11, QStringLiteral("A"))}});
        QTest::mouseClick(f.rblist(), Qt::LeftButton);
        // Queued before the click, because the modal dialog holds up the test until this action
        // closes it. A failed QVERIFY in here leaves just the lambda, not the test, and the checks
        // after the click still run.
        ModalSeam::queueAction([](QDialog *d) {
            auto *picker = qobject_cast<TfrmListSelect *>(d);
            QVERIFY(picker);
            QStandardItem *category = nodeWithText(picker->treeModel(), QStringLiteral("One"));
            QVERIFY(category);
            // The list is looked up only after its category has been clicked, and both nodes are
            // checked for null before they are used.
            clickItem(picker->tvLists(), category->index());
            QStandardItem *list = nodeWithText(picker->treeModel(), QStringLiteral("A "));
            QVERIFY(list);
            clickItem(picker->tvLists(), list->index());
            picker->btnNext1()->click();
        });
        QTest::mouseClick(namedControl<QToolButton>(f.page.get(), "btnSelLists"), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        // The picker's one choice, list 11, must have become the session's whole selection.
        QCOMPARE(Session().SelectedLists.size(), 1);
        QCOMPARE(Session().SelectedLists.at(0).ID, 11);
        // The stored setup is read back at once: the names are the server's.
        QCOMPARE(namedControl<QLineEdit>(f.page.get(), "edLists")->text(), QStringLiteral("List 11"));
        // One fetch per distinct variable type of the rows.
        QCOMPARE(f.server.requestCount(QStringLiteral("GetCompatibleFields")), 4);
        QVERIFY(f.in<QToolButton>(0, "btnMap"));
    }

    // A setup saved to a file of the user's comes back from it, with its content side file.
    void saveAndLoadUserFile()
    {
        PageFixture f;
        const QString file = f.folders.filePath(QStringLiteral("mine.QV"));
        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("Saved value"));
        // Row 5 is the text variable. The snowman is outside Latin-1, so it is lost if the side
        // file is written or read in a narrow encoding.
        f.page->recipients().setContent(5, QString::fromUtf8("Text ☃"));
        FileDialogSeen seen;
        answerFileDialog(file, &seen);
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnSaveMsgSetup"), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(seen.nameFilters, QStringList{QStringLiteral("QV Send Configuration (*.QV)")});
        QVERIFY(QFile::exists(file));
        // The content is kept next to the setup under the full name plus .txt, here mine.QV.txt.
        QVERIFY(QFile::exists(file + QStringLiteral(".txt")));

        // Both the value and the content are changed after saving, so the checks below pass only
        // if the load really brings the saved ones back.
        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("Other"));
        f.page->recipients().setContent(5, QStringLiteral("changed"));
        answerFileDialog(file);
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnLoadCFG"), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(f.in<QComboBox>(0, "cbValue")->currentText(), QStringLiteral("Saved value"));
        // After the load the combo holds a single item; "Other", typed in between, must not remain
        // as a second one.
        QCOMPARE(f.in<QComboBox>(0, "cbValue")->count(), 1);
        QCOMPARE(f.page->recipients().Rows.at(5).TextContent, QString::fromUtf8("Text ☃"));
        // The flag must be down again after the load, or the page would go on acting as if it were
        // reading a file.
        QVERIFY(!f.page->LoadingFromFile);
    }

    // Restore Message Defaults: the default files go and the variables' own defaults come back.
    void restoreDefaults()
    {
        PageFixture f;
        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("Entered"));
        // An empty name stands for the default files. Their path, built below, contains the client
        // and the creative.
        f.page->SaveMessageSetup(QString());
        const QString defaults =
            f.folders.path() + QStringLiteral("/korvanta_mhclient/configs/_Acme_Spring.QVDAT2");
        QVERIFY2(QFile::exists(defaults), qPrintable(defaults));
        // The server now reports one variable where the session has seven. A single row after the
        // reset therefore proves that the variables were fetched again and not taken from the
        // session.
        auto fresh = variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING);
        fresh->DefaultValue->Value = QStringLiteral("Default text");
        f.server.on(QStringLiteral("GetCreativeVariables"))
            .respondWith(S::GetCreativeVariablesResponse{{fresh}});
        {
            // The block releases the lock before the click. The reset stores the page again, and
            // the SetUserData handler needs this same lock, so holding it any longer would leave
            // the request waiting without end.
            const QMutexLocker guard(&f.page2.lock);
            f.page2.stored.clear(); // the server copy is not read while restoring in any case
        }
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnreset"), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(f.page->rowControls().size(), size_t(1));
        QCOMPARE(f.in<QComboBox>(0, "cbValue")->currentText(), QStringLiteral("Default text"));
        // Must be cleared once the restore is over, so that later loads read the stored setup
        // again.
        QVERIFY(!f.page->Resetting);
        // The page is stored again as it now is.
        QVERIFY(QFile::exists(defaults));
    }

    // The conditions editor starts from the typed value, and its result comes back to the row: the
    // default value into the combo, the glyph for conditional values.
    void conditionsEditorRoundTrip()
    {
        PageFixture f;
        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("Hello"));
        QString seen;
        ModalSeam::queueAction([&seen](QDialog *d) {
            auto *editor = qobject_cast<TfrmEditVariable *>(d);
            QVERIFY(editor);
            // Read before it is overwritten, to show that the editor was opened with the text
            // typed in the row.
            seen = namedControl<QLineEdit>(editor, "SValue")->text();
            namedControl<QLineEdit>(editor, "SValue")->setText(QStringLiteral("Hi all"));
            // Creates the panel used below; panels() has no entry 0 until then. Just the two
            // operands are filled in, and the operator stays as the new row has it.
            editor->btnAddConditionalClick();
            editor->panels().at(0)->SetValue(QStringLiteral("Hi UK"));
            editor->panels().at(0)->rows().at(0)->operand1->setText(QStringLiteral("Country"));
            editor->panels().at(0)->rows().at(0)->operand2->setText(QStringLiteral("UK"));
            editor->btnDoneClick();
        });
        QToolButton *conditions = f.in<QToolButton>(0, "btnConditions");
        // Glyph 6 stands for a row without conditional values; 7, checked after the edit, for one
        // that has some.
        QCOMPARE(conditions->property("glyph").toInt(), 6);
        QTest::mouseClick(conditions, Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(seen, QStringLiteral("Hello"));
        QCOMPARE(f.in<QComboBox>(0, "cbValue")->currentText(), QStringLiteral("Hi all"));
        QCOMPARE(conditions->property("glyph").toInt(), 7);
        QCOMPARE(f.page->recipients().Rows.at(0).VarValue->ConditionalValues.size(), 1);
    }

    // Previous Step empties the page and goes back to page 1; the next show builds it again.
    void previousStepResetsPage()
    {
        PageFixture f;
        // Put in directly so that the clearing by Previous Step can be seen.
        Session().SuppressionListIDs = {4};
        int shown = 0;
        // Takes the place of the shell's switch to page 1. Hiding the page matters: calling show()
        // on a window that is already visible would not send a show event, and the page would not
        // be built again.
        f.page->showCreativePage = [&] {
            ++shown;
            f.page->hide();
        };
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnPrev1"), Qt::LeftButton);
        QCOMPARE(shown, 1);
        QVERIFY(!f.page->rowsBuilt());
        QVERIFY(f.page->rowControls().empty());
        // Neither choice is checked after the reset; the next show has to pick one again.
        QVERIFY(!f.rblist()->isChecked());
        QVERIFY(!namedControl<QRadioButton>(f.page.get(), "rbsingle")->isChecked());
        QVERIFY(Session().SuppressionListIDs.isEmpty());
        QCOMPARE(f.page->listsText(), QStringLiteral("Click the icon to select List(s) ----------->"));
        // Read before the second show, so the check below counts just the fetch made by the
        // rebuild and does not depend on how many came before.
        const int templateFetches = f.server.requestCount(QStringLiteral("GetHTMLTemplates"));
        f.page->show();
        QCOMPARE(f.page->rowControls().size(), size_t(7));
        QCOMPARE(f.server.requestCount(QStringLiteral("GetHTMLTemplates")), templateFetches + 1);
        QVERIFY(f.failures.isEmpty());
    }

    // The text editor's content is kept however the window is closed.
    void contentEditorKeepsText()
    {
        PageFixture f;
        f.server.on(QStringLiteral("GetAvailableEncodings")).respond({}); // the editor's encoding list
        ModalSeam::queueAction([](QDialog *d) {
            auto *editor = qobject_cast<TfrmEditor *>(d);
            QVERIFY2(editor, d->metaObject()->className());
            TCodeEdit *code = editor->htmlEdit()->memoCode;
            code->setPlainText(QStringLiteral("typed text"));
            // Closes the editor the way a cancel does. The typed text still has to reach the row.
            d->reject();
        });
        QTest::mouseClick(f.in<QPushButton>(5, "btnContent"), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(f.page->recipients().Rows.at(5).TextContent, QStringLiteral("typed text"));
        QCOMPARE(f.in<QPushButton>(5, "btnContent")->text(), QStringLiteral("Click to Modify Text"));
    }

    // The reply-to row: a server without a default address has the user pick one as the page loads;
    // the manage command opens the manager and refills the row; an address typed in list mode is
    // confirmed on Next, and a No sends nothing.
    void replyToRow()
    {
        // State shared by the test, the server handlers and the dialog actions. They hold it
        // through a shared_ptr, so it stays valid for as long as a handler in the fixture's server
        // refers to it.
        struct Inbound
        {
            QMutex lock;
            ArrayOfQVInboundAddress addresses;
            // No address has the id -1, so the server starts without a default and the page has to
            // ask for one.
            qint32 defaultId = -1;
        };
        auto inbound = std::make_shared<Inbound>();
        for (auto [id, email] : {std::pair{11, "news@acme.example"}, std::pair{12, "help@acme.example"}}) {
            auto address = std::make_shared<QVInboundAddress>();
            address->ID = id;
            address->Email = QString::fromLatin1(email);
            inbound->addresses.append(address);
        }
        // In the manager the user checks the second address as the default and closes it.
        const auto pickDefault = [](QDialog *d) {
            auto *manager = qobject_cast<TfrmInboundManager *>(d);
            QVERIFY2(manager, d->metaObject()->className());
            QCOMPARE(manager->lvinbound()->count(), 2);
            manager->lvinbound()->item(1)->setCheckState(Qt::Checked);
            QTest::mouseClick(manager->XPButton1(), Qt::LeftButton);
        };
        // Passed to the fixture as its more callback. Queuing the answer there, and not before the
        // fixture is made, keeps it from being dropped by the fixture's own reset of the modal
        // seam.
        const auto script = [inbound, pickDefault](TestSoapServer &server) {
            // The page loads as it is shown: the manager comes up then.
            ModalSeam::queueAction(pickDefault);
            server.on(QStringLiteral("GetInboundAddresses")).handle([inbound](const RecordedRequest &) {
                QMutexLocker guard(&inbound->lock);
                return TestSoapServer::responseReply(
                    S::GetInboundAddressesResponse{inbound->addresses, inbound->defaultId});
            });
            server.on(QStringLiteral("UpdateInboundAddress"))
                .handle([inbound](const RecordedRequest &request) {
                    QMutexLocker guard(&inbound->lock);
                    const auto in = request.requestAs<S::UpdateInboundAddressRequest>();
                    // Only an update marked as default changes the server's state; other updates
                    // are answered but not kept.
                    if (in.Default)
                        inbound->defaultId = in.ID;
                    return TestSoapServer::xmlReply(TestSoapServer::envelope(
                        TestSoapServer::responseElement(QStringLiteral("UpdateInboundAddress"), {})));
                });
        };
        // These two variables replace the standard seven, so the reply-to row is row 1.
        PageFixture f({variable(1, QStringLiteral("Greeting"), QVVariableType::QVVT_STRING),
                       variable(2, QStringLiteral("Reply To"), QVVariableType::QVVT_REPLYTO)},
                      script);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        // Zero shows that the queued answer was used, which means the manager really opened during
        // the load.
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        QCOMPARE(f.messages,
                 QStringList{QStringLiteral("No default reply-to address has been set. Please check "
                                            "the reply-to address you would like to use by default.")});
        QComboBox *reply = f.in<QComboBox>(1, "cbValue");
        QVERIFY(!reply->isEditable());
        // Two addresses and three further entries. Item 3 is the manage command and item 4 the
        // manual entry; each added address moves both down by one.
        QCOMPARE(reply->count(), 5);
        QCOMPARE(reply->itemText(4), QStringLiteral("Manual Entry(*Warning*)"));
        QCOMPARE(reply->currentText(), QStringLiteral("help@acme.example"));

        // Manage: a third address made meanwhile is there afterwards, and the choice is kept.
        ModalSeam::queueAction([inbound](QDialog *d) {
            QVERIFY(qobject_cast<TfrmInboundManager *>(d));
            {
                // The inner block frees the lock before the dialog is accepted. The page then
                // fetches the addresses again, and that handler takes the same lock.
                QMutexLocker guard(&inbound->lock);
                auto address = std::make_shared<QVInboundAddress>();
                address->ID = 13;
                address->Email = QStringLiteral("sales@acme.example");
                inbound->addresses.append(address);
            }
            d->accept();
        });
        reply->setCurrentIndex(3);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the test emits it itself.
        emit reply->activated(3);
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        QCOMPARE(reply->count(), 6);
        QCOMPARE(reply->itemText(2), QStringLiteral("sales@acme.example"));
        // The manage command was the current item for a moment; afterwards the earlier address has
        // to be selected again.
        QCOMPARE(reply->currentText(), QStringLiteral("help@acme.example"));
        QVERIFY(!reply->isEditable());

        // Manual entry: an empty editable combo; the typed address becomes the row's value.
        reply->setCurrentIndex(5);
        // Item 5 now, since the third address moved the manual entry on from 4.
        emit reply->activated(5);
        QVERIFY(reply->isEditable());
        QVERIFY(reply->currentText().isEmpty());
        // setFocus takes effect only in an active window, so the test waits for that before it
        // types.
        f.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.page.get()));
        typeValue(reply, QStringLiteral("me@elsewhere.example"));
        QCOMPARE(f.page->recipients().Rows.at(1).VarValue->Value, QStringLiteral("me@elsewhere.example"));

        // Next in list mode asks; No stops silently and sends nothing.
        Session().SelectedLists = {{1, QStringLiteral("List 1")}};
        // Set on the recipients directly, because a click on the list choice would rebuild the
        // rows.
        f.page->recipients().SendToLists = true;
        // List mode needs at least one mapped variable, or Next would stop at that check before it
        // asks about the address. Combo item 1 stands for field 0, since item 0 is the leading
        // entry, and field 0 in MapFields is id 3.
        f.page->recipients().Rows.at(0).Mapped = true;
        f.page->recipients().Rows.at(0).MapItemIndex = 1;
        f.page->recipients().Rows.at(0).MapFieldIndex = 0;
        f.page->recipients().Rows.at(0).MapFields = {3};
        QString asked;
        ModalSeam::queueAction([&asked](QDialog *d) {
            auto *warning = qobject_cast<TfrmPopupQVMessage *>(d);
            QVERIFY2(warning, d->metaObject()->className());
            asked = warning->lbMessage()->text();
            QTest::mouseClick(warning->btnNo(), Qt::LeftButton);
        });
        // Counted before the click, because a message from the load is already in the list. A No
        // must not add another.
        const int messages = int(f.messages.size());
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnNext1"), Qt::LeftButton);
        QVERIFY(asked.startsWith(QStringLiteral("WARNING. Manually entering an inbound address")));
        QVERIFY(asked.endsWith(QStringLiteral("Are you sure you would like to use the specified address?")));
        QCOMPARE(f.messages.size(), messages);
        QCOMPARE(f.server.requestCount(QStringLiteral("CreateDeployment")), 0);
        QVERIFY(f.failures.isEmpty());
    }

    // Next stops at the first check that fails, with its message, and sends nothing.
    void nextStopsOnChecks()
    {
        PageFixture f;
        // A suppression list marked as default. The page must take its id, 8, into the session
        // without the user choosing it.
        auto suppression = std::make_shared<QVSAMList>();
        suppression->ID = 8;
        suppression->IsDefault = true;
        f.server.on(QStringLiteral("SAMGetSuppressionLists"))
            .respondWith(S::SAMGetSuppressionListsResponse{{suppression}});
        QTest::mouseClick(f.rblist(), Qt::LeftButton);
        QPushButton *next = namedControl<QPushButton>(f.page.get(), "btnNext1");
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(Session().SuppressionListIDs, (ArrayOfInt{8}));
        QCOMPARE(f.messages, QStringList{QStringLiteral("You must select your list(s) before going on.")});

        Session().SelectedLists = {{1, QStringLiteral("List 1")}};
        f.page->LoadMappableFields();
        QTest::mouseClick(next, Qt::LeftButton);
        // Lists are selected now, but no row is mapped, so the next check is the one that fails.
        QVERIFY(f.messages.last().startsWith(QStringLiteral("To send to list(s), at least one variable")));

        // One click is enough to map the row, because FirstName finds the field of its own name.
        QTest::mouseClick(f.in<QToolButton>(1, "btnMap"), Qt::LeftButton);
        // Changes the variable object the session holds, so Next sees it without a rebuild.
        // Greeting is still empty and therefore fails the check.
        Session().CreativeVariables.at(0)->Required = true;
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(f.messages.last(),
                 QStringLiteral("The following variable is required to proceed to the next step: Greeting"));

        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("Hi"));
        QTest::mouseClick(next, Qt::LeftButton);
        // With the lists, the mapping and the required value in place, what is left is the
        // content: neither the HTML nor the text row has any.
        QCOMPARE(f.messages.last(), QStringLiteral("You must select your Content(s) before going on."));
        QCOMPARE(f.server.requestCount(QStringLiteral("CreateDeployment")), 0);
        QVERIFY(f.failures.isEmpty());
    }

    // Next: the deployment is set up and page 3 shown; a failed update of an existing deployment is a
    // failure, page 3 stays hidden and the deployment is not forgotten.
    void nextSetsUpTheDeployment()
    {
        PageFixture f;
        f.server.on(QStringLiteral("CreateDeployment")).respondWith(S::CreateDeploymentResponse{55});
        f.server.on(QStringLiteral("SetDeploymentVariables")).respond({});
        auto count = std::make_shared<HealthCount>();
        count->Count = 42;
        f.server.on(QStringLiteral("PreviewDeploymentTotal"))
            .respondWith(S::PreviewDeploymentTotalResponse{{count}});
        f.server.on(QStringLiteral("GetDeploymentNotify")).respondWith(S::GetDeploymentNotifyResponse{});
        // Chooses a content item, so that Next gets past the content check that ends
        // nextStopsOnChecks.
        Session().SelectedHTMLTemplate = 0;
        TfrmSendMsg3 page3;
        int shown = 0;
        // Counts how often page 3 is asked for and hands over the local page. The count has to
        // stay the same when a deployment update fails.
        f.page->showDeploymentPage = [&] {
            ++shown;
            return &page3;
        };
        typeValue(f.in<QComboBox>(0, "cbValue"), QStringLiteral("Hello"));
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnNext1"), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join(u'\n')));
        QCOMPARE(shown, 1);
        QCOMPARE(Session().DeploymentID, 55);
        QCOMPARE(Session().PreviewTotal, 42);
        // One mapping for each of the seven rows, also for those without a list field. The
        // recipient list ids stay empty, as this is a send to a single recipient.
        QCOMPARE(Session().VariableMappings.size(), 7);
        QVERIFY(Session().RecipientListIDs.isEmpty());

        // A second Next updates the same deployment.
        f.server.on(QStringLiteral("UpdateDeployment")).respond({});
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnNext1"), Qt::LeftButton);
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join(u'\n')));
        QCOMPARE(shown, 2);
        // The id 55 kept in the session makes the second Next an update, so the number of creates
        // stays at one.
        QCOMPARE(f.server.requestCount(QStringLiteral("CreateDeployment")), 1);

        // Refused, or not reached: either is a failure, and the deployment is still the one to update.
        f.server.on(QStringLiteral("UpdateDeployment")).fault(QStringLiteral("Deployment is locked"), 2);
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnNext1"), Qt::LeftButton);
        // A refused update has to reach the application's failure handler with the server's own
        // text.
        QCOMPARE(f.failures.size(), 1);
        QVERIFY(f.failures.at(0).contains(QStringLiteral("Deployment is locked")));
        f.server.on(QStringLiteral("UpdateDeployment")).httpError(503, "Service Unavailable");
        QTest::mouseClick(namedControl<QPushButton>(f.page.get(), "btnNext1"), Qt::LeftButton);
        QCOMPARE(f.failures.size(), 2);
        QCOMPARE(shown, 2);
        // Both failed updates leave the id in place. If it were dropped, the next try would create
        // a second deployment beside the first.
        QCOMPARE(Session().DeploymentID, 55);
        QCOMPARE(f.server.requestCount(QStringLiteral("CreateDeployment")), 1);
    }
};

// Supplies main for this test class. The moc file is included after it because a Q_OBJECT class
// defined in a .cpp file needs its generated code in the same translation unit.
QV_WEBENGINE_TEST_MAIN(TestSendWizardPage2)
#include "tst_sendwizard_page2.moc"
