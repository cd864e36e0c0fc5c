// A saved list query, end to end: a field row on the newsletter run from the list manager, saved
// under a name with non-ASCII letters, loaded back into a new wizard and run again; its results split
// into two new lists, one row edited and the whole set downloaded as CSV. The sandbox's own state is
// the measure: the new lists' members, the edited recipient, and every line of the file.

#include "JourneyFixture.h"
#include "lists/ItemClicks.h"
#include "support/NamedControl.h"

#include "lists/manager/ListsModels.h"
#include "lists/manager/frmListMan.h"
#include "lists/manager/frmNewRow.h"
#include "lists/query/SavedQueries.h"
#include "lists/query/frmListQuery.h"
#include "lists/query/frmLoadQuery.h"
#include "lists/query/frmSaveQuery.h"
#include "lists/results/ListQueryResults.h"
#include "lists/results/SplitSegments.h"
#include "lists/results/frmDownloadList.h"
#include "lists/results/frmSaveList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItem>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeView>

using namespace QVWebServices;

namespace {

constexpr qint32 newsletter = 1; // 250 recipients: two written out, member001..member248 generated
const QString savedName = QStringLiteral("Wöchentliche Auswahl ✓ 東京");
const QString probe = QStringLiteral("member1"); // member100..member199
const QString firstList = QStringLiteral("Nord ✓");
const QString secondList = QStringLiteral("Süd");
constexpr int firstCount = 40;
const QString editedFirstName = QStringLiteral("Zoë ✓ 東京");
const QString editedCity = QStringLiteral("Kraków, \"Altstadt\"");

// The newsletter's members whose address contains the probe (any case), in the list's order: what
// the query must find, worked out from the sandbox's own records.
QList<qint32> expectedIds(qv::sandbox::SandboxState &state)
{
    QList<qint32> ids;
    for (const auto &row : state.lists[newsletter].rows) {
        const auto *recipient = state.findRecipient(row.id);
        if (recipient && recipient->values.value(1).toCaseFolded().contains(probe.toCaseFolded()))
            ids.append(row.id);
    }
    return ids;
}

QList<qint32> membersOf(qv::sandbox::SandboxState &state, const QString &name)
{
    for (const auto &list : std::as_const(state.lists)) {
        if (list.list->Name == name) {
            QList<qint32> ids;
            for (const auto &row : list.rows)
                ids.append(row.id);
            return ids;
        }
    }
    return {};
}

// A CSV field as a reader expects it: quoted when it holds a separator, a quote or a line break.
QString csvField(QString value)
{
    if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
        value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        value =
            QLatin1Char('"') + value.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return value;
}

template <class T> T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QString::fromLatin1(name));
}

// Typed key by key; letters beyond ASCII come as the text of a key without a key code, as an input
// method gives them.
void typeInto(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString key = text.mid(i, length);
        i += length - 1;
        if (key.size() == 1 && key.at(0).unicode() < 0x80)
            QTest::keyClicks(edit, key);
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, key, Qt::NoModifier);
    }
    QCOMPARE(edit->text(), text);
}

void clickButton(QWidget *w, const char *name)
{
    auto *button = child<QAbstractButton>(w, name);
    QVERIFY2(button, name);
    QVERIFY2(button->isVisible() && button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Opens the wizard from the list manager on the newsletter, clicked in its category; drive(wizard)
// runs while it is shown.
void openWizard(TfrmListMan *manager, const std::function<void(TfrmListQuery *)> &drive, bool &drove)
{
    const QStandardItem *category = nodeWithText(manager->treeModel(), QStringLiteral("Newsletters"));
    QVERIFY(category);
    clickItem(manager->tvCategories(), category->index());
    int item = -1;
    for (int i = 0; i < manager->listsModel()->rowCount(); ++i) {
        if (const auto list = manager->listAtItem(i); list && list->ID == newsletter)
            item = i;
    }
    QVERIFY(item >= 0);
    clickItem(manager->lvLists(), manager->listsModel()->index(item, 1));
    QCOMPARE(manager->listAtItem(manager->lvLists()->currentIndex().row())->ID, newsletter);
    drove = false;
    ModalSeam::queueAction([&drive, &drove](QDialog *dialog) {
        auto *w = qobject_cast<TfrmListQuery *>(dialog);
        QVERIFY(w);
        drive(w);
        drove = true;
        if (w->currentPage() == w->page("shtFinal"))
            clickButton(w, "xp");     // "Done": back to the summary, where Close is
        clickButton(w, "XPButton10"); // Close
        if (dialog->isVisible()) {
            dialog->done(QDialog::Rejected);
            QFAIL("Close left the wizard open");
        }
    });
    clickButton(manager, "btnQuerylist");
}

} // namespace

class TestJourneySavedQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savedQueryToListsRowAndFile();
};

void TestJourneySavedQuery::savedQueryToListsRowAndFile()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    if (!JourneyFixture::moduleWindow(2))
        QVERIFY(f.openModule(2));
    auto *manager = qobject_cast<TfrmListMan *>(JourneyFixture::moduleWindow(2));
    QVERIFY(manager);
    const QList<qint32> expected = f.sandboxState([](auto &state) { return expectedIds(state); });
    QCOMPARE(expected.size(), 100);

    // ---- The first wizard: a field row, run, saved under its name ----
    QString listsSummary, fieldSummary;
    bool drove = false;
    openWizard(
        manager,
        [&](TfrmListQuery *w) {
            clickButton(w, "btnModifyFields");
            QCOMPARE(w->currentPage(), w->page("shtFields"));
            clickCheck(child<QCheckBox>(w, "chkFieldCriteria"));
            QCOMPARE(w->FieldRows.size(), size_t(1));
            TFieldPanel *row = w->FieldRows.at(0).get();
            QVERIFY(clickText(row->FieldCombo, QStringLiteral("Email")));
            QVERIFY(clickText(row->OperatorCombo, QStringLiteral("contains")));
            typeInto(row->ValueEdit1, probe);
            clickButton(w, "btnNext2");
            QCOMPARE(w->currentPage(), w->page("shtsummary"));
            clickButton(w, "btnExecuteQuery");
            QCOMPARE(child<QLabel>(w, "lbStatus")->text(), QStringLiteral("Total Results: 100"));
            listsSummary = child<QTextEdit>(w, "reLists")->toPlainText();
            fieldSummary = child<QTextEdit>(w, "reField")->toPlainText();
            QVERIFY2(fieldSummary.contains(QStringLiteral("Email  contains 'member1'")),
                     qPrintable(fieldSummary));

            ModalSeam::queueAction([](QDialog *shown) {
                auto *save = qobject_cast<TfrmSaveQuery *>(shown);
                QVERIFY(save);
                typeInto(save->Edit1(), savedName);
                QTest::mouseClick(save->XPButton1(), Qt::LeftButton);
            });
            clickButton(w, "xp"); // "Done": back to the summary
            clickButton(w, "btnSaveQuery");
        },
        drove);
    QVERIFY(drove);
    QVERIFY2(listsSummary.contains(QStringLiteral("Monthly newsletter")), qPrintable(listsSummary));
    // Stored in the user's own data, in the current form.
    const QByteArray stored = f.sandboxState([](auto &state) {
        for (const auto &user : std::as_const(state.users))
            if (user.login == JourneyFixture::demoLogin)
                return user.userData.value({savedquery::SavedCategory, savedName});
        return QByteArray();
    });
    QVERIFY(!stored.isEmpty());
    QVERIFY(!savedquery::isOlderForm(stored));
    // The run was autosaved with the same criteria.
    const QList<QByteArray> autosaved = f.sandboxState([](auto &state) {
        QList<QByteArray> found;
        for (const auto &user : std::as_const(state.users))
            if (user.login == JourneyFixture::demoLogin)
                for (auto it = user.userData.cbegin(); it != user.userData.cend(); ++it)
                    if (it.key().first == savedquery::AutosaveCategory)
                        found.append(it.value());
        return found;
    });
    QCOMPARE(autosaved, QList<QByteArray>{stored});

    // ---- The second wizard: loaded back, run, split, a row edited, downloaded ----
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csvPath = dir.filePath(QStringLiteral("Auswahl ✓.csv"));
    TfrmDownloadList::saveFileChooser() = [&](QWidget *) { return csvPath; };
    const auto resetChooser =
        qScopeGuard([] { TfrmDownloadList::saveFileChooser() = [](QWidget *) { return QString(); }; });
    qint32 editedId = 0;
    QList<qint32> downloadFields;
    openWizard(
        manager,
        [&](TfrmListQuery *w) {
            ModalSeam::queueAction([](QDialog *shown) {
                auto *load = qobject_cast<TfrmLoadQuery *>(shown);
                QVERIFY(load);
                QCOMPARE(load->lbAutoSaved()->count(), 1);
                const auto found = load->lbQueries()->findItems(savedName, Qt::MatchExactly);
                QCOMPARE(found.size(), 1);
                clickItem(load->lbQueries(),
                          load->lbQueries()->model()->index(load->lbQueries()->row(found.first()), 0));
                QCOMPARE(load->lbQueries()->currentItem(), found.first());
                QTest::mouseClick(load->XPButton1(), Qt::LeftButton);
            });
            clickButton(w, "btnLoadQuery");
            QCOMPARE(w->FieldRows.size(), size_t(1));
            const TFieldPanel *row = w->FieldRows.front().get();
            QCOMPARE(row->FieldCombo->currentText(), QStringLiteral("Email"));
            QCOMPARE(row->OperatorCombo->currentText(), QStringLiteral("contains"));
            QCOMPARE(row->ValueEdit1->text(), probe);
            QCOMPARE(namedControl<QTextEdit>(w, "reLists")->toPlainText(), listsSummary);
            QCOMPARE(namedControl<QTextEdit>(w, "reField")->toPlainText(), fieldSummary);

            // Loading leaves the wizard on its summary, where the user runs it again.
            QCOMPARE(w->currentPage(), w->page("shtsummary"));
            clickButton(w, "btnExecuteQuery");
            QCOMPARE(w->currentPage(), w->page("shtFinal"));
            QCOMPARE(child<QLabel>(w, "lbStatus")->text(), QStringLiteral("Total Results: 100"));
            QCOMPARE(w->Paging.ResultCount, 100);

            // Split, in order (not randomized): the first 40 to one list, the rest to the other.
            ModalSeam::queueAction([](QDialog *shown) {
                auto *split = qobject_cast<TfrmSaveList *>(shown);
                QVERIFY(split);
                if (split->chkRandom()->isChecked())
                    clickCheck(split->chkRandom());
                QVERIFY(!split->chkRandom()->isChecked());
                split->setSegmentText(1, SegmentTable::CountColumn, QString::number(firstCount));
                split->setSegmentText(1, SegmentTable::NameColumn, firstList);
                split->setSegmentText(2, SegmentTable::NameColumn, secondList);
                QTest::mouseClick(split->btnCreate(), Qt::LeftButton);
            });
            ModalSeam::queueResult(ModalResult::Ok); // "Results saved successfully."
            clickButton(w, "btnSaveList");
            QVERIFY2(ModalSeam::lastShown().text.contains(QStringLiteral("Results saved successfully.")),
                     qPrintable(ModalSeam::lastShown().text));

            // The second row: its first name and city typed over.
            auto *grid = child<QTableView>(w, "StringGrid");
            clickItem(grid, grid->model()->index(1, 1));
            QCOMPARE(w->selectedResultRow(), 1);
            editedId = w->Records().at(1)->RecipientID;
            ModalSeam::queueAction([](QDialog *shown) {
                auto *dialog = qobject_cast<TfrmNewRow *>(shown);
                QVERIFY(dialog);
                QTableWidget *values = dialog->vedit();
                int typed = 0;
                for (int r = 0; r < values->rowCount(); ++r) {
                    const QString caption = values->item(r, 0)->text();
                    const QString typedValue = caption.contains(QStringLiteral("First Name"))
                                                   ? editedFirstName
                                               : caption.contains(QStringLiteral("City")) ? editedCity
                                                                                          : QString();
                    if (!typedValue.isEmpty()) {
                        values->item(r, 1)->setText(typedValue);
                        ++typed;
                    }
                }
                QCOMPARE(typed, 2);
                QTest::mouseClick(dialog->btnNext1(), Qt::LeftButton);
            });
            clickButton(w, "btnEditRow");
            const QString shownRow = [&] {
                QStringList cells;
                for (int c = 0; c < w->resultsModel()->columnCount(); ++c)
                    cells.append(w->resultsModel()->data(w->resultsModel()->index(1, c)).toString());
                return cells.join(u'|');
            }();
            QVERIFY2(shownRow.contains(editedFirstName) && shownRow.contains(editedCity),
                     qPrintable(shownRow));

            // Download: every column and the recipient ID.
            ModalSeam::queueAction([&downloadFields](QDialog *shown) {
                auto *download = qobject_cast<TfrmDownloadList *>(shown);
                QVERIFY(download);
                clickButton(download, "btnCheckAll");
                if (!download->chkIncludeID()->isChecked())
                    clickCheck(download->chkIncludeID());
                QVERIFY(download->chkIncludeID()->isChecked());
                downloadFields = download->ColumnIDs;
                QTest::mouseClick(download->btnDownload(), Qt::LeftButton);
                QVERIFY(download->downloading());
                QVERIFY(QTest::qWaitFor([download] { return !download->isVisible(); }, 20000));
            });
            ModalSeam::queueResult(ModalResult::Ok); // "Download Complete"
            clickButton(w, "btnDownload");
            QVERIFY2(ModalSeam::lastShown().text.contains(QStringLiteral("Download Complete")),
                     qPrintable(ModalSeam::lastShown().text));
        },
        drove);
    QVERIFY(drove);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);

    // ---- The sandbox's state ----
    QCOMPARE(f.sandboxState([](auto &state) { return membersOf(state, firstList); }),
             expected.mid(0, firstCount));
    QCOMPARE(f.sandboxState([](auto &state) { return membersOf(state, secondList); }),
             expected.mid(firstCount));
    // Both in the newsletter's category, which the list manager shows again once the wizard closes.
    for (const QString &name : {firstList, secondList}) {
        const auto [category, fieldIds, key] = f.sandboxState([&name](auto &state) {
            for (const auto &list : std::as_const(state.lists))
                if (list.list->Name == name)
                    return std::tuple{list.list->CategoryID, list.fieldIds, list.list->PrimaryKey};
            return std::tuple{qint32(-1), QList<qint32>(), qint32(0)};
        });
        QCOMPARE(category, 1);
        QCOMPARE(fieldIds, (QList<qint32>{1, 2, 3, 4})); // the result's columns, keyed by the address
        QCOMPARE(key, 1);
        bool shown = false;
        for (int i = 0; i < manager->listsModel()->rowCount(); ++i) {
            if (const auto list = manager->listAtItem(i); list && list->Name == name)
                shown = true;
        }
        QVERIFY2(shown, qPrintable(name));
    }
    QVERIFY(expected.contains(editedId));
    const auto editedValues =
        f.sandboxState([editedId](auto &state) { return state.findRecipient(editedId)->values; });
    QCOMPARE(editedValues.value(2), editedFirstName);
    QCOMPARE(editedValues.value(4), editedCity);
    QVERIFY(editedValues.value(1).contains(probe)); // the key left as it was

    // The file: the header of the field names, then one line per result in order, from the records,
    // every line ended by the records' CR LF.
    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes);
    QCOMPARE(text.toUtf8(), bytes); // valid UTF-8
    QVERIFY(bytes.contains(editedFirstName.toUtf8()));
    const QStringList expectedLines = f.sandboxState([&](auto &state) {
        QStringList header{QStringLiteral("recipientid")};
        for (qint32 id : std::as_const(downloadFields))
            header.append(csvField(state.fields.value(id)->Name));
        QStringList lines{header.join(u',') + QStringLiteral("\r\n")};
        for (qint32 id : expected) {
            const auto *recipient = state.findRecipient(id);
            QStringList cells{QString::number(id)};
            for (qint32 field : std::as_const(downloadFields))
                cells.append(csvField(recipient->values.value(field)));
            lines.append(cells.join(u',') + QStringLiteral("\r\n"));
        }
        return lines;
    });
    QCOMPARE(downloadFields, (QList<qint32>{1, 2, 3, 4}));
    QStringList lines;
    for (qsizetype from = 0; from < text.size();) {
        const qsizetype end = text.indexOf(u'\n', from);
        const qsizetype to = end < 0 ? text.size() : end + 1;
        lines.append(text.mid(from, to - from));
        from = to;
    }
    QCOMPARE(lines.size(), expectedLines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i), expectedLines.at(i));
    QVERIFY(text.contains(QStringLiteral("\"Kraków, \"\"Altstadt\"\"\"")));
}

QV_JOURNEY_MAIN(TestJourneySavedQuery)
#include "tst_journey_savedquery.moc"
