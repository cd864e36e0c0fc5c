// The template wizard's variable and action pages offscreen against the sandbox: rows built from a
// template, choices made by hand and through the variable and action windows, and what the finish
// writes to the content and the server.

#include "sandbox/SmallDemoData.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"

#include "content/template/frmTemplateStep3.h"
#include "content/template/frmTemplateStep4.h"
#include "content/variables/frmNewEvent.h"
#include "content/variables/frmNewVar.h"

#include "SandboxServer.h"
#include "server/QVUtils.h"
#include "server/WsCreativeBuilder.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/frmShowQVMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;

namespace {

// The server is started with this password and the login uses it again, so both calls in init()
// have to share the one constant.
const QString password = QStringLiteral("Demo-pass1");
// The session works on Creative. OtherCreative exists to own the shared variable and the shared
// action that Creative can borrow.
constexpr qint32 Creative = 1;
constexpr qint32 OtherCreative = 2;

// Builds a string variable with an empty default value object, so DefaultValue is never null in
// the seeded state.
std::shared_ptr<QVVariable> makeVariable(qint32 id, const QString &name, const QString &parseName,
                                         bool shared)
{
    auto v = std::make_shared<QVVariable>();
    v->ID = id;
    v->Name = name;
    v->ParseName = parseName;
    v->Shared = shared;
    v->VariableType = QVVariableType::QVVT_STRING;
    v->DefaultValue = std::make_shared<QVVariableValue>();
    return v;
}

// The flags decide how the action page treats the action: the seeds use a system one, a user
// defined one, an auto named one and a shared one, and each gives a different row or none.
std::shared_ptr<QVEvent> makeEvent(qint32 id, const QString &name, bool userDefined, bool system = false,
                                   bool autoNamed = false, bool shared = false)
{
    auto e = std::make_shared<QVEvent>();
    e->ID = id;
    e->Name = name;
    e->UserDefined = userDefined;
    e->System = system;
    e->AutoNamed = autoNamed;
    e->Shared = shared;
    return e;
}

// Chooses the entry as a user does: the selection, then the combo's activation.
void choose(QComboBox *combo, const QString &text)
{
    // findText gives -1 for a missing entry. The check then fails the test but returns from this
    // helper alone, so the calling test runs on to its next line.
    const int at = combo->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    combo->setCurrentIndex(at);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand to reach the page's handler.
    Q_EMIT combo->activated(at);
}

} // namespace

// Each test builds its page as a local over the members below, so the page is gone before
// cleanup() drops the session and the server. init() puts the members back to their starting
// values, which lets the tests run in any order.
class TestTemplateSteps : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Written once for the whole run; each test then starts its own server from it, so what one
    // test changes on the server is not seen by the next.
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    // Handed to collectAppFailures() in init(). cleanup() fails the test when anything has been
    // gathered here, even if the test's own checks passed.
    QStringList m_failures;

    // The wizard's and the creative window's state the pages work on.
    QString m_templateHtml;
    // Starts equal to m_templateHtml. The pages write their result here through the context's
    // pointer, and the tests compare it with the expected content.
    QString m_processedHtml;
    QList<TImpVar> m_variables;
    QList<TImpEvent> m_events;
    QString m_open = QStringLiteral("{");
    QString m_close = QStringLiteral("}");
    int m_contentType = 0;
    int m_step = 3;
    // Counts the page's requests to go on, as there is no wizard here to move to another step.
    int m_nextSteps = 0;

    // Hands out the addresses of the fixture's members, so whatever a page writes shows up here at
    // once. The lambdas read the members when called, so a later change to m_step or m_open is
    // seen too.
    TemplateStepContext context()
    {
        TemplateStepContext c;
        c.TemplateHTML = &m_templateHtml;
        c.ProcessedHTML = &m_processedHtml;
        c.TemplateVariables = &m_variables;
        c.TemplateEvents = &m_events;
        // Both pairs of pointers lead to the same two strings, so the plain and the W delimiters
        // cannot differ in these tests.
        c.VarOpen = c.VarOpenW = &m_open;
        c.VarClose = c.VarCloseW = &m_close;
        c.ContentType = &m_contentType;
        c.variableBegin = [this] { return m_open; };
        c.variableEnd = [this] { return m_close; };
        c.step = [this] { return m_step; };
        c.nextStep = [this] { ++m_nextSteps; };
        return c;
    }

    void setContent(const QString &html) { m_templateHtml = m_processedHtml = html; }

    // The page over the content at the wizard's size, scanned and shown; true when the scan found any.
    bool showVariablePage(TfrmTemplateStep3 &page, const QString &html)
    {
        // The content and the context have to be in place before the scan, which reads the HTML
        // through the context. Calling this twice on one page scans the new content while the page
        // keeps its earlier choices.
        setContent(html);
        page.setContext(context());
        page.resize(660, 420);
        const bool found = page.FindVariables();
        page.show();
        return found;
    }
    bool showActionPage(TfrmTemplateStep4 &page, const QString &html)
    {
        // The page asks for the step through the context, so it is set to 4 before the page can
        // ask; init() starts each test on 3.
        m_step = 4;
        setContent(html);
        page.setContext(context());
        page.resize(660, 420);
        const bool found = page.FindLinks();
        page.show();
        return found;
    }

    // The creative's lists as the creative window loads them.
    void loadLists()
    {
        // Needs the logged in session and the builder service, so init() calls it after both. It
        // must also follow the seeding, or the lists would lack the seeded variables and actions.
        WsGetBuilderCreativeVariables(Creative);
        WsGetSharedVariables(Creative);
        WsGetCreativeEvents(Creative);
        WsGetSharedEvents(Creative);
    }

    // Looks straight into the server's state, past the lists the client holds. The parse name must
    // match exactly, braces and case included; null means the creative has no such variable.
    std::shared_ptr<QVVariable> serverVariable(qint32 creative, const QString &parseName)
    {
        return m_server->withState([&](SandboxState &state) -> std::shared_ptr<QVVariable> {
            for (const auto &v : state.creativeVariables.value(creative)) {
                if (v->ParseName == parseName)
                    return v;
            }
            return nullptr;
        });
    }

    // Returns the first action with exactly this name. Two actions may share a name, as "Summer
    // sale" does after a finish, so a test that needs the later one has to search by more than the
    // name.
    std::shared_ptr<QVEvent> serverEvent(qint32 creative, const QString &name)
    {
        return m_server->withState([&](SandboxState &state) -> std::shared_ptr<QVEvent> {
            for (const auto &e : state.creativeEvents.value(creative)) {
                if (e->Name == name)
                    return e;
            }
            return nullptr;
        });
    }

    // Tests take this before and after a finish, since the difference shows actions made twice,
    // which a search by name would not.
    int serverEventCount(qint32 creative)
    {
        return m_server->withState(
            [&](SandboxState &state) { return int(state.creativeEvents.value(creative).size()); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The file lies in m_dir, which Qt removes together with the fixture, so nothing is left
        // behind after the run.
        m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
        QVERIFY(writeSmallDemoData(m_dataFile));
    }

    void init()
    {
        m_server = startSandbox(m_dataFile, password);
        QVERIFY(m_server);
        // The state is replaced before the login and the loading of lists, so the client sees
        // these seeds and not the demo data's own entries for the two creatives.
        m_server->withState([](SandboxState &state) {
            state.creativeVariables[Creative] = {makeVariable(1, "First name", "{firstname}", false)};
            state.creativeVariables[OtherCreative] = {makeVariable(2, "Region", "{region}", true),
                                                      makeVariable(3, "Private", "{private}", false)};
            // New ids start at 100, well away from the seeded 1 to 3, so a created variable cannot
            // be mistaken for a seeded one. The actions get the same start below.
            state.nextVariableId = 100;
            state.creativeEvents[Creative] = {makeEvent(1, "Opened", false, true),
                                              makeEvent(12, "Click", true),
                                              makeEvent(13, "Summer sale", false, false, true)};
            state.creativeEvents[OtherCreative] = {makeEvent(20, "Partner", true, false, false, true)};
            auto url = std::make_shared<QVURL>();
            url->URL = QStringLiteral("http://d.example/partner");
            url->AutoMap = true;
            state.eventUrls[20] = {url};
            state.nextEventId = 100;
        });
        // The order matters: an old session is dropped first, then the login, then the current
        // creative, and the service and lists that depend on them come last.
        Session().reset();
        logInToSandbox(*m_server, password);
        Session().LoggedIn = true;
        Session().CurrentCreativeID = Creative;
        CreateCreativeBuilderService();
        loadLists();
        ModalSeam::reset();
        collectAppFailures(m_failures);
        m_templateHtml.clear();
        m_processedHtml.clear();
        m_variables.clear();
        m_events.clear();
        m_contentType = 0;
        m_step = 3;
        m_nextSteps = 0;
    }

    void cleanup()
    {
        // An answer still queued means that a window or message the test expected never opened.
        // Without this check such a test could pass with its window checks never run.
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
        setAppExceptionHandler({});
        ModalSeam::reset();
        // The session goes before the server it is logged in to.
        Session().reset();
        m_server.reset();
    }

    // ---- The variable step ----

    void variablesDefaultsApplyAndCreate()
    {
        // Seven tokens become four rows: {FNAME} joins {fname} because case is ignored, and
        // {viewlink} and {logevent:12} are reserved. The rows follow the first appearance:
        // {fname}, {firstname}, {city}, {region}.
        TfrmTemplateStep3 page;
        QVERIFY(showVariablePage(
            page, "<p>{fname} {FNAME} {firstname}</p><p>{city} {region} {viewlink} {logevent:12}</p>"));
        QCOMPARE(m_variables.size(), 4);
        QCOMPARE(page.Rows.size(), 4);
        for (const auto &row : page.Rows)
            QVERIFY(row->CheckBox->isChecked() && row->Combo->isEnabled());
        QVERIFY(namedControl<QCheckBox>(page, "cbAll")->isChecked());

        // {fname} and {city} have no variable; {firstname} is the creative's, {region} a shared one.
        QCOMPARE(page.Rows[0]->Combo->currentText(), QStringLiteral("Auto-Create New Variable"));
        QVERIFY(page.Rows[0]->AutoSelected);
        QCOMPARE(page.Rows[0]->Label->text(), QStringLiteral("New Variable:"));
        QCOMPARE(page.Rows[1]->Combo->currentText(), QStringLiteral("First name"));
        QCOMPARE(page.Rows[1]->Label->text(), QStringLiteral("Existing Variable:"));
        QCOMPARE(page.Rows[3]->Combo->currentText(), QStringLiteral("Region"));
        QCOMPARE(page.Rows[3]->Label->text(), QStringLiteral("Shared Variable:"));
        // A separator taken moves to the entry above it.
        const int separator = int(page.Choices.indexOf(*std::find_if(
            page.Choices.cbegin(), page.Choices.cend(), [](const auto &c) { return c->IsSeparator; })));
        page.Rows[2]->Combo->setCurrentIndex(separator);
        Q_EMIT page.Rows[2]->Combo->activated(separator);
        QCOMPARE(page.Rows[2]->Combo->currentIndex(), separator - 1);
        // Puts {city} back on auto-create, because the rest of the test counts on it being the one
        // new variable.
        choose(page.Rows[2]->Combo, "Auto-Create New Variable");

        choose(page.Rows[0]->Combo, "First name");
        page.ApplyVariableMappings();
        // {fname} and {FNAME} both turn into the parse name of "First name". {city} stays as
        // written because its new variable takes the token itself as parse name, and {region}
        // already matches the shared variable.
        QCOMPARE(
            m_processedHtml,
            QStringLiteral(
                "<p>{firstname} {firstname} {firstname}</p><p>{city} {region} {viewlink} {logevent:12}</p>"));
        QCOMPARE(m_templateHtml, m_processedHtml);
        QCOMPARE(page.NewVariables.size(), 1);
        QCOMPARE(page.SharedVariableIDs, QList<qint32>{2});

        // Creates {city} from NewVariables and brings {region} into this creative from
        // SharedVariableIDs. Both lists are empty afterwards, so nothing is left over for another
        // call.
        page.CreateVariablesOnServer();
        const auto city = serverVariable(Creative, "{city}");
        QVERIFY(city);
        QCOMPARE(city->Name, QStringLiteral("city"));
        QCOMPARE(city->VariableType, QVVariableType::QVVT_STRING);
        QVERIFY(city->ForceMap && !city->Required && !city->Shared);
        QVERIFY(serverVariable(Creative, "{region}"));
        QVERIFY(page.NewVariables.isEmpty() && page.SharedVariableIDs.isEmpty());
        page.FreeRows();
        QVERIFY(page.Rows.isEmpty());
    }

    void onlyReservedTokensFindNothing()
    {
        // Reserved tokens can carry an argument, as in {pref:2}, or capitals, as in {Now}. With
        // nothing else in the content the scan returns false and leaves the variable list empty.
        setContent("<a href=\"{viewlink}\">{logevent:3}</a> {imagepath} {pref:2} {Now}");
        TfrmTemplateStep3 page;
        page.setContext(context());
        QVERIFY(!page.FindVariables());
        QVERIFY(m_variables.isEmpty());
    }

    void uncheckedRowsChangeNothing()
    {
        TfrmTemplateStep3 page;
        QVERIFY(showVariablePage(page, "{fname} {city}"));
        choose(page.Rows[0]->Combo, "First name");
        auto *all = namedControl<QCheckBox>(page, "cbAll");
        all->click(); // unchecks every row
        for (const auto &row : page.Rows)
            QVERIFY(!row->CheckBox->isChecked() && !row->Combo->isEnabled() && !row->Button->isEnabled());
        // The box for all rows follows the single ones: with one of two checked it stays off, and
        // with the second checked it turns on.
        page.Rows[1]->CheckBox->click();
        QVERIFY(!all->isChecked());
        page.Rows[0]->CheckBox->click();
        QVERIFY(all->isChecked());
        // Row 0 ends unchecked while "First name" is still chosen in it. The choice must not be
        // applied, so {fname} stays in the content.
        page.Rows[0]->CheckBox->click();
        page.ApplyVariableMappings();
        QCOMPARE(m_processedHtml, QStringLiteral("{fname} {city}"));
        QCOMPARE(page.NewVariables.size(), 1); // {city}, auto-created
    }

    void manualVariableThroughTheWindow()
    {
        TfrmTemplateStep3 page;
        QVERIFY(showVariablePage(page, "{city} and {town} and {City}"));
        QCOMPARE(page.Rows.size(), 2);

        // Queued before the choice below, because choosing the command opens the window and the
        // choice does not return until the window is closed.
        ModalSeam::queueAction([](QDialog *d) {
            auto &w = *static_cast<TfrmNewVar *>(d);
            QCOMPARE(namedControl<QLabel>(w, "lblTitle")->text(), QStringLiteral("Create New Variable"));
            QCOMPARE(namedControl<QLineEdit>(w, "edparsename")->text(), QStringLiteral("{city}"));
            QCOMPARE(namedControl<QLineEdit>(w, "edvarname")->text(), QStringLiteral("city"));
            // A name the creative has is refused.
            namedControl<QLineEdit>(w, "edvarname")->setText("FIRST NAME");
            // Answers the message that the next click raises. "FIRST NAME" clashes with "First
            // name" because case is ignored, and the window has to stay open for another name.
            ModalSeam::queueResult(ModalResult::Ok);
            w.btnNext1Click();
            QVERIFY(w.isVisible());
            QCOMPARE(
                ModalSeam::lastShown().text,
                QStringLiteral("A variable with the name/parse of:First name/{firstname} already exists."));
            namedControl<QLineEdit>(w, "edvarname")->setText("Town");
            // The parse name now differs from the token {city}, so applying has to rewrite the
            // content and not merely create the variable.
            namedControl<QLineEdit>(w, "edparsename")->setText("{hometown}");
            namedControl<QCheckBox>(w, "cbrequired")->setChecked(true);
            w.btnNext1Click();
        });
        choose(page.Rows[0]->Combo, "Manually Create New Variable");
        QCOMPARE(page.Rows[0]->Combo->currentText(), QStringLiteral("Town"));
        QCOMPARE(page.Rows[0]->Label->text(), QStringLiteral("New Variable:"));
        QCOMPARE(page.NewVariableCount, 1);
        // The first variable defined by hand is added at the end behind a separator of its own, so
        // the separator is the last entry but one.
        QVERIFY(page.Choices.at(page.Choices.size() - 2)->IsSeparator);

        // The second token goes to the same new variable; it is made once.
        choose(page.Rows[1]->Combo, "Town");
        // Viewed again, the defined variable is stored again with what the window holds.
        ModalSeam::queueAction([](QDialog *d) {
            auto &w = *static_cast<TfrmNewVar *>(d);
            QCOMPARE(namedControl<QLabel>(w, "lblTitle")->text(),
                     QStringLiteral("View Variable (Read Only)"));
            QCOMPARE(namedControl<QLineEdit>(w, "edvarname")->text(), QStringLiteral("Town"));
            // The title is the same as for a variable the creative already has, but this one is
            // not on the server yet, so its fields can still be changed.
            QVERIFY(namedControl<QLineEdit>(w, "edvarname")->isEnabled());
            QVERIFY(namedControl<QCheckBox>(w, "cbrequired")->isChecked());
            namedControl<QLineEdit>(w, "edvarname")->setText("Home town");
            w.btnNext1Click(); // its own name is no clash
        });
        // The window is opened from row 1 while the new name is checked in row 0. Both rows point
        // to the same entry, so a rename shows in both.
        page.Rows[1]->Button->click();
        QCOMPARE(page.Rows[0]->Combo->currentText(), QStringLiteral("Home town"));

        page.ApplyVariableMappings();
        QCOMPARE(m_processedHtml, QStringLiteral("{hometown} and {hometown} and {hometown}"));
        QCOMPARE(page.NewVariables.size(), 1);
        page.CreateVariablesOnServer();
        // The variable is stored under the later name, and the required flag set in the first
        // window has survived the second one.
        const auto made = serverVariable(Creative, "{hometown}");
        QVERIFY(made);
        QCOMPARE(made->Name, QStringLiteral("Home town"));
        QVERIFY(made->Required);
    }

    void cancelledWindowAndReadOnlyView()
    {
        TfrmTemplateStep3 page;
        QVERIFY(showVariablePage(page, "{city} {firstname}"));
        ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewVar *>(d)->XPButton2Click(); });
        choose(page.Rows[0]->Combo, "Manually Create New Variable");
        QCOMPARE(page.NewVariableCount, 0);

        ModalSeam::queueAction([](QDialog *d) {
            auto &w = *static_cast<TfrmNewVar *>(d);
            QCOMPARE(namedControl<QLabel>(w, "lblTitle")->text(),
                     QStringLiteral("View Variable (Read Only)"));
            QCOMPARE(namedControl<QLineEdit>(w, "edparsename")->text(), QStringLiteral("{firstname}"));
            // A variable that is already on the server can be looked at but not changed, unlike
            // one defined in this wizard run.
            QVERIFY(!namedControl<QLineEdit>(w, "edvarname")->isEnabled());
            w.btnNext1Click();
        });
        page.Rows[1]->Button->click();

        // Row 0 is still checked but has no variable behind it after the cancel, so its token is
        // left alone and nothing is queued for the server.
        page.ApplyVariableMappings();
        QCOMPARE(m_processedHtml, QStringLiteral("{city} {firstname}"));
        QVERIFY(page.NewVariables.isEmpty());
        const int before =
            m_server->withState([](SandboxState &s) { return int(s.creativeVariables[Creative].size()); });
        page.CreateVariablesOnServer();
        QCOMPARE(
            m_server->withState([](SandboxState &s) { return int(s.creativeVariables[Creative].size()); }),
            before);
    }

    void definedVariableKeepsItsListField()
    {
        TfrmTemplateStep3 page;
        QVERIFY(showVariablePage(page, "{town}"));
        // Filled in by reference while the window is open, which happens inside the choose() call
        // below, so the value is ready when that call returns.
        qint32 chosenField = 0;
        ModalSeam::queueAction([&chosenField](QDialog *d) {
            auto &w = *static_cast<TfrmNewVar *>(d);
            namedControl<QCheckBox>(w, "cbforcemap")->setChecked(true);
            auto *fields = namedControl<QComboBox>(w, "cbDefField");
            // Entry 1 is picked next, so the list needs at least two entries.
            QVERIFY(fields->count() > 1);
            fields->setCurrentIndex(1);
            Q_EMIT fields->activated(1);
            chosenField = w.DefaultField;
            w.btnNext1Click();
        });
        choose(page.Rows[0]->Combo, "Manually Create New Variable");
        QVERIFY(chosenField != 0);
        // The variable just defined sits in the last entry. It is held here so that its fields can
        // be compared again after the second window.
        const auto defined = page.Choices.constLast()->NewVariable;
        QVERIFY(defined && defined->ForceMap);
        QCOMPARE(defined->DefaultField, chosenField);
        // Viewed and closed with Done, it keeps the list field it had.
        ModalSeam::queueAction([](QDialog *d) {
            auto &w = *static_cast<TfrmNewVar *>(d);
            QVERIFY(namedControl<QCheckBox>(w, "cbforcemap")->isChecked());
            w.btnNext1Click();
        });
        page.Rows[0]->Button->click();
        QVERIFY(defined->ForceMap);
        QCOMPARE(defined->DefaultField, chosenField);
    }

    void rowsKeptAcrossBuilds()
    {
        TfrmTemplateStep3 page;
        QVERIFY(showVariablePage(page, "{a} {b} {c}"));
        choose(page.Rows[2]->Combo, "First name");
        page.hide();
        // {c} moves from the third row to the first and keeps "First name", so choices are
        // remembered by token and not by position. {d} is new and gets the default.
        QVERIFY(showVariablePage(page, "{c} {d}"));
        QCOMPARE(page.Rows.size(), 2);
        QCOMPARE(page.Rows[0]->Token, QStringLiteral("{c}"));
        QCOMPARE(page.Rows[0]->Combo->currentText(), QStringLiteral("First name"));
        QCOMPARE(page.Rows[1]->Combo->currentText(), QStringLiteral("Auto-Create New Variable"));
        // Rows are stacked 45 pixels apart, also after a rebuild with fewer rows.
        QCOMPARE(page.Rows[0]->Panel->y() + 45, page.Rows[1]->Panel->y());
    }

    void failedCreateLeavesTheRestForAnotherTry()
    {
        TfrmTemplateStep3 page;
        // The token {First name} differs from the parse name {firstname}, so the page takes it for
        // a new variable. Its name without the braces is what clashes on the server.
        QVERIFY(showVariablePage(page, "{First name} {zip}"));
        page.ApplyVariableMappings();
        QCOMPARE(page.NewVariables.size(), 2);
        // "First name" is taken in the creative: the server refuses it, and nothing after it is lost.
        QVERIFY_THROWS_EXCEPTION(std::exception, page.CreateVariablesOnServer());
        // The refused variable was the first in the list and is still there with the one behind
        // it. Once it is removed, the second try gets through to {zip}.
        QCOMPARE(page.NewVariables.size(), 2);
        page.NewVariables.removeFirst();
        page.CreateVariablesOnServer();
        QVERIFY(serverVariable(Creative, "{zip}"));
    }

    // ---- The action step ----

    void actionsDefaultsApplyAndCreate()
    {
        // 20 characters of address and 60 of filler make 80, long enough for the action's name to
        // be shortened.
        const QString longLink = "http://long.example/" + QString(60, 'x');
        const QString html = "<a href=\"http://a.example/\">a</a>"
                             "<a href=\"{logevent:12}http://b.example/\">b</a>"
                             "<a href=\"{logevent:13}http://c.example/\">c</a>"
                             "<a href=\"http://d.example/partner\">d</a>"
                             "<a href=\"{logevent:1}http://e.example/\">e</a>"
                             "<a href=\"#top\">top</a>"
                             "<a href='" +
                             longLink +
                             "'>long</a>"
                             "<a href=\"{logevent:12}http://h.example/?a=1&amp;b=2\">h</a> end";
        TfrmTemplateStep4 page;
        QVERIFY(showActionPage(page, html));
        // Eight links give six rows. "#top" is no address to track, and the link with {logevent:1}
        // belongs to the system action "Opened", so it is left as it is.
        QCOMPARE(m_events.size(), 6);
        QCOMPARE(page.Rows.size(), 6);
        const auto &rows = page.Rows;
        QCOMPARE(rows[0]->CheckBox->text(), QStringLiteral("a.example/"));
        QCOMPARE(rows[0]->Combo->currentText(), QStringLiteral("Auto-Create New Action"));
        // A link without a known action starts unchecked, so it is not tracked unless the user
        // asks for it.
        QVERIFY(!rows[0]->CheckBox->isChecked());
        QCOMPARE(rows[1]->Combo->currentText(), QStringLiteral("Click"));
        QCOMPARE(rows[1]->Label->text(), QStringLiteral("Existing Action:"));
        QVERIFY(rows[1]->CheckBox->isChecked());
        QVERIFY(rows[2]->AutoMapped);
        QCOMPARE(rows[2]->Combo->currentText(), QStringLiteral("Auto Named: Summer sale"));
        QVERIFY(rows[2]->CheckBox->isChecked());
        QCOMPARE(rows[3]->Combo->currentText(), QStringLiteral("Partner"));
        QCOMPARE(rows[3]->Label->text(), QStringLiteral("Shared Action:"));
        // The text drops the logevent token and the scheme, and doubles the ampersand because a
        // check box would take a single one as a shortcut mark. The tooltip keeps the link as
        // written.
        QCOMPARE(rows[5]->CheckBox->text(), QStringLiteral("h.example/?a=1&&amp;b=2"));
        QCOMPARE(rows[5]->CheckBox->toolTip(), QStringLiteral("{logevent:12}http://h.example/?a=1&amp;b=2"));
        QVERIFY(!namedControl<QCheckBox>(page, "cbAll")->isChecked());
        QVERIFY(!page.UnmappedManualLink());

        rows[0]->CheckBox->click();
        rows[4]->CheckBox->click();
        rows[5]->CheckBox->click(); // no longer tracked
        const int before = serverEventCount(Creative);
        page.ApplyActionMappings();

        const auto autoA = serverEvent(Creative, "http://a.example/");
        // The name keeps the first 30 and the last 31 characters with three dots between them, so
        // the 80 characters of the link become 64.
        const auto autoLong = serverEvent(Creative, longLink.left(30) + "..." + longLink.right(31));
        QVERIFY(autoA && autoLong);
        // The seeded action 13 has the same name but is not user defined, so the flag is needed to
        // find the one the finish made.
        const auto summer = m_server->withState([](SandboxState &s) {
            std::shared_ptr<QVEvent> made;
            for (const auto &e : s.creativeEvents[Creative]) {
                if (e->Name == "Summer sale" && e->UserDefined)
                    made = e;
            }
            return made;
        });
        QVERIFY(summer);
        QVERIFY(serverEvent(Creative, "Partner")); // imported
        // The four are the actions for a.example and the long link, the user defined "Summer sale"
        // and the imported "Partner". The link taken off tracking adds none.
        QCOMPARE(serverEventCount(Creative), before + 4);
        // Action 13 gives way to the new action's id, "Partner" keeps its id 20, and the last link
        // loses its token because its row was unchecked. The quotes and the text between the links
        // must come through unchanged.
        QCOMPARE(m_processedHtml, QStringLiteral("<a href=\"{logevent:%1}http://a.example/\">a</a>"
                                                 "<a href=\"{logevent:12}http://b.example/\">b</a>"
                                                 "<a href=\"{logevent:%2}http://c.example/\">c</a>"
                                                 "<a href=\"{logevent:20}http://d.example/partner\">d</a>"
                                                 "<a href=\"{logevent:1}http://e.example/\">e</a>"
                                                 "<a href=\"#top\">top</a>"
                                                 "<a href='{logevent:%3}%4'>long</a>"
                                                 "<a href=\"http://h.example/?a=1&amp;b=2\">h</a> end")
                                      .arg(autoA->ID)
                                      .arg(summer->ID)
                                      .arg(autoLong->ID)
                                      .arg(longLink));

        // A finish tried again makes no action twice.
        page.ApplyActionMappings();
        QCOMPARE(serverEventCount(Creative), before + 4);
    }

    void manualActionThroughTheWindow()
    {
        TfrmTemplateStep4 page;
        QVERIFY(
            showActionPage(page, "<a href=\"http://a.example/\">a</a> <a href=\"http://b.example/\">b</a>"));

        ModalSeam::queueAction([](QDialog *d) {
            auto &w = *static_cast<TfrmNewEvent *>(d);
            // The window opens with the address of the row's link already filled in.
            QCOMPARE(namedControl<QPlainTextEdit>(w, "memoURL")->toPlainText(),
                     QStringLiteral("http://a.example/"));
            QVERIFY(!namedControl<QWidget>(w, "btnAdvanced")->isVisible());
            QVERIFY(!namedControl<QLineEdit>(w, "edname")->isReadOnly());
            // The name of an action in the list is refused.
            namedControl<QLineEdit>(w, "edname")->setText("click");
            // Answers the refusal of "click", which clashes with "Click" because case is ignored.
            // The window stays open, and the second click with a free name closes it.
            ModalSeam::queueResult(ModalResult::Ok);
            w.btnNext1Click();
            QVERIFY(w.isVisible());
            namedControl<QLineEdit>(w, "edname")->setText("Sign-up");
            namedControl<QCheckBox>(w, "chkNotify")->setChecked(true);
            w.btnNext1Click();
        });
        choose(page.Rows[0]->Combo, "Manually Create New Action");
        QCOMPARE(page.Rows[0]->Combo->currentText(), QStringLiteral("Sign-up"));
        QCOMPARE(page.Rows[0]->Label->text(), QStringLiteral("New Action:"));
        // Defining an action for a link also checks its row, although such a row starts unchecked.
        QVERIFY(page.Rows[0]->CheckBox->isChecked());
        QCOMPARE(page.NewActionCount, 1);

        // Cancelled on the second link: it stays on the command, which the finish refuses.
        ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmNewEvent *>(d)->XPButton2Click(); });
        choose(page.Rows[1]->Combo, "Manually Create New Action");
        QCOMPARE(page.Rows[1]->ChoiceIndex, -1);
        QCOMPARE(page.UnmappedManualLink(), std::optional<QString>("http://b.example/"));

        // Both links on the one new action: it is made once.
        choose(page.Rows[1]->Combo, "Sign-up");
        // Picking an action from the list leaves this row unchecked, so the click is needed to
        // have the link tracked.
        page.Rows[1]->CheckBox->click();
        QVERIFY(!page.UnmappedManualLink());
        const int before = serverEventCount(Creative);
        page.ApplyActionMappings();
        QCOMPARE(serverEventCount(Creative), before + 1);
        const auto made = serverEvent(Creative, "Sign-up");
        QVERIFY(made && made->Notify && !made->Shared);
        // One argument fills both places, so the two links must carry the same action id.
        QCOMPARE(m_processedHtml, QStringLiteral("<a href=\"{logevent:%1}http://a.example/\">a</a> "
                                                 "<a href=\"{logevent:%1}http://b.example/\">b</a>")
                                      .arg(made->ID));
    }

    void existingActionWindowIsReadOnly()
    {
        TfrmTemplateStep4 page;
        QVERIFY(showActionPage(page, "<a href=\"{logevent:12}http://b.example/\">b</a>"));
        ModalSeam::queueAction([](QDialog *d) {
            auto &w = *static_cast<TfrmNewEvent *>(d);
            QVERIFY(namedControl<QLineEdit>(w, "edname")->isReadOnly());
            QCOMPARE(namedControl<QLineEdit>(w, "edname")->text(), QStringLiteral("Click"));
            QVERIFY(!namedControl<QCheckBox>(w, "cbShareAction")->isVisible());
            // The anchor field shows the link as it stands in the content, with its token.
            QCOMPARE(namedControl<QPlainTextEdit>(w, "MemoAnchor")->toPlainText(),
                     QStringLiteral("{logevent:12}http://b.example/"));
            w.XPButton2Click();
        });
        page.Rows[0]->Button->click();
        QCOMPARE(page.Rows[0]->Combo->currentText(), QStringLiteral("Click"));
        QCOMPARE(page.NewActionCount, 0);
    }

    void textContentLinks()
    {
        // Set before the page is shown, because the scan reads the type through the context. With
        // type 1 the addresses are found in running text, without any anchor tags.
        m_contentType = 1;
        TfrmTemplateStep4 page;
        QVERIFY(showActionPage(page, "Read http://a.example/x and {logevent:12}https://b.example/ today."));
        QCOMPARE(page.Rows.size(), 2);
        QCOMPARE(page.Rows[1]->Combo->currentText(), QStringLiteral("Click"));
        page.ApplyActionMappings();
        // The first link is unchecked and the second already carries its action's token, so
        // applying has nothing to change.
        QCOMPARE(m_processedHtml,
                 QStringLiteral("Read http://a.example/x and {logevent:12}https://b.example/ today."));
    }

    void noLinksLetTheWizardGoOn()
    {
        TfrmTemplateStep4 page;
        QVERIFY(!showActionPage(page, "<p><a href=\"#top\">top</a> <a href=\"{viewlink}\">web</a></p>"));
        // The page asks to go on from a timer and not during the scan, so the test lets the event
        // loop run until the count reaches 1.
        QTRY_COMPARE(m_nextSteps, 1);
        // A timer still running would ask again and carry the wizard past another step.
        QVERIFY(!page.Timer1->isActive());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// for its slots to be found and run.
QTEST_MAIN(TestTemplateSteps)
#include "tst_templatesteps.moc"
