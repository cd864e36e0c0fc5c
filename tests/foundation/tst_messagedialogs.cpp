/*
 * Checks the standard message boxes by building them with CreateMessageDialog and reading their
 * widgets, or by running them through the blocking calls MessageDlg, MessageDlgPos and
 * ShowMessage. A blocking call gives the test no turn of its own, so what should happen to the
 * window is queued on ModalSeam beforehand, and the outcome is read back afterwards from the
 * return value and from lastShown. Phrase tables installed by a test change the captions of
 * dialogs made after them. Application title, phrase table and seam queue are shared by the whole
 * process, so they are set or cleared around the tests.
 */
#include "foundation/ApplicationTitle.h"
#include "foundation/FakePhraseTable.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "support/NamedControl.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// QFETCH hands column values over through QVariant, so both types must be known to the meta-type
// system. The macro specialises a Qt template and therefore has to stay outside the anonymous
// namespace below.
Q_DECLARE_METATYPE(MsgDlgButtons)
Q_DECLARE_METATYPE(MsgDlgType)

namespace {

// Children come back from Qt in object order, which says nothing about where they sit. Sorting by
// x lets a test compare against the visible row, and it needs no shown window as long as the
// dialog already has its geometry when created.
QList<QPushButton *> buttonsLeftToRight(const QDialog *dialog)
{
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(),
              [](const QPushButton *a, const QPushButton *b) { return a->x() < b->x(); });
    return buttons;
}

MsgDlgButtons allButtons()
{
    // The order here matches the numeric order of the enum, which buttonTableWithoutPhrases relies
    // on when it turns a loop index back into a MsgDlgBtn.
    return {MsgDlgBtn::Yes,     MsgDlgBtn::No,       MsgDlgBtn::OK,     MsgDlgBtn::Cancel,
            MsgDlgBtn::Abort,   MsgDlgBtn::Retry,    MsgDlgBtn::Ignore, MsgDlgBtn::All,
            MsgDlgBtn::NoToAll, MsgDlgBtn::YesToAll, MsgDlgBtn::Help};
}

// Runs MessageDlg with one action on the shown dialog; returns its result.
int runDialog(const QString &text, MsgDlgType type, MsgDlgButtons buttons, const ModalSeam::Action &action)
{
    // Has to come before MessageDlg, which does not return until the dialog is finished; an action
    // queued later would find no window to act on.
    ModalSeam::queueAction(action);
    return MessageDlg(text, type, buttons, 0);
}

} // namespace

class TestMessageDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Set once for all tests. The title turns up again as the caption of Custom dialogs and of
    // ShowMessage.
    void initTestCase() { setApplicationTitle(QStringLiteral("Acme Mail")); }
    void init() { ModalSeam::reset(); }
    // The phrase table goes first because a failing QCOMPARE returns from this method at once, and
    // a leftover table would translate the captions of the next test. The pending count must be
    // zero: an answer still queued means that a dialog the test expected never appeared.
    void cleanup()
    {
        setPhraseTable(nullptr);
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        ModalSeam::reset();
    }

    void buttonTableWithoutPhrases();
    void defaultAndCancelButtons_data();
    void defaultAndCancelButtons();
    void clickedButtonGivesItsResult_data();
    void clickedButtonGivesItsResult();
    void escapeEnterAndCloseBox_data();
    void escapeEnterAndCloseBox();
    void captionsByKind_data();
    void captionsByKind();
    void confirmationIsTranslated();
    void showMessageTranslatesUnderApplicationTitle();
    void longTranslatedCaptionWidensEveryButton();
    void layoutFollowsDialogUnits();
    void helpButtonKeepsTheDialog();
    void positionedDialog();
    void copyText();
};

// Ties four things together for each button: position in the row, object name, English caption and
// result. Index 3, for example, must be the fourth button from the left, named Cancel, captioned
// "Cancel", with result 2 both in its ModalResult property and in msgDlgButtonInfo.
void TestMessageDialogs::buttonTableWithoutPhrases()
{
    const auto dialog = CreateMessageDialog(QStringLiteral("Text"), MsgDlgType::Warning, allButtons());
    const QList<QPushButton *> buttons = buttonsLeftToRight(dialog.get());
    const QStringList names = {"Yes",    "No",  "OK",      "Cancel",   "Abort", "Retry",
                               "Ignore", "All", "NoToAll", "YesToAll", "Help"};
    const QStringList captions = {"&Yes",    "&No",  "OK",         "Cancel",      "&Abort", "&Retry",
                                  "&Ignore", "&All", "N&o to All", "Yes to &All", "&Help"};
    // Results do not follow the button order, so the three lists must be kept in step by hand.
    // Help has 0, the value that does not end a dialog; helpButtonKeepsTheDialog covers that.
    const QList<int> results = {6, 7, 1, 2, 3, 4, 5, 8, 9, 10, 0};
    QCOMPARE(buttons.size(), 11);
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->objectName(), names[i]);
        QCOMPARE(buttons[i]->text(), captions[i]);
        QCOMPARE(buttons[i]->property("ModalResult").toInt(), results[i]);
        QCOMPARE(msgDlgButtonInfo(MsgDlgBtn(i)).result, results[i]);
    }
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Warning"));
}

// The rows fix the order of precedence. For the default button OK beats Yes, and Retry is taken
// when neither is there; for the cancel button Cancel beats No, and No beats OK. So Yes, No and OK
// together give OK as default but No as cancel. An empty name means the dialog must have no such
// button.
void TestMessageDialogs::defaultAndCancelButtons_data()
{
    QTest::addColumn<MsgDlgButtons>("buttons");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("cancelName");

    QTest::newRow("ok") << MsgDlgButtons(MsgDlgBtn::OK) << "OK"
                        << "OK";
    QTest::newRow("ok cancel") << MsgDlgButtons{MsgDlgBtn::OK, MsgDlgBtn::Cancel} << "OK"
                               << "Cancel";
    QTest::newRow("yes no") << MsgDlgButtons{MsgDlgBtn::Yes, MsgDlgBtn::No} << "Yes"
                            << "No";
    QTest::newRow("yes no cancel") << MsgDlgButtons{MsgDlgBtn::Yes, MsgDlgBtn::No, MsgDlgBtn::Cancel} << "Yes"
                                   << "Cancel";
    QTest::newRow("yes no ok") << MsgDlgButtons{MsgDlgBtn::Yes, MsgDlgBtn::No, MsgDlgBtn::OK} << "OK"
                               << "No";
    QTest::newRow("abort retry ignore")
        << MsgDlgButtons{MsgDlgBtn::Abort, MsgDlgBtn::Retry, MsgDlgBtn::Ignore} << "Retry" << QString();
    QTest::newRow("abort ignore") << MsgDlgButtons{MsgDlgBtn::Abort, MsgDlgBtn::Ignore} << QString()
                                  << QString();
}

void TestMessageDialogs::defaultAndCancelButtons()
{
    QFETCH(MsgDlgButtons, buttons);
    QFETCH(QString, defaultName);
    QFETCH(QString, cancelName);
    const auto dialog = CreateMessageDialog(QStringLiteral("Text"), MsgDlgType::Confirmation, buttons);
    QCOMPARE(dialog->defaultButton() ? dialog->defaultButton()->objectName() : QString(), defaultName);
    QCOMPARE(dialog->cancelButton() ? dialog->cancelButton()->objectName() : QString(), cancelName);
    // Counts Qt's own default flag as well, since defaultButton() could name the right button
    // while a second one is also drawn and treated as default.
    int defaults = 0;
    for (const QPushButton *button : dialog->findChildren<QPushButton *>())
        defaults += button->isDefault() ? 1 : 0;
    QCOMPARE(defaults, defaultName.isEmpty() ? 0 : 1);

    // An explicit default wins.
    const auto explicitDefault =
        CreateMessageDialog(QStringLiteral("Text"), MsgDlgType::Confirmation, buttons, MsgDlgBtn::Ignore);
    // Only the two rows with Ignore can test this. With Abort, Retry and Ignore the explicit
    // choice must displace Retry; with Abort and Ignore it supplies a default where the automatic
    // rule finds none.
    if (buttons.contains(MsgDlgBtn::Ignore))
        QCOMPARE(explicitDefault->defaultButton()->objectName(), QStringLiteral("Ignore"));
}

void TestMessageDialogs::clickedButtonGivesItsResult_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    // Help is left out because clicking it does not close the dialog, so it has no result to
    // compare.
    const QStringList names = {"Yes",   "No",     "OK",  "Cancel",  "Abort",
                               "Retry", "Ignore", "All", "NoToAll", "YesToAll"};
    const QList<int> results = {6, 7, 1, 2, 3, 4, 5, 8, 9, 10};
    for (int i = 0; i < names.size(); ++i)
        QTest::newRow(qPrintable(names[i])) << names[i] << results[i];
}

void TestMessageDialogs::clickedButtonGivesItsResult()
{
    QFETCH(QString, name);
    QFETCH(int, result);
    const int got =
        runDialog(QStringLiteral("Pick one"), MsgDlgType::Information, allButtons(), [name](QDialog *dlg) {
            // The object name is the key for finding the button, so the lookup does not depend on
            // captions or their translation.
            auto *button = dlg->findChild<QPushButton *>(name);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        });
    QCOMPARE(got, result);
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Pick one"));
    QCOMPARE(ModalSeam::lastShown().title, QStringLiteral("Information"));
    QCOMPARE(ModalSeam::lastShown().result, result);
}

// Escape acts as the cancel button and Enter as the default button, so the numbers follow from the
// precedence rules above. With Yes and No, Escape gives 7 and Enter 6; with OK alone both give 1.
void TestMessageDialogs::escapeEnterAndCloseBox_data()
{
    QTest::addColumn<MsgDlgButtons>("buttons");
    QTest::addColumn<int>("escape");
    QTest::addColumn<int>("enter");

    QTest::newRow("yes no") << MsgDlgButtons{MsgDlgBtn::Yes, MsgDlgBtn::No} << 7 << 6;
    QTest::newRow("yes no cancel") << MsgDlgButtons{MsgDlgBtn::Yes, MsgDlgBtn::No, MsgDlgBtn::Cancel} << 2
                                   << 6;
    QTest::newRow("ok") << MsgDlgButtons(MsgDlgBtn::OK) << 1 << 1;
    QTest::newRow("ok cancel") << MsgDlgButtons{MsgDlgBtn::OK, MsgDlgBtn::Cancel} << 2 << 1;
}

void TestMessageDialogs::escapeEnterAndCloseBox()
{
    QFETCH(MsgDlgButtons, buttons);
    QFETCH(int, escape);
    QFETCH(int, enter);
    const auto press = [](Qt::Key key) {
        // Sends the key to the widget holding the focus, as a real keyboard would, and falls back
        // to the dialog when nothing has it.
        return [key](QDialog *dlg) { QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, key); };
    };
    QCOMPARE(runDialog(QStringLiteral("Question"), MsgDlgType::Confirmation, buttons, press(Qt::Key_Escape)),
             escape);
    QCOMPARE(runDialog(QStringLiteral("Question"), MsgDlgType::Confirmation, buttons, press(Qt::Key_Return)),
             enter);
    // Closing the window is not the same as pressing Escape: it gives 2 for every row, even for
    // Yes and No, where no Cancel button exists and Escape gives 7. Callers asking a yes/no
    // question must be ready for that third value.
    QCOMPARE(runDialog(QStringLiteral("Question"), MsgDlgType::Confirmation, buttons,
                       [](QDialog *dlg) { dlg->close(); }),
             2);
}

void TestMessageDialogs::captionsByKind_data()
{
    QTest::addColumn<MsgDlgType>("type");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("translated");
    QTest::addColumn<bool>("icon");

    QTest::newRow("warning") << MsgDlgType::Warning << "Warning"
                             << "Avertissement" << true;
    QTest::newRow("error") << MsgDlgType::Error << "Error"
                           << "Erreur" << true;
    QTest::newRow("information") << MsgDlgType::Information << "Information"
                                 << "Renseignement" << true;
    QTest::newRow("confirmation") << MsgDlgType::Confirmation << "Confirm"
                                  << "Confirmer" << true;
    // The table in the test does hold an entry for "Acme Mail", so this row proves that the
    // application title is not looked up at all, and not merely that no translation was found. It
    // is also the one kind without an icon.
    QTest::newRow("custom, never translated") << MsgDlgType::Custom << "Acme Mail"
                                              << "Acme Mail" << false;
}

void TestMessageDialogs::captionsByKind()
{
    QFETCH(MsgDlgType, type);
    QFETCH(QString, english);
    QFETCH(QString, translated);
    QFETCH(bool, icon);

    auto plain = CreateMessageDialog(QStringLiteral("Text"), type, MsgDlgBtn::OK);
    QCOMPARE(plain->windowTitle(), english);
    QCOMPARE(plain->findChild<QLabel *>(QStringLiteral("Image")) != nullptr, icon);

    // Comes after the checks on the plain dialog, which need English captions, and stays in force
    // until the end of the test for the second dialog.
    ScopedPhraseTable table({{"Warning", "Avertissement"},
                             {"Error", "Erreur"},
                             {"Information", "Renseignement"},
                             {"Confirm", "Confirmer"},
                             {"Acme Mail", "Courrier Acme"}});
    auto shown = CreateMessageDialog(QStringLiteral("Text"), type, MsgDlgBtn::OK);
    QCOMPARE(shown->windowTitle(), translated);
}

// Only the caption and the buttons go through the phrase table here; the message itself is shown
// as the caller passed it, unlike in ShowMessage. The button caption is found by its text without
// the ampersand, and the result gets the accelerator back: "&Yes" is looked up as "Yes" and
// becomes "&Oui".
void TestMessageDialogs::confirmationIsTranslated()
{
    ScopedPhraseTable table({{"Confirm", "Confirmer"}, {"Yes", "Oui"}, {"No", "Non"}});
    QString defaultText;
    const int result = runDialog(QStringLiteral("Supprimer la liste ?"), MsgDlgType::Confirmation,
                                 {MsgDlgBtn::Yes, MsgDlgBtn::No}, [&defaultText](QDialog *dlg) {
                                     auto *form = qobject_cast<MessageForm *>(dlg);
                                     defaultText = form->defaultButton()->text();
                                     QTest::keyClick(dlg, Qt::Key_Escape);
                                 });
    QCOMPARE(result, 7);
    QCOMPARE(defaultText, QStringLiteral("&Oui")); // "&Yes" is not held, "Yes" is
    QCOMPARE(ModalSeam::lastShown().title, QStringLiteral("Confirmer"));
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Supprimer la liste ?")); // shown as given
}

// ShowMessage translates its text but leaves the application title alone. Enter must close it with
// 1, the result of its single OK button.
void TestMessageDialogs::showMessageTranslatesUnderApplicationTitle()
{
    ScopedPhraseTable table({{"List saved.", "Liste enregistree."}, {"OK", "D'accord"}});
    QStringList buttonTexts;
    ModalSeam::queueAction([&buttonTexts](QDialog *dlg) {
        for (const QPushButton *button : dlg->findChildren<QPushButton *>())
            buttonTexts << button->text();
        QTest::keyClick(dlg, Qt::Key_Return);
    });
    ShowMessage(QStringLiteral("List saved."));
    const ModalSeam::ShownDialog shown = ModalSeam::lastShown();
    QCOMPARE(shown.title, QStringLiteral("Acme Mail"));
    QCOMPARE(shown.text, QStringLiteral("Liste enregistree."));
    QCOMPARE(shown.result, 1);
    QCOMPARE(buttonTexts, QStringList{QStringLiteral("D'accord")});

    // Without a table the English words stand.
    setPhraseTable(nullptr);
    // No interaction is needed for the second message, so a bare result is queued in place of an
    // action.
    ModalSeam::queueResult(1);
    ShowMessage(QStringLiteral("List saved."));
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("List saved."));
}

// The widest caption sets the width for the whole row, so one long translation widens the
// untranslated No and Cancel too.
void TestMessageDialogs::longTranslatedCaptionWidensEveryButton()
{
    const MsgDlgButtons buttons{MsgDlgBtn::Yes, MsgDlgBtn::No, MsgDlgBtn::Cancel};
    const auto english = CreateMessageDialog(QStringLiteral("Text"), MsgDlgType::Confirmation, buttons);
    const int englishWidth = namedControl<QPushButton>(english.get(), "No")->width();

    ScopedPhraseTable table({{"Yes", "Oui, et enregistrer toutes les modifications maintenant"}});
    const auto translated = CreateMessageDialog(QStringLiteral("Text"), MsgDlgType::Confirmation, buttons);
    const QList<QPushButton *> all = buttonsLeftToRight(translated.get());
    QCOMPARE(all.size(), 3);
    QVERIFY(all[0]->width() > englishWidth);
    // The expected width is measured with the dialog's own font, and with TextShowMnemonic so that
    // an ampersand marking an accelerator adds no width. The button adds 8 pixels to that.
    const QFontMetrics fm(translated->font());
    QCOMPARE(all[0]->width(),
             fm.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, all[0]->text()).width() + 8);
    for (const QPushButton *button : all)
        QCOMPARE(button->width(), all[0]->width());
}

void TestMessageDialogs::layoutFollowsDialogUnits()
{
    // Nearly 400 characters, enough to force wrapping, which the last two checks of this test
    // depend on.
    const QString text =
        QStringLiteral("The list could not be deleted because a deployment still uses it. ").repeated(6);
    const auto dialog = CreateMessageDialog(text, MsgDlgType::Error, {MsgDlgBtn::OK, MsgDlgBtn::Cancel});
    const auto *image = dialog->findChild<QLabel *>(QStringLiteral("Image"));
    const auto *message = dialog->findChild<QLabel *>(QStringLiteral("Message"));
    QVERIFY(image && message);
    QCOMPARE(image->size(), QSize(32, 32));
    QCOMPARE(message->text(), text);
    QVERIFY(message->wordWrap());
    QVERIFY(message->x() > image->x() + image->width());
    QCOMPARE(message->y(), image->y());
    QVERIFY(dialog->minimumSize() == dialog->maximumSize()); // not resizable

    const QList<QPushButton *> buttons = buttonsLeftToRight(dialog.get());
    QCOMPARE(buttons.size(), 2);
    QVERIFY(buttons[0]->y() >= message->y() + message->height());
    QCOMPARE(buttons[0]->y(), buttons[1]->y());
    QVERIFY(buttons[1]->x() > buttons[0]->x() + buttons[0]->width());
    // The group is centred: equal room on both sides, give or take the integer halving.
    const int left = buttons[0]->x();
    // When the spare width is odd the two sides cannot be equal: 241 spare pixels split into 120
    // and 121, hence the tolerance of 1.
    const int right = dialog->width() - (buttons[1]->x() + buttons[1]->width());
    QVERIFY(qAbs(left - right) <= 1);
    QVERIFY(buttons[1]->y() + buttons[1]->height() < dialog->height());
    // Long text wraps within half the screen.
    QVERIFY(message->width() <= QGuiApplication::primaryScreen()->availableGeometry().width() / 2);
    QVERIFY(message->height() > QFontMetrics(dialog->font()).height());
}

// Two answers are queued for a single MessageDlg call. The first clicks Help and leaves the dialog
// open, so the second is used on the same window and supplies the 2 that ends it. Had Help closed
// the dialog, the second answer would stay queued and cleanup would fail.
void TestMessageDialogs::helpButtonKeepsTheDialog()
{
    bool stillOpen = false;
    ModalSeam::queueAction([&stillOpen](QDialog *dlg) {
        QTest::mouseClick(namedControl<QPushButton>(dlg, "Help"), Qt::LeftButton);
        stillOpen = dlg->isVisible();
    });
    ModalSeam::queueResult(2);
    QCOMPARE(MessageDlg(QStringLiteral("Text"), MsgDlgType::Information,
                        {MsgDlgBtn::OK, MsgDlgBtn::Cancel, MsgDlgBtn::Help}, 17),
             2);
    QVERIFY(stillOpen);
}

void TestMessageDialogs::positionedDialog()
{
    QPoint position;
    // The position is copied out while the dialog is open, because the caller of MessageDlgPos
    // never gets hold of the window.
    ModalSeam::queueAction([&position](QDialog *dlg) {
        position = dlg->pos();
        dlg->done(1);
    });
    MessageDlgPos(QStringLiteral("Text"), MsgDlgType::Warning, MsgDlgBtn::OK, 0, 40, 30);
    QCOMPARE(position, QPoint(40, 30));

    // One coordinate given: the other stays centred.
    const auto reference = CreateMessageDialog(QStringLiteral("Text"), MsgDlgType::Warning, MsgDlgBtn::OK);
    ModalSeam::queueAction([&position](QDialog *dlg) {
        position = dlg->pos();
        dlg->done(1);
    });
    MessageDlgPos(QStringLiteral("Text"), MsgDlgType::Warning, MsgDlgBtn::OK, 0, -1, 30);
    QCOMPARE(position, QPoint(reference->x(), 30));
}

// The copied text is caption, message and button row, each closed off by a divider line. Button
// captions lose their ampersands and each is followed by three spaces, the last one included, so
// "&Yes" and "&No" become "Yes   No   ".
void TestMessageDialogs::copyText()
{
    const auto dialog = CreateMessageDialog(QStringLiteral("Delete it?"), MsgDlgType::Confirmation,
                                            {MsgDlgBtn::Yes, MsgDlgBtn::No});
    const QString divider = QStringLiteral("---------------------------\n");
    QCOMPARE(dialog->copyText(),
             divider + "Confirm\n" + divider + "Delete it?\n" + divider + "Yes   No   \n" + divider);
}

// Supplies main with the QApplication that widgets need. The moc output is included below because
// the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestMessageDialogs)
#include "tst_messagedialogs.moc"
