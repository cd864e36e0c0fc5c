#include "content/ContentFixture.h"

#include "content/editors/frmInsertIDs.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;
using Builder = QVCreativeBuilderSoap;
using Lists = QVListManagerSoap;

namespace {

// Works for any type with ID and Name members. Other members keep their defaults, so helpers such
// as variable() and list() set the one extra member they need.
template <class T> std::shared_ptr<T> named(qint32 id, const QString &name)
{
    auto item = std::make_shared<T>();
    item->ID = id;
    item->Name = name;
    return item;
}

std::shared_ptr<QVVariable> variable(qint32 id, const QString &name, const QString &parse)
{
    auto v = named<QVVariable>(id, name);
    v->ParseName = parse;
    return v;
}

std::shared_ptr<QVList> list(qint32 id, const QString &name, QVListType type)
{
    auto l = named<QVList>(id, name);
    l->ListType = type;
    return l;
}

// Keeps row order, so comparing the result checks the sequence of entries as well as their text.
QStringList items(QListWidget *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->item(i)->text());
    return texts;
}

// The creative's answers: two variables, two actions, one content item named with markup, and two
// list categories.
void answerCreative(qv::test::TestSoapServer &server)
{
    Builder::GetCreativeVariablesResponse variables;
    // The angle brackets in the second parse name show whether a token was escaped: code view must
    // insert {a<b>} as is, design view must turn it into {a&lt;b&gt;}.
    variables.result = {variable(1, "First name", "{first}"), variable(2, "Odd", "{a<b>}")};
    server.on("GetCreativeVariables").respondWith(variables);
    Builder::GetCreativeTemplatesResponse templates;
    templates.result = {named<QVTemplate>(7, "Spring <b>sale</b> & more")};
    server.on("GetCreativeTemplates").respondWith(templates);
    Builder::GetCreativeEventsResponse events;
    events.result = {named<QVEvent>(40, "Bought"), named<QVEvent>(41, "Opened")};
    server.on("GetCreativeEvents").respondWith(events);
    // The shared answers are empty, so the actions and variables shown come from the creative's
    // own answers alone.
    server.on("GetSharedEvents").respondWith(Builder::GetSharedEventsResponse{});
    server.on("GetSharedVariables").respondWith(Builder::GetSharedVariablesResponse{});
    Lists::GetListCategoriesResponse categories;
    categories.result = {named<QVCategory>(100, "Customers"), named<QVCategory>(200, "Archive"),
                         named<QVCategory>(300, "Blocked")};
    server.on("GetListCategories").respondWith(categories);
}

// Stands in for both insertion destinations and records what reaches each. It must outlive any
// picker built from target(), which holds its address and that of the code editor.
struct Editor
{
    bool design = false;
    QStringList html;
    QPlainTextEdit code;

    // The first lambda reads the flag when it is called, so the mode is decided at insertion
    // rather than when the target is built.
    TokenInsertTarget target()
    {
        return {[this] { return design; }, [this](const QString &text) { html.append(text); }, &code};
    }
};

} // namespace

class TestInsertIDs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opening();
    void withoutCreative();
    void codeViewTokens_data();
    void codeViewTokens();
    void designViewEscapesNames();
    void cannotEmbedViewlink();
    void nothingSelectedDoesNothing();
    void listTree();
};

void TestInsertIDs::opening()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 5;
    answerCreative(f.server);
    Editor editor;
    TfrmInsertIDs picker(editor.target());
    runDialog<TfrmInsertIDs>(picker, [](TfrmInsertIDs &w) {
        QCOMPARE(w.windowTitle(), QStringLiteral("Select Item to Insert"));
        QCOMPARE(items(namedControl<QListWidget>(w, "lbVars")), QStringList({"First name", "Odd"}));
        QCOMPARE(items(namedControl<QListWidget>(w, "lbActions")), QStringList({"Bought", "Opened"}));
        // Content items are listed as the ID in brackets plus the unescaped name, and the
        // {viewlink} entry follows them. With one template, row 0 is therefore template 7 and row
        // 1 the entry without an ID.
        QCOMPARE(items(namedControl<QListWidget>(w, "lbViewlinks")),
                 QStringList({"(7) Spring <b>sale</b> & more", "{viewlink}"}));
        auto *tree = namedControl<QTreeWidget>(w, "tvLists");
        QCOMPARE(tree->topLevelItemCount(), 3);
        // Categories keep the order of the answer, neither sorted by name nor by ID. Archive has
        // ID 200, but its state index is 1, matching its position.
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Archive"));
        QCOMPARE(tree->topLevelItem(1)->data(0, TfrmInsertIDs::StateIndexRole).toInt(), 1);
        QCOMPARE(tree->topLevelItem(1)->data(0, TfrmInsertIDs::ImageRole).toInt(), 0);
        w.close();
    });
    // The whole request log is compared, so an extra, missing or reordered call while opening
    // fails the test.
    QStringList order;
    for (const auto &request : f.server.requests())
        order.append(request.operation);
    QCOMPARE(order, QStringList({"GetCreativeVariables", "GetCreativeTemplates", "GetCreativeEvents",
                                 "GetSharedEvents", "GetSharedVariables", "GetListCategories"}));
}

// With creative ID 0 the dialog sends no request, which is why no answers are scripted. Actions
// and categories already held by the session are still shown, while the held variable is not.
void TestInsertIDs::withoutCreative()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 0;
    Session().BuilderVariables = {variable(1, "Stale", "{stale}")};
    Session().CreativeEvents = {named<QVEvent>(40, "Earlier")};
    Session().ListTreeCategories = {named<QVCategory>(100, "Kept")};
    Editor editor;
    TfrmInsertIDs picker(editor.target());
    runDialog<TfrmInsertIDs>(picker, [](TfrmInsertIDs &w) {
        QCOMPARE(namedControl<QListWidget>(w, "lbVars")->count(), 0);
        QCOMPARE(items(namedControl<QListWidget>(w, "lbActions")), QStringList({"Earlier"}));
        QCOMPARE(items(namedControl<QListWidget>(w, "lbViewlinks")), QStringList({"{viewlink}"}));
        QCOMPARE(namedControl<QTreeWidget>(w, "tvLists")->topLevelItemCount(), 1);
        w.close();
    });
    QVERIFY(f.server.requests().isEmpty());
}

// Each row names a list box, the row to select in it, the button to press and the exact text
// expected in the editor. Qt Test pairs this with codeViewTokens() through the _data suffix.
void TestInsertIDs::codeViewTokens_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("token");
    QTest::newRow("variable") << "lbVars" << 1 << "XPButton1"
                              << "{a<b>}";
    QTest::newRow("action") << "lbActions" << 1 << "XPButton2"
                            << "{logevent:41}";
    // The ID comes from the template, while its name becomes link text and is escaped even in code
    // view. Only the name needs this; the variable row above goes in raw.
    QTest::newRow("viewlink") << "lbViewlinks" << 0 << "XPButton3"
                              << "<a href=\"{viewlink:7}\">Spring &lt;b&gt;sale&lt;/b&gt; &amp; more</a>";
    // Row 1 is the {viewlink} entry, which has no ID, so the token carries no number and the link
    // text is fixed. The leading space inside the link is part of the expected text.
    QTest::newRow("own viewlink") << "lbViewlinks" << 1 << "XPButton3"
                                  << "<a href=\"{viewlink}\"> Click here to view this email</a>";
    QTest::newRow("tellafriend")
        << "lbViewlinks" << 0 << "XPButton6"
        << "<a href=\"{tellafriend:7}\"> Tell a friend about, Spring &lt;b&gt;sale&lt;/b&gt; "
           "&amp; more</a>";
    QTest::newRow("own tellafriend") << "lbViewlinks" << 1 << "XPButton6"
                                     << "<a href=\"{tellafriend}\"> Tell a Friend</a>";
    QTest::newRow("embed") << "lbViewlinks" << 0 << "XPButton7"
                           << "{embed:7}";
}

void TestInsertIDs::codeViewTokens()
{
    QFETCH(QString, list);
    QFETCH(int, row);
    QFETCH(QString, button);
    QFETCH(QString, token);
    ListsSessionFixture f;
    Session().CurrentCreativeID = 5;
    answerCreative(f.server);
    Editor editor;
    editor.code.setPlainText(QStringLiteral("Dear XXX,\nbye"));
    QTextCursor cursor = editor.code.textCursor();
    // Positions 5 to 8 cover XXX in "Dear XXX,". Selecting it proves that the token replaces the
    // selection and leaves the text on both sides alone.
    cursor.setPosition(5);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    editor.code.setTextCursor(cursor);
    TfrmInsertIDs picker(editor.target());
    // The callback never closes the dialog: a successful insertion must do that itself and return
    // Ok.
    const int result = runDialog<TfrmInsertIDs>(picker, [&](TfrmInsertIDs &w) {
        w.findChild<QListWidget *>(list)->setCurrentRow(row);
        w.findChild<QPushButton *>(button)->click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    QCOMPARE(editor.code.toPlainText(), QStringLiteral("Dear ") + token + QStringLiteral(",\nbye"));
    QCOMPARE(editor.code.textCursor().position(), 5); // before the token
    QVERIFY(!editor.code.textCursor().hasSelection());
    QVERIFY(editor.html.isEmpty());
}

// Covers the design side of the switch: a variable's parse name is escaped here, while a link
// comes out the same as in code view, with its name escaped once and its tags intact.
void TestInsertIDs::designViewEscapesNames()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 5;
    answerCreative(f.server);
    Editor editor;
    editor.design = true;
    TfrmInsertIDs picker(editor.target());
    runDialog<TfrmInsertIDs>(picker, [](TfrmInsertIDs &w) {
        namedControl<QListWidget>(w, "lbVars")->setCurrentRow(1);
        w.XPButton1Click();
    });
    // The first insertion ended the first dialog, so a second picker is built on the same editor.
    // Its fragment is appended, and both are compared together at the end.
    TfrmInsertIDs again(editor.target());
    runDialog<TfrmInsertIDs>(again, [](TfrmInsertIDs &w) {
        namedControl<QListWidget>(w, "lbViewlinks")->setCurrentRow(0);
        w.XPButton3Click();
    });
    QCOMPARE(editor.html,
             QStringList(
                 {"{a&lt;b&gt;}", "<a href=\"{viewlink:7}\">Spring &lt;b&gt;sale&lt;/b&gt; &amp; more</a>"}));
    QVERIFY(editor.code.toPlainText().isEmpty());
}

void TestInsertIDs::cannotEmbedViewlink()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 5;
    answerCreative(f.server);
    Editor editor;
    TfrmInsertIDs picker(editor.target());
    runDialog<TfrmInsertIDs>(picker, [](TfrmInsertIDs &w) {
        namedControl<QListWidget>(w, "lbViewlinks")->setCurrentRow(1);
        // Queued before the click because the message appears during that call and needs its
        // answer ready.
        ModalSeam::queueResult(ModalResult::Ok);
        w.XPButton7Click();
        QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("You cannot embed a viewlink."));
        // A refused insertion leaves the dialog open, so the callback has to close it.
        QVERIFY(w.isVisible());
        w.close();
    });
    QVERIFY(editor.code.toPlainText().isEmpty());
}

void TestInsertIDs::nothingSelectedDoesNothing()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 5;
    answerCreative(f.server);
    Editor editor;
    TfrmInsertIDs picker(editor.target());
    runDialog<TfrmInsertIDs>(picker, [](TfrmInsertIDs &w) {
        for (const char *button :
             {"XPButton1", "XPButton2", "XPButton3", "XPButton4", "XPButton5", "XPButton6", "XPButton7"})
            namedControl<QPushButton>(w, button)->click();
        QVERIFY(w.isVisible());
        // A category node is no list.
        auto *tree = namedControl<QTreeWidget>(w, "tvLists");
        tree->setCurrentItem(tree->topLevelItem(0));
        w.XPButton5Click();
        QVERIFY(w.isVisible());
        w.close();
    });
    QVERIFY(editor.code.toPlainText().isEmpty());
}

// Follows the tree from category to lists to fields, with request counts showing what is fetched
// again and what is not. The field and list insertions at the end depend on the nodes loaded this
// way.
void TestInsertIDs::listTree()
{
    ListsSessionFixture f;
    Session().CurrentCreativeID = 5;
    answerCreative(f.server);
    Lists::GetListsResponse customers;
    customers.result = {list(11, "Newsletter", QVListType::QVLT_RECIPIENT),
                        list(12, "Bounces", QVListType::QVLT_SUPPRESS),
                        list(13, "Members", QVListType::QVLT_RECIPIENT)};
    Lists::GetListsResponse archive; // no lists at all
    Lists::GetListsResponse blocked;
    blocked.result = {list(31, "Domains", QVListType::QVLT_DOMAINSUPPRESSION)};
    // Answers are handed out in call order, whatever category is asked for, so the presses below
    // must go Customers, Archive, Blocked.
    f.server.on("GetLists").respondWith(customers).then().respondWith(archive).then().respondWith(blocked);
    Lists::GetListFieldsResponse fields;
    fields.result = {named<QVListField>(501, "Email"), named<QVListField>(502, "City")};
    f.server.on("GetListFields").respondWith(fields);

    Editor editor;
    TfrmInsertIDs picker(editor.target());
    runDialog<TfrmInsertIDs>(picker, [&f](TfrmInsertIDs &w) {
        auto *tree = namedControl<QTreeWidget>(w, "tvLists");
        // tvListsMouseDown() takes no node and works on the tree's current item, so the selection
        // must come first.
        auto press = [&](QTreeWidgetItem *node) {
            tree->setCurrentItem(node);
            w.tvListsMouseDown();
        };
        QTreeWidgetItem *first = tree->topLevelItem(0);
        press(first);
        QCOMPARE(first->childCount(), 2);
        QCOMPARE(first->child(1)->text(0), QStringLiteral("Members"));
        // On a list node this role holds the list's ID, unlike the category nodes, where it held 1
        // for ID 200.
        QCOMPARE(first->child(1)->data(0, TfrmInsertIDs::StateIndexRole).toInt(), 13);
        QCOMPARE(first->child(1)->data(0, TfrmInsertIDs::ImageRole).toInt(), 2);
        QVERIFY(first->isExpanded());
        // The category's image goes from 0 to 1 once it is opened; list nodes use 2.
        QCOMPARE(first->data(0, TfrmInsertIDs::ImageRole).toInt(), 1);
        press(first); // has children: asks nothing
        QCOMPARE(f.server.requests("GetLists").size(), 1);
        const auto asked = f.server.requests("GetLists").at(0).requestAs<Lists::GetListsRequest>();
        QCOMPARE(asked.CategoryID, 100);

        press(tree->topLevelItem(1)); // no lists: the category goes
        QCOMPARE(tree->topLevelItemCount(), 2);
        // Removing Archive shifts Blocked from index 2 to 1, so the node is looked up after that
        // press.
        QTreeWidgetItem *blockedNode = tree->topLevelItem(1);
        QCOMPARE(blockedNode->text(0), QStringLiteral("Blocked"));
        press(blockedNode); // only suppression lists: stays, expanded and empty
        QCOMPARE(blockedNode->childCount(), 0);
        QCOMPARE(blockedNode->data(0, TfrmInsertIDs::ImageRole).toInt(), 1);
        press(blockedNode); // still childless: asked again
        // Customers counts once despite two presses, Archive once and Blocked twice, which makes
        // four.
        QCOMPARE(f.server.requests("GetLists").size(), 4);
        QVERIFY(f.server.requests("GetListFields").isEmpty());

        press(first->child(0));
        press(first->child(0)); // fields every time
        QCOMPARE(f.server.requests("GetListFields").size(), 2);
        QCOMPARE(f.server.requests("GetListFields").at(0).requestAs<Lists::GetListFieldsRequest>().ListID,
                 11);
        // Two fetches still leave two entries, so the field box is refilled rather than appended
        // to.
        QCOMPARE(items(namedControl<QListWidget>(w, "lbFields")), QStringList({"Email", "City"}));
        const QStringList texts = f.status.texts();
        QVERIFY(texts.contains(QStringLiteral("Getting Lists")) &&
                texts.contains(QStringLiteral("Received Lists")));
        QVERIFY(texts.contains(QStringLiteral("Getting Fields")) &&
                texts.contains(QStringLiteral("Received Fields")));
        // Row 1 is City with ID 502, which gives {setfield:502}.
        namedControl<QListWidget>(w, "lbFields")->setCurrentRow(1);
        w.XPButton4Click();
    });
    QCOMPARE(editor.code.toPlainText(), QStringLiteral("{setfield:502}"));

    f.server.on("GetLists").respondWith(customers);
    TfrmInsertIDs second(editor.target());
    // Cleared so that the last comparison sees only the second dialog's token.
    editor.code.clear();
    runDialog<TfrmInsertIDs>(second, [](TfrmInsertIDs &w) {
        auto *tree = namedControl<QTreeWidget>(w, "tvLists");
        tree->setCurrentItem(tree->topLevelItem(0));
        // A new dialog starts with unopened categories, so this press is needed before child(1)
        // exists. The list itself only has to be current for XPButton5.
        w.tvListsMouseDown();
        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
        w.XPButton5Click();
    });
    QCOMPARE(editor.code.toPlainText(), QStringLiteral("{addlist:13}"));
}

// Supplies main() with an application object, which the widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestInsertIDs)
#include "tst_insertids.moc"
