/*
 * Checks the lookup of single phrases and the walk that TranslateControl makes over a tree of
 * widgets. Except where the missing table is itself the subject, a test first installs a
 * ScopedPhraseTable with a few English texts and their replacements, then builds widgets carrying
 * those texts, runs the walk and compares what each widget shows. Texts that must stay as they are
 * mostly have an entry in the table too, so an unchanged text proves that it was skipped and not
 * merely unknown. The installed table is state shared by all lookups, which is why it is taken out
 * again after each test.
 */
#include "foundation/FakePhraseTable.h"
#include "foundation/Translate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// English texts of the window below and their "translations"; "Open" translates to a text that is
// itself an English phrase, so a second lookup of the same action would show.
ScopedPhraseTable *windowTable()
{
    // The caller owns the returned table. Both callers hold it in a unique_ptr declared before the
    // window, so it is destroyed after the widgets. The chained entries are "Open" to "Save" and
    // "Save" to "Enregistrer": an action translated twice would end as "Enregistrer".
    return new ScopedPhraseTable({
        {"Lists", "Listes"},
        {"Name", "Nom"},
        {"Name tip", "Astuce nom"},
        {"Save", "Enregistrer"},
        {"Active", "Actif"},
        {"Option", "Choix"},
        {"Settings", "Parametres"},
        {"Inside", "Dedans"},
        {"First", "Premier"},
        {"Second", "Second-fr"},
        {"Key", "Cle"},
        {"Value", "Valeur"},
        {"Width", "Largeur"},
        {"Height", "Hauteur"},
        {"Column", "Colonne"},
        {"Page", "Feuille"},
        {"On page", "Sur la feuille"},
        {"Red", "Rouge"},
        {"Blue", "Bleu"},
        {"File", "Fichier"},
        {"Open", "Save"},
        {"Open file", "Ouvrir un fichier"},
        {"Quit", "Quitter"},
        {"Section", "Rubrique"},
        {"Window tip", "Astuce fenetre"},
        {"Owned", "Possede"},
        {"User text", "Texte traduit"},
    });
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot whose name ends
// in _data is not a test itself: it supplies the rows for the slot of the same name without that
// ending, which then runs once per row.
class TestTranslate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot by its name after each test function and after each data row, also
    // when a comparison failed and left the test early. It gives noTableLeavesEverything the state
    // it relies on, whatever ran before.
    void cleanup() { setPhraseTable(nullptr); }

    void translateText_data();
    void translateText();
    void noTableLeavesEverything();
    void blankTextIsNotLookedUp_data();
    void blankTextIsNotLookedUp();
    void translatePhraseIgnoresSectionAndKey();
    void tagHelpers();
    void windowWalk();
    void noTranslateTagSkipsChildren();
    void valueListTags();
    void comboKeepsSelection();
    void menusAndSharedActions();
    void modelHeaders();
};

// The rows fix the order of the lookup: the exact text first, and only when that is not held, the
// text without its ampersand. They are matched against the table that translateText builds.
void TestTranslate::translateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("held") << "Name"
                          << "Nom";
    QTest::newRow("colon is another phrase") << "Name:"
                                             << "Nom deux-points";
    QTest::newRow("leading space is a third") << " Name"
                                              << "Nom espace";
    QTest::newRow("not held") << "Address"
                              << "Address";
    // "&Ok" has no entry but "Ok" has, so the rest is looked up and the ampersand is put back in
    // front: "&" plus "D'accord".
    QTest::newRow("ampersand falls back to the rest") << "&Ok"
                                                      << "&D'accord";
    // "&Cancel" is held with an empty translation. Being held ends the search, so "Cancel" with
    // its "Annuler" is not tried, and the empty result gives way to the English text.
    QTest::newRow("held with ampersand but empty") << "&Cancel"
                                                   << "&Cancel";
    QTest::newRow("empty translation stays English") << "Blank"
                                                     << "Blank";
    // The table holds only "&Help". The fallback takes an ampersand away but does not add one, so
    // plain "Help" finds nothing.
    QTest::newRow("no ampersand is not fallen back to") << "Help"
                                                        << "Help";
    // Nothing is left to look up once the ampersand is gone, so the text must come back whole and
    // not as an empty string.
    QTest::newRow("ampersand alone") << "&"
                                     << "&";
    // The translation mixes several scripts with a character outside the 16-bit range, which takes
    // two UTF-16 units. A detour through an 8-bit code page or a cut between the two units would
    // show here.
    QTest::newRow("full UTF-16 kept") << "Greeting" << QString::fromUtf8("こんにちは \xF0\x9F\x98\x80 Ωμέγα");
    // "Name" is held, but the two blanks at the end make this another phrase: keys are not trimmed
    // before the lookup.
    QTest::newRow("trailing blanks count") << "Name  "
                                           << "Name  ";
}

void TestTranslate::translateText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The table is built again for each row. "Name", "Name:" and " Name" have different
    // translations, so a lookup that trimmed or stripped punctuation would return the wrong one of
    // the three.
    ScopedPhraseTable table({
        {"Name", "Nom"},
        {"Name:", "Nom deux-points"},
        {" Name", "Nom espace"},
        {"Ok", "D'accord"},
        {"&Cancel", ""},
        {"Cancel", "Annuler"},
        {"Blank", ""},
        {"&Help", "&Aide"},
        {"Greeting", QString::fromUtf8("こんにちは \xF0\x9F\x98\x80 Ωμέγα")},
    });
    QCOMPARE(TranslateText(text), expected);
}

void TestTranslate::noTableLeavesEverything()
{
    QCOMPARE(TranslateText(QStringLiteral("Name")), QStringLiteral("Name"));
    // Without a table the ampersand must survive as well, so the text may not be taken apart and
    // left that way.
    QCOMPARE(TranslatePhrase("General", "frmstring4", QStringLiteral("&Ok")), QStringLiteral("&Ok"));

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Lists"));
    auto *label = new QLabel(QStringLiteral("Name"), &dialog);
    // The walk has to cope with the absence of a table, not only the lookup of a single text.
    TranslateControl(&dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Lists"));
    QCOMPARE(label->text(), QStringLiteral("Name"));
}

void TestTranslate::blankTextIsNotLookedUp_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << QStringLiteral("   ");
    QTest::newRow("control characters") << QStringLiteral("\t\r\n ");
}

void TestTranslate::blankTextIsNotLookedUp()
{
    QFETCH(QString, text);
    // Two of the three rows have an entry here, so a lookup would change the text to "held
    // anyway". The count of lookups below covers the empty row too, where the text alone would not
    // tell.
    ScopedPhraseTable table({{"   ", "held anyway"}, {"\t\r\n ", "held anyway"}});
    QCOMPARE(TranslateText(text), text);
    QCOMPARE(table.table().lookups(), 0);
}

void TestTranslate::translatePhraseIgnoresSectionAndKey()
{
    // There is one entry, keyed by the English text alone. Section and key vary in each call
    // below, and the result has to stay the same.
    ScopedPhraseTable table({{"Please enter a name", "Saisissez un nom"}});
    const QString expected = QStringLiteral("Saisissez un nom");
    QCOMPARE(TranslatePhrase("frmNewCreativeCat", "QVMessage1", QStringLiteral("Please enter a name")),
             expected);
    QCOMPARE(TranslatePhrase("General", "frmstring99", QStringLiteral("Please enter a name")), expected);
    // This call passes a UTF-16 literal as section and a null QString as key, so the other
    // argument types are covered along with an absent key.
    QCOMPARE(TranslatePhrase(u"frmOther", QString(), QStringLiteral("Please enter a name")), expected);
}

void TestTranslate::tagHelpers()
{
    QObject object;
    // An object without a tag and a null pointer both read as 0, so callers can ask for a tag
    // without testing first. A tag of 0 therefore cannot be told from no tag.
    QCOMPARE(controlTag(&object), 0);
    QCOMPARE(controlTag(nullptr), 0);
    setControlTag(&object, NoTranslateTag);
    QCOMPARE(controlTag(&object), -123);
    // The tag lives in the object's property named "Tag". Code that sets or reads that property
    // directly sees the same number as the helpers, so name and value have to stay in step.
    QCOMPARE(object.property("Tag").toInt(), -123);
    setControlTag(&object, 7);
    QCOMPARE(controlTag(&object), 7);
}

void TestTranslate::windowWalk()
{
    // Declared first so that it is destroyed last and outlives the window and its children.
    std::unique_ptr<ScopedPhraseTable> table(windowTable());

    QDialog window;
    window.setWindowTitle(QStringLiteral("Lists"));
    window.setToolTip(QStringLiteral("Window tip"));
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(QStringLiteral("Name"));
    label->setToolTip(QStringLiteral("Name tip"));
    // The table holds "Save" without an ampersand, so this button also takes the fallback: the
    // result is "&Enregistrer", with the shortcut mark kept.
    auto *button = new QPushButton(QStringLiteral("&Save"));
    auto *check = new QCheckBox(QStringLiteral("Active"));
    auto *radio = new QRadioButton(QStringLiteral("Option"));
    auto *group = new QGroupBox(QStringLiteral("Settings"));
    auto *inside = new QLabel(QStringLiteral("Inside"), group);
    // "Name" is held and the label above gets it translated, so an unchanged text here shows that
    // edits are passed over on purpose.
    auto *edit = new QLineEdit(QStringLiteral("Name"));
    auto *tree = new QTreeWidget;
    tree->setHeaderLabels({QStringLiteral("Column"), QStringLiteral("Name")});
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Name")}));
    auto *tabs = new QTabWidget;
    auto *page = new QWidget;
    auto *onPage = new QLabel(QStringLiteral("On page"), page);
    tabs->addTab(page, QStringLiteral("Page"));
    tabs->setTabToolTip(0, QStringLiteral("Name tip"));
    auto *checks = new QListWidget;
    auto *checkItem = new QListWidgetItem(QStringLiteral("Red"), checks);
    // Being checkable is what sets this list apart from plainList below. Items of a check list are
    // fixed choices and are translated, while "Blue" in the plain list stays although the table
    // has "Bleu" for it.
    checkItem->setFlags(checkItem->flags() | Qt::ItemIsUserCheckable);
    checkItem->setCheckState(Qt::Unchecked);
    auto *plainList = new QListWidget;
    plainList->addItem(QStringLiteral("Blue"));
    auto *box = new QToolBox;
    box->addItem(new QWidget, QStringLiteral("Section"));
    // The widgets had no parent until now. Adding them to the layout makes them children of the
    // window, and only then can the walk reach them and the window delete them.
    for (QWidget *w : std::initializer_list<QWidget *>{label, button, check, radio, group, edit, tree, tabs,
                                                       checks, plainList, box})
        layout->addWidget(w);
    // A child of the window by ownership, but a window of its own, so the walk has to stop at it.
    // It stands on the stack after its parent and is therefore destroyed first, which takes it off
    // the parent's list of children before that list is deleted.
    QDialog owned(&window);
    owned.setWindowTitle(QStringLiteral("Owned"));

    TranslateControl(&window);

    QCOMPARE(window.windowTitle(), QStringLiteral("Listes"));
    QCOMPARE(window.toolTip(), QStringLiteral("Window tip")); // the window itself is not walked
    QCOMPARE(label->text(), QStringLiteral("Nom"));
    QCOMPARE(label->toolTip(), QStringLiteral("Astuce nom"));
    QCOMPARE(button->text(), QStringLiteral("&Enregistrer"));
    QCOMPARE(check->text(), QStringLiteral("Actif"));
    QCOMPARE(radio->text(), QStringLiteral("Choix"));
    QCOMPARE(group->title(), QStringLiteral("Parametres"));
    QCOMPARE(inside->text(), QStringLiteral("Dedans"));
    QCOMPARE(edit->text(), QStringLiteral("Name")); // an edit holds the user's text
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Colonne"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Nom"));
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Name")); // rows are data
    QCOMPARE(tabs->tabText(0), QStringLiteral("Feuille"));
    QCOMPARE(tabs->tabToolTip(0), QStringLiteral("Astuce nom"));
    QCOMPARE(onPage->text(), QStringLiteral("Sur la feuille"));
    QCOMPARE(checkItem->text(), QStringLiteral("Rouge"));
    QCOMPARE(plainList->item(0)->text(), QStringLiteral("Blue"));
    QCOMPARE(box->itemText(0), QStringLiteral("Rubrique"));
    QCOMPARE(owned.windowTitle(), QStringLiteral("Owned")); // another window, translated when it is shown
}

void TestTranslate::noTranslateTagSkipsChildren()
{
    // Each text used below has an entry, so whatever stays English was skipped because of a tag.
    ScopedPhraseTable table({{"User text", "Texte traduit"}, {"Inside", "Dedans"}, {"Outside", "Dehors"}});
    QWidget window;
    auto *edit = new QLineEdit(QStringLiteral("User text"), &window);
    edit->setToolTip(QStringLiteral("User text"));
    setControlTag(edit, NoTranslateTag);
    auto *group = new QGroupBox(QStringLiteral("User text"), &window);
    // The tag sits on the group only. The label inside has none and still has to stay English,
    // since the walk does not go below a tagged control.
    setControlTag(group, NoTranslateTag);
    auto *inside = new QLabel(QStringLiteral("Inside"), group);
    auto *combo = new QComboBox(&window);
    combo->addItems({QStringLiteral("User text"), QStringLiteral("Inside")});
    setControlTag(combo, NoTranslateTag);
    // An untagged sibling made after the tagged ones: it shows that a tag ends the walk for one
    // branch and not for the rest of the window.
    auto *outside = new QLabel(QStringLiteral("Outside"), &window);

    TranslateControl(&window);
    QCOMPARE(edit->text(), QStringLiteral("User text"));
    QCOMPARE(edit->toolTip(), QStringLiteral("User text"));
    QCOMPARE(group->title(), QStringLiteral("User text"));
    QCOMPARE(inside->text(), QStringLiteral("Inside"));
    QCOMPARE(combo->itemText(0), QStringLiteral("User text"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Inside"));
    QCOMPARE(outside->text(), QStringLiteral("Dehors"));

    // Asked directly, a tagged control is still left alone.
    TranslateControlItems(group);
    QCOMPARE(inside->text(), QStringLiteral("Inside"));
}

void TestTranslate::valueListTags()
{
    ScopedPhraseTable table({{"Key", "Cle"},
                             {"Value", "Valeur"},
                             {"Width", "Largeur"},
                             {"Height", "Hauteur"},
                             {"Tall", "Grand"},
                             {"Editor tip", "Astuce"}});
    QWidget window;
    // Builds three equal tables, so that any difference in the results comes from the tag alone.
    // "Height" stands both as a value in row 0 and as a key in row 1, which shows that the column
    // decides and not the text.
    auto makeEditor = [&window] {
        auto *editor = new QTableWidget(2, 2, &window);
        editor->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
        editor->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Width")));
        editor->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Height")));
        editor->setItem(1, 0, new QTableWidgetItem(QStringLiteral("Height")));
        editor->setItem(1, 1, new QTableWidgetItem(QStringLiteral("Tall")));
        editor->setToolTip(QStringLiteral("Editor tip"));
        return editor;
    };
    QTableWidget *titlesOnly = makeEditor();
    setControlTag(titlesOnly, TitlesOnlyTag);
    QTableWidget *keysAndTitles = makeEditor();
    setControlTag(keysAndTitles, KeysAndTitlesTag);
    // Without a tag the table gets the usual treatment: headers are translated and cells are data,
    // keys in the first column included.
    QTableWidget *untagged = makeEditor();

    TranslateControl(&window);

    QCOMPARE(titlesOnly->horizontalHeaderItem(0)->text(), QStringLiteral("Cle"));
    QCOMPARE(titlesOnly->horizontalHeaderItem(1)->text(), QStringLiteral("Valeur"));
    QCOMPARE(titlesOnly->item(0, 0)->text(), QStringLiteral("Width"));
    QCOMPARE(titlesOnly->item(1, 1)->text(), QStringLiteral("Tall"));
    QCOMPARE(titlesOnly->toolTip(), QStringLiteral("Editor tip")); // nothing else of it

    QCOMPARE(keysAndTitles->horizontalHeaderItem(0)->text(), QStringLiteral("Cle"));
    QCOMPARE(keysAndTitles->horizontalHeaderItem(1)->text(), QStringLiteral("Valeur"));
    QCOMPARE(keysAndTitles->item(0, 0)->text(), QStringLiteral("Largeur"));
    QCOMPARE(keysAndTitles->item(1, 0)->text(), QStringLiteral("Hauteur"));
    QCOMPARE(keysAndTitles->item(0, 1)->text(), QStringLiteral("Height")); // values are data
    QCOMPARE(keysAndTitles->item(1, 1)->text(), QStringLiteral("Tall"));
    QCOMPARE(keysAndTitles->toolTip(), QStringLiteral("Astuce")); // then treated like any control

    QCOMPARE(untagged->horizontalHeaderItem(0)->text(), QStringLiteral("Cle"));
    QCOMPARE(untagged->item(0, 0)->text(), QStringLiteral("Width"));
}

void TestTranslate::comboKeepsSelection()
{
    ScopedPhraseTable table({{"Red", "Rouge"}, {"Green", "Vert"}, {"Blue", "Bleu"}});
    QWidget window;
    auto *combo = new QComboBox(&window);
    combo->addItems(
        {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Cyan")});
    combo->setCurrentIndex(2);
    auto *editable = new QComboBox(&window);
    // An editable combo shows its text in a line edit of its own. That text has to follow the
    // selected item, from "Green" to "Vert", although the contents of an ordinary line edit are
    // left alone.
    editable->setEditable(true);
    editable->addItems({QStringLiteral("Red"), QStringLiteral("Green")});
    editable->setCurrentIndex(1);
    int changes = 0;
    // Connected only after the items and the selection are in place, so the counter sees nothing
    // but changes made by the walk. Slots tied to the selection must not run just because the
    // texts were replaced.
    connect(combo, &QComboBox::currentIndexChanged, &window, [&changes] { ++changes; });

    TranslateControl(&window);

    QCOMPARE(combo->itemText(0), QStringLiteral("Rouge"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Vert"));
    QCOMPARE(combo->itemText(3), QStringLiteral("Cyan"));
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(combo->currentText(), QStringLiteral("Bleu"));
    QCOMPARE(changes, 0);
    QCOMPARE(editable->currentIndex(), 1);
    QCOMPARE(editable->currentText(), QStringLiteral("Vert"));
}

void TestTranslate::menusAndSharedActions()
{
    std::unique_ptr<ScopedPhraseTable> table(windowTable());
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lists"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction *open = file->addAction(QStringLiteral("Open"));
    open->setToolTip(QStringLiteral("Open file"));
    QAction *quit = file->addAction(QStringLiteral("Quit"));
    file->addSeparator();
    QAction *userAction = file->addAction(QStringLiteral("User text"));
    // Actions are not widgets but obey the same tag. "User text" has an entry in the table, so
    // only the tag keeps it.
    setControlTag(userAction, NoTranslateTag);
    QToolBar *bar = window.addToolBar(QStringLiteral("Tools"));
    // The walk can now meet this action twice, once in the menu and once in the tool bar.
    bar->addAction(open); // shared with the menu
    window.setCentralWidget(new QLabel(QStringLiteral("Name")));

    TranslateControl(&window);

    QCOMPARE(window.windowTitle(), QStringLiteral("Listes"));
    QCOMPARE(file->title(), QStringLiteral("&Fichier"));
    // "Open" becomes "Save", which is itself a phrase: translated once, it stays "Save".
    QCOMPARE(open->text(), QStringLiteral("Save"));
    QCOMPARE(open->toolTip(), QStringLiteral("Ouvrir un fichier"));
    QCOMPARE(quit->text(), QStringLiteral("Quitter"));
    QCOMPARE(quit->toolTip(), QStringLiteral("Quitter")); // derived from the text, not set on its own
    QCOMPARE(userAction->text(), QStringLiteral("User text"));
    QCOMPARE(qobject_cast<QLabel *>(window.centralWidget())->text(), QStringLiteral("Nom"));
}

void TestTranslate::modelHeaders()
{
    ScopedPhraseTable table({{"Name", "Nom"}, {"Width", "Largeur"}});
    QWidget window;
    auto *view = new QTableView(&window);
    // Three columns but only two labels: the third has no title of its own, and the model answers
    // with the column number 3 as an integer. The walk must not turn that number into a text.
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Other")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Width")));
    view->setModel(&model);

    TranslateControl(&window);

    // The titles are read back from the model and not from the view, so the translation is stored
    // in the model itself, where other views of it would show it too.
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nom"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Other"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toInt(), 3); // a numbered default title is no text
    QCOMPARE(model.item(0, 0)->text(), QStringLiteral("Width"));
}

// This macro creates a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestTranslate)
#include "tst_translate.moc"
