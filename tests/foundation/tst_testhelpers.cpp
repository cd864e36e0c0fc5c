// The shared test helpers fail a test with a message that names what is missing, instead of crashing
// or hanging. Each case runs a probe in a child process, since a failing probe is the point.

#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"

#include "foundation/ModalSeam.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>

// The probes: each one fails on purpose.
class HelperProbe : public QObject
{
    Q_OBJECT

private slots:
    // With no such child there is nothing to click, so the helper has to fail the test before its
    // result is used.
    void missingControl()
    {
        QDialog dialog;
        namedControl<QPushButton>(&dialog, "btnGone")->click();
    }

    void controlOfAnotherType()
    {
        QDialog dialog;
        // The dialog is the button's parent, so it finds and deletes it.
        auto *button = new QPushButton(&dialog);
        button->setObjectName(QStringLiteral("btnOk"));
        // The name exists but belongs to a button. A match needs both name and type, so this is
        // reported like a missing control.
        namedControl<QDialog>(&dialog, "btnOk")->accept();
    }

    void missingControlInADialogsAction()
    {
        QDialog dialog;
        // The action is queued first because execModal runs the dialog, and the lookup then fails
        // inside that call.
        ModalSeam::queueAction([](QDialog *shown) { namedControl<QPushButton>(shown, "btnGone")->click(); });
        execModal(&dialog);
    }

    void fileAnswerForAnotherDialog()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Not a file dialog"));
        // The answer is meant for a file dialog, but the next dialog shown is a plain one.
        answerFileDialog(QStringLiteral("/tmp/x.csv"));
        execModal(&dialog);
        ModalSeam::reset();
    }
};

class TestTestHelpers : public QObject
{
    Q_OBJECT

private slots:
    void probeFailsWithItsMessage_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing control") << "missingControl"
                                         << R"(There is no QPushButton named "btnGone" in QDialog)";
        QTest::newRow("control of another type") << "controlOfAnotherType"
                                                 << R"(There is no QDialog named "btnOk" in QDialog)";
        QTest::newRow("missing control in a dialog's action")
            << "missingControlInADialogsAction"
            << R"(There is no QPushButton named "btnGone" in QDialog)";
        QTest::newRow("file answer for another dialog")
            << "fileAnswerForAnotherDialog"
            << R"(A file dialog was expected, not QDialog "Not a file dialog")";
    }

    // Starts this same program again with "--probe" and the probe's name, then judges the child by
    // its output and its exit. A failure that ends the process therefore ends only the child.
    void probeFailsWithItsMessage()
    {
        QFETCH(QString, probe);
        QFETCH(QString, message);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child create dialogs without a display. The two settings
        // below turn off stack and core dumps, which would only slow down and clutter an expected
        // failure.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTEST_DISABLE_CORE_DUMP"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Both output streams are read as one, so it does not matter on which of them a message
        // appears.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe"), probe});
        // The -1 means no time limit on this side.
        QVERIFY(child.waitForFinished(-1));
        const QString output = QString::fromUtf8(child.readAll());
        // The failure is Qt Test's own record of the probe, with the message.
        QVERIFY2(output.contains(QStringLiteral("FAIL!  : HelperProbe::%1() %2").arg(probe, message)),
                 qPrintable(output));
        // The totals line shows that Qt Test got as far as its summary.
        QVERIFY2(output.contains(QLatin1String("Totals: ")), qPrintable(output));
        // A crash or a non-zero code both count as failure; only a normal exit with code 0 would
        // mean that the probe passed.
        QVERIFY(child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0);
    }

    void foundControlIsReturned()
    {
        QDialog dialog;
        auto *button = new QPushButton(&dialog);
        button->setObjectName(QStringLiteral("btnOk"));
        QCOMPARE(namedControl<QPushButton>(&dialog, "btnOk"), button);
        // The dialog can also be given by reference, and asking for a base class finds the same
        // button.
        QCOMPARE(namedControl<QWidget>(dialog, "btnOk"), button);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Child mode needs exactly the switch and one probe name; other command lines go to the real
    // tests.
    if (argc == 3 && qstrcmp(argv[1], "--probe") == 0) {
        HelperProbe probe;
        // The switch is left out, so Qt Test sees only the program name and the function to run.
        return QTest::qExec(&probe,
                            QStringList{QString::fromLocal8Bit(argv[0]), QString::fromLocal8Bit(argv[2])});
    }
    TestTestHelpers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testhelpers.moc"
