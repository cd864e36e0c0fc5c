/*
 * Checks the rules of the name prompt by running it through ModalSeam instead of a user. Create
 * accepts a name of two or more characters with result 1. A shorter one opens a message window and
 * leaves the prompt open, so such a test queues an answer for the prompt, one for the message and
 * one more for the prompt. Cancelling gives 2. Queued actions work the real widgets, and phrase
 * tables set by some tests show which texts get translated.
 */
#include "foundation/FakePhraseTable.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmShowQVMessage.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Types the name and presses "Create".
ModalSeam::Action create(const QString &name)
{
    // The name is captured by copy because the action runs later, when the caller's string may be
    // gone. A failed QVERIFY returns from the lambda only, not from the test.
    return [name](QDialog *dlg) {
        auto *prompt = qobject_cast<TfrmNewCreativeCat *>(dlg);
        QVERIFY(prompt);
        prompt->edname()->setText(name);
        QTest::mouseClick(prompt->btnCreate(), Qt::LeftButton);
    };
}

} // namespace

class TestNamePrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { ModalSeam::reset(); }
    void cleanup()
    {
        // An answer left over means that an expected dialog never opened, so the count is checked
        // before the reset.
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        ModalSeam::reset();
        setPhraseTable(nullptr);
    }

    void acceptsNames_data();
    void acceptsNames();
    void refusesShortNames_data();
    void refusesShortNames();
    void callersOwnMessages();
    void defaultMessagesAreTranslated();
    void focusReturnsToTheEdit();
    void enterActsAsCreate();
    void cancel();
    void titleLabel();
};

void TestNamePrompt::acceptsNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("two characters") << "ab";
    QTest::newRow("two spaces, not trimmed") << "  ";
    QTest::newRow("longer") << "Spring newsletter";
    // QString holds this four-byte UTF-8 sequence as two 16-bit units. The escape ends before x,
    // which is no hex digit.
    QTest::newRow("one character outside the 16-bit range and one more")
        << QString::fromUtf8("\xF0\x9F\x93\xA7x");
}

void TestNamePrompt::acceptsNames()
{
    QFETCH(QString, name);
    TfrmNewCreativeCat prompt;
    ModalSeam::queueAction(create(name));
    QCOMPARE(prompt.ShowModal(), 1);
    QCOMPARE(prompt.edname()->text(), name);
    QCOMPARE(ModalSeam::shownCount(), 1);
}

void TestNamePrompt::refusesShortNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "Please enter a name";
    QTest::newRow("one character") << "a"
                                   << "Names must be at least 2 characters.";
    QTest::newRow("one space") << " "
                               << "Names must be at least 2 characters.";
    // QString::size() is 2 here, yet the name is refused: the prompt counts whole characters, not
    // 16-bit units.
    QTest::newRow("one character outside the 16-bit range")
        << QString::fromUtf8("\xF0\x9F\x93\xA7") << "Names must be at least 2 characters.";
}

void TestNamePrompt::refusesShortNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    TfrmNewCreativeCat prompt;
    // The click opens the message window from within the first action, so that window takes result
    // 1. Back in the still open prompt, the third answer enters a good name.
    ModalSeam::queueAction(create(name));
    ModalSeam::queueResult(1); // the message window
    ModalSeam::queueAction(create(QStringLiteral("ok")));
    QCOMPARE(prompt.ShowModal(), 1);

    const QList<ModalSeam::ShownDialog> shown = ModalSeam::shownDialogs();
    // The prompt counts once although it takes two answers, and comes first because records follow
    // the order of opening.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].className, QStringLiteral("TfrmNewCreativeCat"));
    QCOMPARE(shown[1].className, QStringLiteral("TfrmShowQVMessage"));
    QCOMPARE(shown[1].text, message);
    QCOMPARE(shown[0].result, 1);
}

void TestNamePrompt::callersOwnMessages()
{
    TfrmNewCreativeCat prompt;
    prompt.EmptyNameMessage = QStringLiteral("Name the folder first.");
    prompt.ShortNameMessage = QStringLiteral("Folder names need two letters.");
    ModalSeam::queueAction(create(QString()));
    ModalSeam::queueResult(1);
    ModalSeam::queueAction(create(QStringLiteral("x")));
    ModalSeam::queueResult(1);
    ModalSeam::queueAction(
        [](QDialog *dlg) { qobject_cast<TfrmNewCreativeCat *>(dlg)->XPButton1()->click(); });
    QCOMPARE(prompt.ShowModal(), 2);
    const QList<ModalSeam::ShownDialog> shown = ModalSeam::shownDialogs();
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[1].text, QStringLiteral("Name the folder first."));
    QCOMPARE(shown[2].text, QStringLiteral("Folder names need two letters."));
}

void TestNamePrompt::defaultMessagesAreTranslated()
{
    // With User text in the table, an edit that got translated would read Texte traduit and fail
    // the check below.
    ScopedPhraseTable table({{"Please enter a name", "Saisissez un nom"},
                             {"New Creative Category", "Nouvelle categorie"},
                             {"Category Name:", "Nom de la categorie :"},
                             {"Create", "Creer"},
                             {"User text", "Texte traduit"}});
    TfrmNewCreativeCat prompt;
    prompt.edname()->setText(QStringLiteral("User text"));
    QString editText;
    QString buttonText;
    QString label;
    ModalSeam::queueAction([&](QDialog *dlg) {
        auto *p = qobject_cast<TfrmNewCreativeCat *>(dlg);
        editText = p->edname()->text();
        buttonText = p->btnCreate()->text();
        label = p->lbltitle()->text();
        p->edname()->clear();
        p->btnCreate()->click();
    });
    ModalSeam::queueResult(1);
    ModalSeam::queueAction(create(QStringLiteral("ok")));
    QCOMPARE(prompt.ShowModal(), 1);
    QCOMPARE(editText, QStringLiteral("User text")); // tagged: never translated
    QCOMPARE(buttonText, QStringLiteral("Creer"));
    QCOMPARE(label, QStringLiteral("Nom de la categorie :"));
    QCOMPARE(ModalSeam::shownDialogs().at(0).title, QStringLiteral("Nouvelle categorie"));
    QCOMPARE(ModalSeam::shownDialogs().at(1).text, QStringLiteral("Saisissez un nom"));
    QCOMPARE(prompt.EmptyNameMessage, QStringLiteral("Saisissez un nom"));
    // The table has no entry for this one, so the English text stays.
    QCOMPARE(prompt.ShortNameMessage, QStringLiteral("Names must be at least 2 characters."));
}

void TestNamePrompt::focusReturnsToTheEdit()
{
    TfrmNewCreativeCat prompt;
    bool focused = false;
    ModalSeam::queueAction([&focused](QDialog *dlg) {
        auto *p = qobject_cast<TfrmNewCreativeCat *>(dlg);
        // Focus leaves the edit first; otherwise the check below would pass without the prompt
        // moving it back.
        p->Button1()->setFocus();
        create(QString())(dlg);
        // The message window has opened and closed inside the create() call. focusWidget() asks
        // the prompt itself, so no active window is needed.
        focused = p->focusWidget() == p->edname();
    });
    ModalSeam::queueResult(1);
    ModalSeam::queueResult(2);
    QCOMPARE(prompt.ShowModal(), 2);
    QVERIFY(focused);
}

void TestNamePrompt::enterActsAsCreate()
{
    TfrmNewCreativeCat prompt;
    ModalSeam::queueAction([](QDialog *dlg) {
        auto *p = qobject_cast<TfrmNewCreativeCat *>(dlg);
        p->edname()->setFocus();
        QTest::keyClicks(p->edname(), QStringLiteral("Q1"));
        QTest::keyClick(p->edname(), Qt::Key_Return);
    });
    QCOMPARE(prompt.ShowModal(), 1);
    QCOMPARE(prompt.edname()->text(), QStringLiteral("Q1"));

    // Enter on a refused name shows the message and keeps the prompt open.
    TfrmNewCreativeCat second;
    // Key_Enter is the keypad key, while the first prompt got Key_Return; both must act as Create.
    ModalSeam::queueAction([](QDialog *dlg) {
        QTest::keyClick(qobject_cast<TfrmNewCreativeCat *>(dlg)->edname(), Qt::Key_Enter);
    });
    ModalSeam::queueResult(1);
    ModalSeam::queueAction(create(QStringLiteral("ok")));
    QCOMPARE(second.ShowModal(), 1);
    // Records run on across both prompts: the first prompt is 0, the second 1, the message 2.
    QCOMPARE(ModalSeam::shownDialogs().at(2).className, QStringLiteral("TfrmShowQVMessage"));
}

void TestNamePrompt::cancel()
{
    ScopedPhraseTable table({{"canceled", "annule"}});
    TfrmNewCreativeCat prompt;
    prompt.setWindowTitle(QStringLiteral("Rename List"));
    ModalSeam::queueAction([](QDialog *dlg) {
        auto *p = qobject_cast<TfrmNewCreativeCat *>(dlg);
        // With a name that Create would accept, result 2 can only come from the cancel button.
        p->edname()->setText(QStringLiteral("Valid name"));
        QTest::mouseClick(p->XPButton1(), Qt::LeftButton);
    });
    QCOMPARE(prompt.ShowModal(), 2);
    QCOMPARE(prompt.windowTitle(), QStringLiteral("annule"));

    TfrmNewCreativeCat escaped;
    // Plain QDialog::reject() would give 0, so the prompt has to map Escape to its own cancel
    // result.
    ModalSeam::queueAction([](QDialog *dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    QCOMPARE(escaped.ShowModal(), 2);
}

void TestNamePrompt::titleLabel()
{
    ScopedPhraseTable table({{"Category Name", "Nom de categorie"}});
    TfrmNewCreativeCat blank;
    // A label of spaces only counts as blank and gets the translated default; the second prompt's
    // own text is kept.
    blank.lbltitle()->setText(QStringLiteral("   "));
    ModalSeam::queueResult(2);
    blank.ShowModal();
    QCOMPARE(blank.lbltitle()->text(), QStringLiteral("Nom de categorie"));

    TfrmNewCreativeCat own;
    own.lbltitle()->setText(QStringLiteral("Folder Name:"));
    ModalSeam::queueResult(2);
    own.ShowModal();
    QCOMPARE(own.lbltitle()->text(), QStringLiteral("Folder Name:"));
}

QTEST_MAIN(TestNamePrompt)
#include "tst_nameprompt.moc"
