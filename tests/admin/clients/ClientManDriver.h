#pragma once

// A user's hands on the client manager: choosing tree nodes, typing and picking values, pressing its
// buttons; and deep copies of what the sandbox stores, read under its lock.

#include "admin/clients/frmClientMan.h"

#include "SandboxClientAdmin.h"
#include "SandboxServer.h"

#include "support/NamedControl.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

namespace clientman {

// Shows the window, lets it take the focus and wait for both.
inline void showActive(QWidget &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The node of a set, or of a client under it; null when there is none.
inline QTreeWidgetItem *node(TfrmClientMan &window, const QString &set, const QString &client = {})
{
    auto *tree = namedControl<QTreeWidget>(window, "tvClients");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (top->text(0) != set)
            continue;
        if (client.isEmpty())
            return top;
        for (int j = 0; j < top->childCount(); ++j) {
            if (top->child(j)->text(0) == client)
                return top->child(j);
        }
    }
    return nullptr;
}

inline void select(TfrmClientMan &window, QTreeWidgetItem *item)
{
    QVERIFY(item);
    auto *tree = namedControl<QTreeWidget>(window, "tvClients");
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    QCOMPARE(window.lastNode(), item);
}

// Types into the value cell as a user does: the editor opens, the old text is replaced, Enter ends it.
inline void typeValue(TfrmClientMan &window, int row, const QString &text)
{
    auto *values = namedControl<QTableWidget>(window, "veClientSettings");
    values->setFocus();
    values->setCurrentCell(row, 1);
    values->editItem(values->item(row, 1));
    QPointer<QLineEdit> editor = values->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor && editor->isVisible());
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return); // the view takes the text a moment later
    QTRY_COMPARE(window.settingValue(row), text);
    QTRY_VERIFY(!editor || !editor->isVisible());
}

// Opens the row's pick list and clicks the entry (a click that both opened and chose would fall within
// the popup's double-click guard).
inline void pick(TfrmClientMan &window, int row, const QString &text)
{
    auto *values = namedControl<QTableWidget>(window, "veClientSettings");
    auto *combo = qobject_cast<QComboBox *>(values->cellWidget(row, 1));
    QVERIFY(combo);
    const int index = combo->findText(text);
    QVERIFY(index >= 0);
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(index, 0)).center());
    QTRY_COMPARE(window.settingValue(row), text);
}

inline void click(QWidget &window, const char *button)
{
    auto *b = namedControl<QPushButton>(window, button);
    QVERIFY(b && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
}

// A copy of the stored set the test can keep after the lock is gone: its clients and delivery contexts
// are copied too.
inline std::shared_ptr<QVWebServices::QVClientSet> copyOf(const QVWebServices::QVClientSet &set)
{
    using namespace QVWebServices;
    auto copy = std::make_shared<QVClientSet>(set);
    copy->Clients.clear();
    for (const auto &c : set.Clients)
        copy->Clients.append(std::make_shared<QVClient>(*c));
    copy->DeliveryContexts.clear();
    for (const auto &c : set.DeliveryContexts)
        copy->DeliveryContexts.append(std::make_shared<QVDeliveryContext>(*c));
    return copy;
}

// The stored set of that name, or null.
inline std::shared_ptr<QVWebServices::QVClientSet> storedSet(qv::sandbox::SandboxServer &sandbox,
                                                             const QString &name)
{
    return sandbox.withState(
        [&](qv::sandbox::SandboxState &state) -> std::shared_ptr<QVWebServices::QVClientSet> {
            for (const auto &set : qv::sandbox::clientAdmin(state).sets) {
                if (set->Name == name)
                    return copyOf(*set);
            }
            return nullptr;
        });
}

// The stored set of that ID, or null.
inline std::shared_ptr<QVWebServices::QVClientSet> storedSet(qv::sandbox::SandboxServer &sandbox, qint32 id)
{
    return sandbox.withState(
        [&](qv::sandbox::SandboxState &state) -> std::shared_ptr<QVWebServices::QVClientSet> {
            const auto set = qv::sandbox::clientAdmin(state).sets.value(id);
            return set ? copyOf(*set) : nullptr;
        });
}

} // namespace clientman
