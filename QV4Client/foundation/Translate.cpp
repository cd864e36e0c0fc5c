/*
 * Swaps the texts of live widgets for their translations. Each text goes through TranslateText,
 * which takes a snapshot of the shared phrase table and looks the text up by its hash; a miss
 * returns the text as it was. TranslateControl and TranslateControlItems each make a Walker, which
 * goes down the widget tree, handles every control by its class and tag, and remembers the actions
 * it has met. The table sits behind a mutex, while the walk touches widgets directly and so
 * belongs on the GUI thread.
 */
#include "foundation/Translate.h"

#include "foundation/Sha1.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QToolBox>
#include <QTreeView>

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_tableMutex;
std::shared_ptr<const PhraseTable> g_table;

// An empty text counts as blank too, since all_of holds for an empty range. Everything up to the
// space character is blank; a non-breaking space is not.
bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 32; });
}

// Writes back only what changed, so untranslated controls see no property change at all.
template <typename Get, typename Set> void translateWith(Get get, Set set)
{
    // The text serves as its own lookup key, so the getter must return it exactly as the setter
    // would store it, mnemonic marks included.
    const QString text = get();
    const QString translated = TranslateText(text);
    if (translated != text)
        set(translated);
}

// Qt derives an action's tool tip from its text; only a tool tip set on purpose is a text of its own.
QString derivedToolTip(QString text)
{
    // Example: "&Open..." becomes "Open". In "A && B" the first mark is removed and the index then
    // steps past the second, so the result is "A & B", with the literal ampersand kept.
    text.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&')
            text.remove(i, 1);
    }
    return text.trimmed();
}

// The first matching class wins, and a widget of any other class is left alone. Check boxes and
// radio buttons are covered by the QAbstractButton case.
void translateCaption(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        translateWith([label] { return label->text(); }, [label](const QString &t) { label->setText(t); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        translateWith([button] { return button->text(); },
                      [button](const QString &t) { button->setText(t); });
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
        translateWith([group] { return group->title(); }, [group](const QString &t) { group->setTitle(t); });
    } else if (auto *dock = qobject_cast<QDockWidget *>(w)) {
        translateWith([dock] { return dock->windowTitle(); },
                      [dock](const QString &t) { dock->setWindowTitle(t); });
    }
}

void translateModelText(QAbstractItemModel *model, const QModelIndex &index)
{
    // Only string values are looked up; numbers and dates keep their type. The translation is
    // written under the edit role, which the standard item models keep as one value with the
    // display role.
    const QVariant value = model->data(index, Qt::DisplayRole);
    if (value.typeId() != QMetaType::QString)
        return;
    const QString text = value.toString();
    const QString translated = TranslateText(text);
    if (translated != text)
        model->setData(index, translated, Qt::EditRole);
}

// Column titles of an item view with a header; numbered default titles are not texts and stay.
void translateTitles(QAbstractItemView *view)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QVariant value = model->headerData(column, Qt::Horizontal, Qt::DisplayRole);
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString();
        const QString translated = TranslateText(text);
        if (translated != text)
            model->setHeaderData(column, Qt::Horizontal, translated, Qt::DisplayRole);
    }
}

// Only top-level rows are visited; the children of a tree's rows are not. The column check comes
// first because index(row, 0) needs a column 0.
void translateKeys(QAbstractItemView *view)
{
    QAbstractItemModel *model = view->model();
    if (!model || model->columnCount() == 0)
        return;
    for (int row = 0; row < model->rowCount(); ++row)
        translateModelText(model, model->index(row, 0));
}

// List views are item views as well but have no header, so they are left out here.
bool hasTitles(const QWidget *w)
{
    return qobject_cast<const QTreeView *>(w) || qobject_cast<const QTableView *>(w);
}

// The state of one walk. The set holds action pointers for comparison only, owns nothing and must
// not outlive the walk.
class Walker
{
public:
    void items(QWidget *w);

private:
    void action(QAction *a);

    // One action may sit in a menu bar, a menu and a tool bar; it is translated once per walk.
    QSet<const QAction *> m_actions;
};

void Walker::action(QAction *a)
{
    if (!a || m_actions.contains(a))
        return;
    m_actions.insert(a);
    if (a->isSeparator() || controlTag(a) == NoTranslateTag)
        return;
    const QString oldText = a->text();
    // Decided before the text changes, since Qt derives an unset tool tip from the current text.
    // With text "&Save" and tool tip "Save" the two agree, and the tool tip follows the new text
    // by itself; "Save the file" differs and is translated separately.
    const bool ownToolTip = a->toolTip() != derivedToolTip(oldText);
    translateWith([a] { return a->text(); }, [a](const QString &t) { a->setText(t); });
    if (ownToolTip)
        translateWith([a] { return a->toolTip(); }, [a](const QString &t) { a->setToolTip(t); });
}

void Walker::items(QWidget *w)
{
    if (!w)
        return;
    // The tag is read before anything is touched, because it can end the work for the whole
    // subtree. The two view tags have an effect only on item views; on another widget they change
    // nothing.
    const int tag = controlTag(w);
    if (tag == NoTranslateTag)
        return;
    auto *view = qobject_cast<QAbstractItemView *>(w);
    if (view && tag == TitlesOnlyTag) {
        translateTitles(view);
        return;
    }
    if (view && tag == KeysAndTitlesTag)
        translateKeys(view); // the titles follow with every other item view below

    translateCaption(w);
    translateWith([w] { return w->toolTip(); }, [w](const QString &t) { w->setToolTip(t); });

    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // Rewriting the texts must not change which entry is chosen, so the index is noted first
        // and put back if it moved.
        const int selected = combo->currentIndex();
        for (int i = 0; i < combo->count(); ++i) {
            translateWith([combo, i] { return combo->itemText(i); },
                          [combo, i](const QString &t) { combo->setItemText(i, t); });
        }
        if (combo->currentIndex() != selected)
            combo->setCurrentIndex(selected);
    }
    if (view && hasTitles(w))
        translateTitles(view);
    // A QTabWidget needs no case of its own: its tab bar is a child widget and is reached by the
    // recursion below.
    if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            translateWith([tabs, i] { return tabs->tabText(i); },
                          [tabs, i](const QString &t) { tabs->setTabText(i, t); });
            translateWith([tabs, i] { return tabs->tabToolTip(i); },
                          [tabs, i](const QString &t) { tabs->setTabToolTip(i, t); });
        }
    }
    if (auto *box = qobject_cast<QToolBox *>(w)) {
        for (int i = 0; i < box->count(); ++i) {
            translateWith([box, i] { return box->itemText(i); },
                          [box, i](const QString &t) { box->setItemText(i, t); });
            translateWith([box, i] { return box->itemToolTip(i); },
                          [box, i](const QString &t) { box->setItemToolTip(i, t); });
        }
    }
    if (auto *list = qobject_cast<QListWidget *>(w)) {
        // Only check lists (items with a check box) carry designed texts; a plain list box holds data.
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            if (item->data(Qt::CheckStateRole).isValid()) {
                translateWith([item] { return item->text(); },
                              [item](const QString &t) { item->setText(t); });
            }
        }
    }
    // A menu's title belongs to its menuAction, which may also be listed among the parent's
    // actions. Whichever way is reached first translates it, and the set skips the second.
    if (auto *menu = qobject_cast<QMenu *>(w))
        action(menu->menuAction());
    for (QAction *a : w->actions())
        action(a);

    for (QObject *child : w->children()) {
        if (!child->isWidgetType())
            continue;
        auto *childWidget = static_cast<QWidget *>(child);
        // Other windows owned by this one are not its controls; a menu's pop-up is.
        if (childWidget->isWindow() && !qobject_cast<QMenu *>(childWidget))
            continue;
        items(childWidget);
    }
}

} // namespace

int controlTag(const QObject *object)
{
    // A property that was never set reads as an invalid variant, which converts to 0.
    return object ? object->property("Tag").toInt() : 0;
}

void setControlTag(QObject *object, int tag)
{
    if (object)
        object->setProperty("Tag", tag);
}

void setPhraseTable(std::shared_ptr<const PhraseTable> table)
{
    std::lock_guard lock(g_tableMutex);
    g_table = std::move(table);
}

std::shared_ptr<const PhraseTable> currentPhraseTable()
{
    std::lock_guard lock(g_tableMutex);
    return g_table;
}

QString TranslateText(const QString &text)
{
    // The local pointer keeps this table alive for the whole lookup, even if another thread
    // replaces it meanwhile.
    const std::shared_ptr<const PhraseTable> table = currentPhraseTable();
    if (!table || isBlank(text))
        return text;
    // An entry with an empty translation ends the search with the original text; the lookup
    // without the mnemonic is tried only when there is no entry at all.
    if (const std::optional<QString> found = table->phrase(HashText(text)))
        return found->isEmpty() ? text : *found;
    // Example: with no entry for "&File" but one for "File" that gives "Datei", the result is
    // "&Datei". Only a leading mark is handled; "E&xit" must have an entry of its own.
    if (text.startsWith(u'&')) {
        const std::optional<QString> found = table->phrase(HashText(text.mid(1)));
        if (found && !found->isEmpty())
            return u'&' + *found;
    }
    return text;
}

QString TranslatePhrase(QAnyStringView section, QAnyStringView key, const QString &defaultText)
{
    Q_UNUSED(section);
    Q_UNUSED(key);
    return TranslateText(defaultText);
}

void TranslateControl(QWidget *control)
{
    if (!control)
        return;
    if (control->isWindow()) {
        translateWith([control] { return control->windowTitle(); },
                      [control](const QString &t) { control->setWindowTitle(t); });
    } else {
        translateCaption(control);
    }
    // One walker serves all children, so an action shared between, say, a menu bar and a tool bar
    // is still translated once.
    Walker walker;
    for (QObject *child : control->children()) {
        if (!child->isWidgetType())
            continue;
        auto *childWidget = static_cast<QWidget *>(child);
        if (childWidget->isWindow() && !qobject_cast<QMenu *>(childWidget))
            continue;
        walker.items(childWidget);
    }
}

void TranslateControlItems(QWidget *control)
{
    Walker walker;
    walker.items(control);
}
