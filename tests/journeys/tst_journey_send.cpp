// Sending a message, pages 1 and 2: from the navigation into the send wizard, a category expanded and a
// creative chosen, two lists picked, every kind of variable filled (text, combo, date, HTML through the
// content editor, a conditional value) and one mapped to a list field, a named message setup saved,
// back to page 1 and forward again, the setup loaded in a fresh wizard, and Next: the sandbox then
// holds one deployment with exactly those lists, values and mappings, and the preview counts are the
// ones the sandbox's records give. Everything is clicked and typed as a user does.

#include "JourneyFixture.h"
#include "lists/ItemClicks.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"

#include "SandboxPreview.h"
#include "content/ContentModule.h"
#include "content/design/MessagePreviewPage.h"
#include "content/editors/CodeEdit.h"
#include "content/editors/frmEditor.h"
#include "content/editors/frmHTMLEdit.h"
#include "content/variables/frmEditVariable.h"
#include "lists/ListPickerViews.h"
#include "lists/frmListSelect.h"
#include "sending/SendingModule.h"
#include "sending/dialogs/RecurDeployment.h"
#include "sending/dialogs/frmInboundCreate.h"
#include "sending/dialogs/frmInboundManager.h"
#include "sending/dialogs/frmSAMSelectAttach.h"
#include "sending/dialogs/frmSAMSelectTemps.h"
#include "sending/dialogs/frmSelectEventNotify.h"
#include "sending/dialogs/frmSuppressionSelectorNew.h"
#include "sending/preview/frmPreviewMsg.h"
#include "sending/wizard/SendRecipients.h"
#include "sending/wizard/frmSendMsg.h"
#include "sending/wizard/frmSendMsg2.h"
#include "sending/wizard/frmSendMsg3.h"
#include "server/TextHelpers.h"
#include "shell/ModuleHooks.h"

#include "foundation/FixDst.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmPopupQVMessage.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>

using namespace QVWebServices;
using sendwizard::SendRecipients;

namespace {

constexpr qint32 fullCreative = 2;       // the open house invitation: thirty variables of every kind
constexpr qint32 newsletterCreative = 1; // the spring newsletter: a few plain variables
constexpr qint32 newsletter = 1;         // a default list of the client
constexpr qint32 guests = 2;
constexpr qint32 firstNameField = 2, lastNameField = 3, cityField = 4;

[[nodiscard]] bool click(QWidget *control)
{
    if (!control || !control->isVisible() || !control->isEnabled())
        return false;
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
    return true;
}

TfrmSendMsg *page1()
{
    return ModuleRegistry::moduleWindow<TfrmSendMsg>(1);
}
TfrmSendMsg2 *page2()
{
    return page1() ? page1()->page2() : nullptr;
}

// The row of the variable with that name on page 2.
int rowOf(const QString &name)
{
    const auto &variables = Session().CreativeVariables;
    for (int i = 0; i < variables.size(); ++i) {
        if (variables.at(i) && variables.at(i)->Name == name)
            return i;
    }
    return -1;
}
const TfrmSendMsg2::RowControls &controls(const QString &name)
{
    static const TfrmSendMsg2::RowControls none;
    const int row = rowOf(name);
    return row < 0 || size_t(row) >= page2()->rowControls().size() ? none : page2()->rowControls().at(row);
}
qint32 variableId(const QString &name)
{
    return Session().CreativeVariables.at(rowOf(name))->ID;
}

// Types into a value combo and leaves it with Return, as a user finishes a value.
void typeValue(QComboBox *box, const QString &text)
{
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

// The entry of a combo chosen with the keyboard: the box opens on its current entry, the arrows move
// and Return takes the choice.
void chooseWithKeys(QComboBox *box, const QString &text)
{
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    box->setFocus();
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->currentText(), text);
}

// The sandbox's from address is none of the client's reply-to addresses, so it shows as typed, and
// Next asks once for every such row in list mode: the user answers Yes each time.
void answerAddressWarnings()
{
    sendwizard::SendRecipients &r = page2()->recipients();
    for (int i = 0; i < int(r.Rows.size()); ++i) {
        if (!r.SendToLists || r.Rows.at(i).Mapped || !r.typedAddress(i))
            continue;
        ModalSeam::queueAction([](QDialog *d) {
            auto *warning = qobject_cast<TfrmPopupQVMessage *>(d);
            QVERIFY2(warning, d->metaObject()->className());
            QVERIFY(warning->lbMessage()->text().startsWith(QStringLiteral("WARNING. Manually entering")));
            QVERIFY(click(warning->btnYes()));
        });
    }
}

// Opens a combo's list and clicks the entry, as a user picks it with the mouse.
void pickWithMouse(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->showPopup();
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    const QRect rect = view->visualRect(view->model()->index(index, box->modelColumn()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(!view->isVisible());
}

// The page's text as the browser shows it, whitespace folded.
QString shownText(QWebEnginePage *page)
{
    QString text;
    bool done = false;
    page->toPlainText([&](const QString &result) {
        text = result;
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 10000)
        QTest::qWait(20);
    return text.simplified();
}

// The list picker: opens the category of each list and marks exactly the lists wanted.
void pickLists(TfrmListSelect *picker, const QStringList &wanted, const QStringList &unwanted)
{
    QStandardItemModel *model = picker->treeModel();
    QStringList tops;
    for (int i = 0; i < model->rowCount(); ++i)
        tops << model->item(i)->text();
    for (const QString &category : {QStringLiteral("Newsletters"), QStringLiteral("Newsletters\\Events")}) {
        QStandardItem *node = nodeWithText(model, category);
        QVERIFY2(node, qPrintable(tops.join(u'|')));
        if (!picker->tvLists()->isExpanded(node->index())) {
            clickItem(picker->tvLists(), node->index());
            picker->tvLists()->expand(node->index());
        }
    }
    const auto listNode = [model](const QString &name) -> QStandardItem * {
        const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, name, 1,
                                                   Qt::MatchStartsWith | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : model->itemFromIndex(found.first());
    };
    // Image 3 marks a chosen list, 2 one that is not.
    for (const QString &name : unwanted) {
        if (QStandardItem *node = listNode(name); node && listdialogs::nodeImage(node) == 3)
            clickItem(picker->tvLists(), node->index());
    }
    for (const QString &name : wanted) {
        QStandardItem *node = listNode(name);
        QVERIFY2(node, qPrintable(name));
        if (listdialogs::nodeImage(node) != 3)
            clickItem(picker->tvLists(), node->index());
        QCOMPARE(listdialogs::nodeImage(node), 3);
    }
    QVERIFY(click(picker->btnNext1()));
}

// What the user enters on page 2; the deployment must carry exactly these.
const QString cityText = QStringLiteral("Oslo centre");
const QString hostText = QStringLiteral("Dana Demo");
const QString hostUkText = QStringLiteral("Dana in London");
const QString headerHtml = QStringLiteral("<h1>Open house</h1>");
const QDate rsvpDate(2027, 4, 20);

TfrmSendMsg3 *page3()
{
    return page1() ? page1()->page3() : nullptr;
}

// Waits until page 3's live counts have all answered.
[[nodiscard]] bool countsDone(TfrmSendMsg3 *page)
{
    QSignalSpy arrived(page, &TfrmSendMsg3::countArrived);
    while (page->countPending()) {
        if (!arrived.wait(20000))
            return false;
    }
    return true;
}

// The newsletter creative chosen on page 1, the two recipient lists and the first HTML content on
// page 2, and Next: page 3 is up for a new deployment.
void reachPage3(JourneyFixture &f, const std::function<void()> &beforeNext = {})
{
    QVERIFY(f.openModule(1));
    QVERIFY(page1());
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    const qint32 categoryId = f.sandboxState(
        [](auto &state) { return state.sending.creatives.value(newsletterCreative)->CategoryID; });
    QTreeView *tree = page1()->tvCategories();
    const QModelIndex node = page1()->findNode(categoryId);
    QVERIFY(node.isValid());
    for (QModelIndex up = node.parent(); up.isValid(); up = up.parent())
        tree->expand(up);
    clickItem(tree, node);
    QTest::keyClick(tree, Qt::Key_Plus);
    QVERIFY(page1()->creativeRowIds().contains(newsletterCreative));
    QTreeWidget *creatives = page1()->lvCreatives();
    const int creativeRow = int(page1()->creativeRowIds().indexOf(newsletterCreative));
    clickItem(creatives, creatives->model()->index(creativeRow, 1));
    QCOMPARE(Session().CurrentCreative->ID, newsletterCreative);
    QVERIFY(click(page1()->btnNext1()));
    QTRY_VERIFY(page2() && page2()->isVisible());

    auto *rblist = namedControl<QRadioButton>(page2(), "rblist");
    if (!rblist->isChecked())
        QVERIFY(click(rblist));
    ModalSeam::queueAction([](QDialog *d) {
        auto *picker = qobject_cast<TfrmListSelect *>(d);
        QVERIFY2(picker, d->metaObject()->className());
        pickLists(picker, {QStringLiteral("Monthly newsletter"), QStringLiteral("Spring event guests")}, {});
    });
    QVERIFY(click(namedControl<QToolButton>(page2(), "btnSelLists")));
    QCOMPARE(Session().SelectedLists.size(), 2);
    // A creative with one HTML content item has it chosen already; otherwise the first is picked.
    if (Session().SelectedHTMLTemplate < 0) {
        ModalSeam::queueAction([](QDialog *d) {
            auto *picker = qobject_cast<TfrmSAMSelectTemps *>(d);
            QVERIFY2(picker, d->metaObject()->className());
            QTreeWidget *html = picker->lvTemps();
            QVERIFY(html->topLevelItemCount() > 0);
            QTest::mouseClick(html->viewport(), Qt::LeftButton, {},
                              html->visualItemRect(html->topLevelItem(0)).center());
            QVERIFY(click(picker->btnNext1()));
        });
        QVERIFY(click(namedControl<QToolButton>(page2(), "SpeedButton2")));
    }
    QVERIFY(Session().SelectedHTMLTemplate >= 0);
    if (beforeNext) {
        beforeNext();
        if (QTest::currentTestFailed())
            return;
    }
    answerAddressWarnings();
    QVERIFY(click(namedControl<QPushButton>(page2(), "btnNext1")));
    QVERIFY2(f.unansweredDialogs() == 0, qPrintable(f.shownDialogs().last().text));
    QTRY_VERIFY(page3() && page3()->isVisible());
    QVERIFY(Session().DeploymentID > 0);
    QVERIFY(countsDone(page3()));
}

// The suppression picker: the suppression category opened and exactly the wanted lists marked.
void pickSuppression(TfrmSuppressionSelectorNew *picker, const QStringList &wanted)
{
    QStandardItemModel *model = picker->treeModel();
    QStandardItem *category = nodeWithText(model, QStringLiteral("Suppression"));
    QVERIFY(category);
    clickItem(picker->tvLists(), category->index());
    QVERIFY(category->rowCount() > 0);
    for (int r = 0; r < category->rowCount(); ++r) {
        QStandardItem *list = category->child(r);
        const bool want = wanted.contains(list->text().trimmed());
        if ((listdialogs::nodeImage(list) == 3) != want)
            clickItem(picker->tvLists(), list->index());
        QCOMPARE(listdialogs::nodeImage(list) == 3, want);
    }
    QVERIFY(click(picker->btnNext1()));
}

} // namespace

class TestJourneySend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setUpSaveLoadAndSend()
    {
        JourneyFixture f;
        registerContentModule();
        registerSendingModule();
        QVERIFY(f.logInAsDemo());
        QVERIFY(f.openModule(1));
        QVERIFY(page1());
        // Values are taken when the user leaves a box, which needs the window to have the focus.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

        // Page 1: the creative's category expanded and the creative chosen in it.
        const qint32 categoryId = f.sandboxState(
            [](auto &state) { return state.sending.creatives.value(fullCreative)->CategoryID; });
        QTreeView *tree = page1()->tvCategories();
        const QModelIndex node = page1()->findNode(categoryId);
        QVERIFY(node.isValid());
        for (QModelIndex up = node.parent(); up.isValid(); up = up.parent())
            tree->expand(up);
        clickItem(tree, node);
        QTest::keyClick(tree, Qt::Key_Plus); // the node opens as a user opens it
        QVERIFY(page1()->creativeRowIds().contains(fullCreative));
        QTreeWidget *creatives = page1()->lvCreatives();
        const int creativeRow = int(page1()->creativeRowIds().indexOf(fullCreative));
        clickItem(creatives, creatives->model()->index(creativeRow, 1));
        QCOMPARE(Session().CurrentCreative->ID, fullCreative);
        QCOMPARE(page1()->lblCreativeName()->textFormat(), Qt::PlainText);
        QVERIFY(click(page1()->btnNext1()));
        QTRY_VERIFY(page2() && page2()->isVisible());
        QVERIFY(page2()->rowsBuilt());

        // Page 2: recipient lists, the client's default list already among them, and a second one.
        auto *rblist = namedControl<QRadioButton>(page2(), "rblist");
        if (!rblist->isChecked())
            QVERIFY(click(rblist));
        ModalSeam::queueAction([](QDialog *d) {
            auto *picker = qobject_cast<TfrmListSelect *>(d);
            QVERIFY2(picker, d->metaObject()->className());
            pickLists(picker, {QStringLiteral("Monthly newsletter"), QStringLiteral("Spring event guests")},
                      {});
        });
        QVERIFY(click(namedControl<QToolButton>(page2(), "btnSelLists")));
        QCOMPARE(Session().SelectedLists.size(), 2);
        QCOMPARE(QSet<qint32>({Session().SelectedLists.at(0).ID, Session().SelectedLists.at(1).ID}),
                 QSet<qint32>({newsletter, guests}));

        // Every kind of variable.
        typeValue(controls(QStringLiteral("City")).cbValue, cityText);
        chooseWithKeys(controls(QStringLiteral("Menu")).cbComboValues, QStringLiteral("Fish"));
        TProfDateTimePicker *rsvp = controls(QStringLiteral("RSVP By")).dtpDate;
        QVERIFY(rsvp);
        rsvp->setFocus();
        rsvp->setDate(rsvpDate);
        ModalSeam::queueAction([](QDialog *d) {
            auto *editor = qobject_cast<TfrmEditor *>(d);
            QVERIFY2(editor, d->metaObject()->className());
            TfrmHTMLEdit *edit = editor->htmlEdit();
            QVERIFY(click(edit->lblCode));
            edit->memoCode->setFocus();
            edit->memoCode->selectAll();
            QTest::keyClicks(edit->memoCode, headerHtml);
            QVERIFY(click(editor->btnNext1));
        });
        QVERIFY(click(controls(QStringLiteral("Header")).btnContent));
        QCOMPARE(controls(QStringLiteral("Header")).btnContent->text(),
                 QStringLiteral("Click to Modify HTML"));
        typeValue(controls(QStringLiteral("Host")).cbValue, hostText);
        ModalSeam::queueAction([](QDialog *d) {
            auto *editor = qobject_cast<TfrmEditVariable *>(d);
            QVERIFY2(editor, d->metaObject()->className());
            QCOMPARE(namedControl<QLineEdit>(editor, "SValue")->text(), hostText);
            QVERIFY(click(editor->findChild<QPushButton *>(QStringLiteral("btnAddConditional"))));
            editor->panels().at(0)->SetValue(hostUkText);
            QTest::keyClicks(editor->panels().at(0)->rows().at(0)->operand1, QStringLiteral("{city}"));
            QTest::keyClicks(editor->panels().at(0)->rows().at(0)->operand2, QStringLiteral("London"));
            QVERIFY(click(editor->findChild<QPushButton *>(QStringLiteral("btnDone"))));
        });
        QVERIFY(click(controls(QStringLiteral("Host")).btnConditions));
        QCOMPARE(controls(QStringLiteral("Host")).btnConditions->property("glyph").toInt(), 7);

        // Mapping: the last name follows its default field; one variable mapped by hand, the forced one
        // given the city field, and the rows whose default field these lists lack taken back to values.
        QVERIFY(controls(QStringLiteral("Last Name")).cbMap->isVisible());
        QCOMPARE(controls(QStringLiteral("Last Name")).cbMap->currentText(), QStringLiteral("Last Name"));
        QVERIFY(click(controls(QStringLiteral("Agenda Link")).btnMap));
        QComboBox *agenda = controls(QStringLiteral("Agenda Link")).cbMap;
        QVERIFY(agenda->isVisible());
        QCOMPARE(agenda->currentIndex(), 0); // no field of that name: the prompt
        chooseWithKeys(agenda,
                       agenda->itemText(agenda->findText(QStringLiteral("First Name"), Qt::MatchStartsWith)));
        QComboBox *promo = controls(QStringLiteral("Promo Code")).cbMap;
        QVERIFY(promo && promo->isVisible());
        chooseWithKeys(promo, promo->itemText(promo->findText(QStringLiteral("City"), Qt::MatchStartsWith)));
        for (const auto &row : page2()->rowControls()) {
            if (row.cbMap && row.cbMap->isVisible() && row.cbMap->currentIndex() <= 0)
                QVERIFY(click(row.btnMap));
        }
        // Leaving the last box takes its value too.
        namedControl<QLineEdit>(page2(), "edLists")->setFocus();

        const auto checkRows = [](const char *stage) {
            qInfo("rows at %s", stage);
            QCOMPARE(controls(QStringLiteral("City")).cbValue->currentText(), cityText);
            QCOMPARE(controls(QStringLiteral("Menu")).cbComboValues->currentText(), QStringLiteral("Fish"));
            QCOMPARE(controls(QStringLiteral("RSVP By")).dtpDate->date(), rsvpDate);
            QCOMPARE(controls(QStringLiteral("Host")).cbValue->currentText(), hostText);
            QCOMPARE(controls(QStringLiteral("Host")).btnConditions->property("glyph").toInt(), 7);
            QCOMPARE(controls(QStringLiteral("Header")).btnContent->text(),
                     QStringLiteral("Click to Modify HTML"));
            QVERIFY(controls(QStringLiteral("Last Name")).cbMap->isVisible());
            QCOMPARE(controls(QStringLiteral("Last Name")).cbMap->currentText(), QStringLiteral("Last Name"));
            QVERIFY(controls(QStringLiteral("Promo Code"))
                        .cbMap->currentText()
                        .startsWith(QStringLiteral("City")));
            QVERIFY(controls(QStringLiteral("Agenda Link"))
                        .cbMap->currentText()
                        .startsWith(QStringLiteral("First Name")));
            QVERIFY(!controls(QStringLiteral("Birthday")).cbMap->isVisible());
            QCOMPARE(Session().SelectedLists.size(), 2);
        };
        checkRows("entered");

        // A named message setup.
        QTemporaryDir setups;
        const QString setupFile = setups.filePath(QStringLiteral("open house.QV"));
        answerFileDialog(setupFile);
        QVERIFY(click(namedControl<QPushButton>(page2(), "btnSaveMsgSetup")));
        QVERIFY(QFile::exists(setupFile));

        // Back to page 1 and forward again: the rows come back as they were.
        QVERIFY(click(namedControl<QPushButton>(page2(), "btnPrev1")));
        QTRY_VERIFY(page1()->isVisible());
        QVERIFY(click(page1()->btnNext1()));
        QTRY_VERIFY(page2()->isVisible());
        checkRows("back and forth");

        // A fresh wizard: another module in between, the same creative again, the setup loaded.
        QVERIFY(f.openModule(2));
        QVERIFY(!page1());
        QVERIFY(f.openModule(1));
        QVERIFY(page1());
        QCOMPARE(Session().CurrentCreative->ID, fullCreative);
        QVERIFY(click(page1()->btnNext1()));
        QTRY_VERIFY(page2() && page2()->isVisible());
        answerFileDialog(setupFile);
        QVERIFY(click(namedControl<QPushButton>(page2(), "btnLoadCFG")));
        QVERIFY(namedControl<QRadioButton>(page2(), "rblist")->isChecked());
        checkRows("loaded");

        // The content, then Next.
        ModalSeam::queueAction([](QDialog *d) {
            auto *picker = qobject_cast<TfrmSAMSelectTemps *>(d);
            QVERIFY2(picker, d->metaObject()->className());
            QTreeWidget *html = picker->lvTemps();
            QVERIFY(html->topLevelItemCount() > 0);
            QTest::mouseClick(html->viewport(), Qt::LeftButton, {},
                              html->visualItemRect(html->topLevelItem(0)).center());
            QVERIFY(click(picker->btnNext1()));
        });
        QVERIFY(click(namedControl<QToolButton>(page2(), "SpeedButton2")));
        QVERIFY(Session().SelectedHTMLTemplate >= 0);
        const int deploymentsBefore =
            f.sandboxState([](auto &state) { return int(state.sending.deployments.size()); });
        answerAddressWarnings();
        QVERIFY(click(namedControl<QPushButton>(page2(), "btnNext1")));
        QTRY_VERIFY(page1()->page3() && page1()->page3()->isVisible());
        QCOMPARE(f.unansweredDialogs(), 0);

        // The sandbox holds one new deployment with exactly those lists, values and mappings.
        QCOMPARE(f.sandboxState([](auto &state) { return int(state.sending.deployments.size()); }),
                 deploymentsBefore + 1);
        const qint32 deploymentId = Session().DeploymentID;
        QVERIFY(deploymentId > 0);
        const std::optional<qv::sandbox::SandboxDeployment> stored = f.sandbox->deployment(deploymentId);
        QVERIFY(stored);
        QCOMPARE(stored->creativeId, fullCreative);
        QCOMPARE(QSet<qint32>(stored->recipientLists.cbegin(), stored->recipientLists.cend()),
                 QSet<qint32>({newsletter, guests}));
        QHash<qint32, std::shared_ptr<QVVariableMap>> byVariable;
        for (const auto &mapping : stored->variableMappings)
            byVariable.insert(mapping->VariableID, mapping);
        const auto valueOf = [&](const QString &name) {
            const auto mapping = byVariable.value(variableId(name));
            return mapping && mapping->Value ? mapping->Value->Value : QStringLiteral("<none>");
        };
        QCOMPARE(valueOf(QStringLiteral("City")), cityText);
        QCOMPARE(valueOf(QStringLiteral("Menu")), QStringLiteral("fish"));
        QCOMPARE(valueOf(QStringLiteral("RSVP By")), QStringLiteral("04/20/2027"));
        QCOMPARE(valueOf(QStringLiteral("Header")), headerHtml);
        QCOMPARE(valueOf(QStringLiteral("Host")), hostText);
        const auto host = byVariable.value(variableId(QStringLiteral("Host")));
        QCOMPARE(host->Value->ConditionalValues.size(), 1);
        QCOMPARE(host->Value->ConditionalValues.at(0)->Value, hostUkText);
        QCOMPARE(host->Value->ConditionalValues.at(0)->Conditions.at(0)->Operand1, QStringLiteral("{city}"));
        QCOMPARE(host->Value->ConditionalValues.at(0)->Conditions.at(0)->Operand2, QStringLiteral("London"));
        QCOMPARE(byVariable.value(variableId(QStringLiteral("Last Name")))->FieldID, lastNameField);
        QCOMPARE(byVariable.value(variableId(QStringLiteral("Promo Code")))->FieldID, cityField);
        QCOMPARE(byVariable.value(variableId(QStringLiteral("Agenda Link")))->FieldID, firstNameField);
        // Read-only variables travel as the creative has them, so they are not sent.
        QVERIFY(!byVariable.contains(variableId(QStringLiteral("Campaign Code"))));
        QVERIFY(!byVariable.contains(variableId(QStringLiteral("Legal Notice"))));

        // The preview counts, worked out from the sandbox's records: each recipient of the two lists
        // once, less the unsubscribed, those without an address and those on the default suppression
        // lists, counted at its health or lower.
        const QList<qint32> suppression = Session().SuppressionListIDs;
        QVERIFY(!suppression.isEmpty());
        const QList<qint32> expected = f.sandboxState([&suppression](qv::sandbox::SandboxState &state) {
            QSet<QString> blocked;
            for (qint32 id : suppression) {
                const auto &list = state.lists[id];
                if (list.list->ListType == QVListType::QVLT_SUPPRESS) {
                    for (const QString &entry : list.entries)
                        blocked.insert(entry.trimmed().toCaseFolded());
                }
            }
            QList<qint32> atHealth(51, 0);
            QSet<qint32> seen;
            for (qint32 listId : {newsletter, guests}) {
                for (const auto &row : state.lists[listId].rows) {
                    if (seen.contains(row.id))
                        continue;
                    seen.insert(row.id);
                    const auto *recipient = state.findRecipient(row.id);
                    const QString address = recipient ? recipient->values.value(1).trimmed() : QString();
                    if (!recipient || recipient->unsubscribed || address.isEmpty() ||
                        blocked.contains(address.toCaseFolded()))
                        continue;
                    const int health =
                        std::clamp(qv::sandbox::SandboxState::emailHealth(*recipient), -20, 30);
                    ++atHealth[health + 20];
                }
            }
            QList<qint32> orHigher(51, 0);
            qint32 sum = 0;
            for (int i = 50; i >= 0; --i)
                orHigher[i] = sum += atHealth.at(i);
            return orHigher;
        });
        QCOMPARE(Session().PreviewTotals.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(Session().PreviewTotals.at(i)->Health, i - 20);
            QCOMPARE(Session().PreviewTotals.at(i)->Count, expected.at(i));
        }
        QCOMPARE(Session().PreviewTotal, expected.first());
        QVERIFY(expected.first() > 0);
    }

    // Page 2 of the newsletter: an attachment uploaded and chosen in the attachment picker, and a
    // reply-to address made in the reply-to manager and picked in the Reply To row; the deployment
    // holds both. Then page 3's preview: three recipients, each showing what the sandbox renders for
    // that record, and the spam score report through the viewer hook.
    void attachmentReplyToAndPreview()
    {
        JourneyFixture f;
        registerContentModule();
        registerSendingModule();
        QVERIFY(f.logInAsDemo());
        QTemporaryDir files;
        const QString attachmentFile = files.filePath(QStringLiteral("price list.pdf"));
        {
            QFile out(attachmentFile);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("%PDF-1.4 journey");
        }
        const QString mailbox = QStringLiteral("journey");
        const QString address = mailbox + QStringLiteral("@in.demo-company.example");
        qint32 attachmentId = 0;

        reachPage3(f, [&] {
            // The attachment picker: the file uploaded through its add button, then chosen.
            ModalSeam::queueAction([&](QDialog *d) {
                auto *picker = qobject_cast<TfrmSAMSelectAttach *>(d);
                QVERIFY2(picker, d->metaObject()->className());
                answerFileDialog(attachmentFile);
                QVERIFY(click(picker->btnAddTemp()));
                QTreeWidget *rows = picker->lvAttach();
                QTreeWidgetItem *added = nullptr;
                for (int i = 0; i < rows->topLevelItemCount(); ++i) {
                    if (rows->topLevelItem(i)->text(0).trimmed() == QStringLiteral("price list.pdf"))
                        added = rows->topLevelItem(i);
                }
                QVERIFY(added);
                attachmentId = added->data(0, PickerRole::StateIndex).toInt();
                QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(added).center());
                QVERIFY(Session().AttachmentIDs.contains(attachmentId));
                QVERIFY(click(picker->btnNext1()));
            });
            QVERIFY(click(namedControl<QToolButton>(page2(), "btnSelAttach")));
            QVERIFY(namedControl<QLineEdit>(page2(), "edAttachments")
                        ->text()
                        .contains(QStringLiteral("price list.pdf")));

            // The reply-to manager from the Reply To row: a new mailbox created in it.
            QComboBox *reply = controls(QStringLiteral("Reply To")).cbValue;
            QVERIFY(reply && !reply->isEditable());
            ModalSeam::queueAction([&](QDialog *d) {
                auto *manager = qobject_cast<TfrmInboundManager *>(d);
                QVERIFY2(manager, d->metaObject()->className());
                ModalSeam::queueAction([&](QDialog *e) {
                    auto *editor = qobject_cast<TfrmInboundCreate *>(e);
                    QVERIFY2(editor, e->metaObject()->className());
                    QTest::keyClicks(editor->edFrom(), mailbox);
                    QVERIFY(click(editor->btndone()));
                });
                QVERIFY(click(manager->btnAddVar()));
                QVERIFY(click(manager->XPButton1()));
            });
            pickWithMouse(reply, SendRecipients::manageItem());
            QCOMPARE(ModalSeam::pendingAnswers(), 0);
            // Refilled, with the row's address chosen again.
            QCOMPARE(reply->currentText(), QStringLiteral("replies@in.demo-company.example"));
            QVERIFY(reply->findText(address) >= 0);
            pickWithMouse(reply, address);
            QCOMPARE(reply->currentText(), address);
            QVERIFY(!reply->isEditable());
        });
        if (QTest::currentTestFailed())
            return;

        const qint32 deploymentId = Session().DeploymentID;
        const std::optional<qv::sandbox::SandboxDeployment> stored = f.sandbox->deployment(deploymentId);
        QVERIFY(stored);
        QCOMPARE(stored->attachments, QList<qint32>{attachmentId});
        QString replyTo;
        for (const auto &mapping : stored->variableMappings) {
            if (mapping->VariableID == variableId(QStringLiteral("Reply To")) && mapping->Value)
                replyTo = mapping->Value->Value;
        }
        QCOMPARE(replyTo, address);

        // The preview, paged through three recipients.
        QVERIFY(Session().PreviewTotal >= 3);
        QStringList shown;
        QString reportPath;
        moduleHooks().showSpamScoreReport = [&](QWidget *, const QString &path) { reportPath = path; };
        const auto resetHook = qScopeGuard([] { moduleHooks().showSpamScoreReport = {}; });
        ModalSeam::queueAction([&](QDialog *d) {
            auto *preview = qobject_cast<TfrmPreviewMsg *>(d);
            QVERIFY2(preview, d->metaObject()->className());
            for (int record = 1; record <= 3; ++record) {
                if (record > 1)
                    QVERIFY(click(preview->btnnext()));
                QCOMPARE(preview->lblCount()->text(),
                         QStringLiteral("Preview %1 of %2").arg(record).arg(Session().PreviewTotal));
                const QString expected = f.sandboxState([&](qv::sandbox::SandboxState &state) {
                    return qv::sandbox::previewText(
                               qv::sandbox::renderPreview(state, deploymentId, record).value_or(QString()))
                        .simplified();
                });
                QVERIFY(!expected.isEmpty());
                QTRY_COMPARE_WITH_TIMEOUT(shownText(preview->browserPage()), expected, 10000);
                shown.append(expected);
            }
            QVERIFY(click(preview->btnFileMan()));
            QVERIFY(click(preview->btnNext1()));
        });
        const int calls = f.sandboxState(
            [](auto &state) { return state.callCounts.value(QStringLiteral("SAMPreviewEx")); });
        QVERIFY(click(page3()->XPButton1()));
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        QCOMPARE(f.sandboxState(
                     [](auto &state) { return state.callCounts.value(QStringLiteral("SAMPreviewEx")); }),
                 calls + 3);
        QCOMPARE(shown.size(), 3);
        // Each recipient has a message of its own.
        QCOMPARE(QSet<QString>(shown.cbegin(), shown.cend()).size(), 3);
        QVERIFY(reportPath.endsWith(QStringLiteral("SAreport.htm")));
        QFile report(reportPath);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().contains("The message holds &lt;html&gt; parts"));
        QCOMPARE(f.unansweredDialogs(), 0);
    }

    // Page 3: suppression lists and a health threshold, two events and an address, a weekly
    // recurrence until a date, a throttle, and Send. The sandbox then holds the deployment with
    // exactly those settings, scheduled, and the wizard is back on page 1 with a fresh page 3. A
    // second deployment whose finalize the sandbox refuses once: the window says so, and a second
    // Send finalizes the same deployment.
    void scheduleAndSendFromPage3()
    {
        JourneyFixture f;
        registerContentModule();
        registerSendingModule();
        QVERIFY(f.logInAsDemo());
        reachPage3(f);
        if (QTest::currentTestFailed())
            return;
        TfrmSendMsg3 *page = page3();
        const qint32 deploymentId = Session().DeploymentID;

        // Two suppression lists; the count follows them.
        ModalSeam::queueAction([](QDialog *d) {
            auto *picker = qobject_cast<TfrmSuppressionSelectorNew *>(d);
            QVERIFY2(picker, d->metaObject()->className());
            pickSuppression(picker, {QStringLiteral("Do not mail"), QStringLiteral("Blocked domains")});
        });
        QVERIFY(click(page->XPButton3()));
        QCOMPARE(page->lbSuppLists()->text(), QStringLiteral("Currently suppressing 2 lists."));
        QVERIFY(countsDone(page));
        const QList<qint32> suppression = Session().SuppressionListIDs;
        QCOMPARE(QSet<qint32>(suppression.cbegin(), suppression.cend()), QSet<qint32>({4, 5}));

        // Health 0 or higher, moved with the keyboard.
        page->slHealth()->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(page->slHealth(), Qt::Key_Right);
        QCOMPARE(page->slHealth()->value(), 20);
        QCOMPARE(page->lblthresh()->text(), QStringLiteral("0 or higher"));

        // Events and the address they go to.
        QVERIFY(!page->chkActionNotify()->isChecked()); // a list send starts without them
        page->chkActionNotify()->click();
        page->chkNotifyComplete()->click();
        ModalSeam::queueAction([](QDialog *d) {
            auto *picker = qobject_cast<TfrmSelectEventNotify *>(d);
            QVERIFY2(picker, d->metaObject()->className());
            QListWidget *events = picker->chkListEvents();
            QCOMPARE(events->count(), 4);
            for (int i = 0; i < events->count(); ++i) {
                QListWidgetItem *item = events->item(i);
                const bool want =
                    item->text() == QStringLiteral("Click") || item->text() == QStringLiteral("Register");
                item->setCheckState(want ? Qt::Checked : Qt::Unchecked);
            }
            QVERIFY(click(picker->btnDone()));
        });
        QVERIFY(click(page->btnSelectActions()));
        QCOMPARE(page->SelectedEventIDs, (QList<qint32>{2, 4}));
        ModalSeam::queueAction([](QDialog *d) {
            auto *prompt = qobject_cast<TfrmNewCreativeCat *>(d);
            QVERIFY2(prompt, d->metaObject()->className());
            prompt->edname()->clear();
            QTest::keyClicks(prompt->edname(), QStringLiteral("campaigns@example.org"));
            QVERIFY(click(prompt->btnCreate()));
        });
        QVERIFY(click(page->btnSetEmail()));

        // A weekly recurrence from three days on until four weeks later.
        const QDateTime start(QDate::currentDate().addDays(3), QTime(10, 0));
        const QDateTime end = start.addDays(28);
        page->cbSchedule()->click();
        page->dpicker()->setFocus();
        page->dpicker()->SetDate(start.date());
        page->tpicker()->SetTime(start.time());
        ModalSeam::queueAction([end](QDialog *d) {
            auto *dialog = qobject_cast<TRecurDeployment *>(d);
            QVERIFY2(dialog, d->metaObject()->className());
            dialog->cbRecur()->click();
            dialog->chkWeekly()->click();
            dialog->dtEnd()->SetDate(end.date());
            dialog->timeEnd()->SetTime(end.time());
            QVERIFY(click(dialog->btnOK()));
        });
        QVERIFY(click(page->btnRecur()));
        QVERIFY(page->RecurrenceSchedule);

        // 2500 messages an hour.
        page->cbthrottle()->click();
        page->edThrottle()->setFocus();
        page->edThrottle()->selectAll();
        QTest::keyClicks(page->edThrottle(), QStringLiteral("2500"));

        // Send: confirmed, then the notice.
        ModalSeam::queueResult(ModalResult::Yes);
        ModalSeam::queueResult(ModalResult::Ok);
        QVERIFY(click(page->btnNext1()));
        QCOMPARE(f.unansweredDialogs(), 0);
        QVERIFY2(f.shownDialogs().last().text.contains(QStringLiteral("Message Deployment Sent to Server")),
                 qPrintable(f.shownDialogs().last().text));

        const std::optional<qv::sandbox::SandboxDeployment> stored = f.sandbox->deployment(deploymentId);
        QVERIFY(stored);
        QCOMPARE(stored->status, QVDeploymentStatus::QVDS_SCHEDULED);
        QVERIFY(stored->finalized);
        QCOMPARE(QSet<qint32>(stored->suppressionLists.cbegin(), stored->suppressionLists.cend()),
                 QSet<qint32>({4, 5}));
        QVERIFY(stored->suppressEvents.isEmpty());
        QCOMPARE(stored->healthThreshold, 0);
        QVERIFY(stored->notifyComplete);
        QCOMPARE(stored->notifyEvents, (QList<qint32>{2, 4}));
        QCOMPARE(stored->notifyEmail, QStringLiteral("campaigns@example.org"));
        QCOMPARE(stored->smartlistRefresh, std::optional<bool>(true));
        // The start travels with today's offset, moved by an hour when its season differs.
        QCOMPARE(stored->schedule.toLocalTime(), DateTimeFromValue(FixDST(DateTimeToValue(start))));
        QVERIFY(stored->recurring);
        QCOMPARE(stored->frequency, QVRecurringScheduleType::QVRST_WEEKLY);
        QCOMPARE(stored->recurrenceEnd.toLocalTime(), end);
        QCOMPARE(stored->choke, 2500);
        QCOMPARE(stored->chokeInterval, 60);
        QCOMPARE(Session().DeploymentID, 0);

        // Back on page 1, with a fresh page 3.
        QTRY_VERIFY(page1()->isVisible());
        QVERIFY(page3() && page3() != page);
        QCOMPARE(page3()->lbSuppLists()->text(), QStringLiteral("Currently suppressing 0 lists."));
        QVERIFY(!page3()->cbSchedule()->isChecked());
        QVERIFY(!page3()->cbthrottle()->isChecked());
        QCOMPARE(page3()->slHealth()->value(), 15);

        // A finalize the sandbox refuses once: the window says so and keeps the deployment, and a
        // second Send finalizes that same deployment, now to go at once.
        reachPage3(f);
        if (QTest::currentTestFailed())
            return;
        page = page3();
        const qint32 secondId = Session().DeploymentID;
        QVERIFY(secondId != deploymentId);
        f.sandbox->failNextFinalize();
        const qsizetype shownBefore = f.shownDialogs().size();
        ModalSeam::queueResult(ModalResult::Yes);
        ModalSeam::queueResult(ModalResult::Ok);
        QVERIFY(click(page->btnNext1()));
        QCOMPARE(f.unansweredDialogs(), 0);
        QCOMPARE(f.shownDialogs().size(), shownBefore + 2);
        QVERIFY2(f.shownDialogs().last().text.contains(QStringLiteral("could not be queued")),
                 qPrintable(f.shownDialogs().last().text));
        QCOMPARE(Session().DeploymentID, secondId);
        QVERIFY(page->isVisible());
        QCOMPARE(f.sandbox->deployment(secondId)->status, QVDeploymentStatus::QVDS_SETUP);

        ModalSeam::queueResult(ModalResult::Yes);
        ModalSeam::queueResult(ModalResult::Ok);
        QVERIFY(click(page->btnNext1()));
        QCOMPARE(f.unansweredDialogs(), 0);
        QCOMPARE(f.sandbox->deployment(secondId)->status, QVDeploymentStatus::QVDS_QUEUED);
        QVERIFY(f.sandbox->deployment(secondId)->sendNow);
        QCOMPARE(f.sandbox->callCount(QStringLiteral("FinalizeDeployment")), 2);
        QCOMPARE(Session().DeploymentID, 0);
        QTRY_VERIFY(page1()->isVisible());
    }
};

QV_JOURNEY_MAIN(TestJourneySend)
#include "tst_journey_send.moc"
