/*
 * Fills a three-level tree on demand from the web service and hands the picked field back in two
 * public members. FormShow loads the top level into an emptied tree; lvFieldsClick then adds
 * children below the current node or, on the third level, marks the choice in bold. A node's depth
 * alone tells whether its stored ID belongs to a category, a list or a field. The closing path
 * runs through done, which has the last word on the result.
 */
#include "reports/quicktotals/frmSelField.h"

#include "reports/quicktotals/DialogParts.h"

#include "server/QVUtils.h"
#include "server/WsListManager.h"

#include "foundation/MessageDialogs.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"

#include <QTreeWidget>
#include <QVBoxLayout>

using namespace QVWebServices;

namespace {

constexpr int IdRole = Qt::UserRole;
// A node that never had this role set reads as false, so new nodes need no initialising.
constexpr int FetchedRole = Qt::UserRole + 1;

// Counts the ancestors: a category has none and gives 0, a list gives 1, a field gives 2.
int levelOf(const QTreeWidgetItem *item)
{
    int level = 0;
    for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        ++level;
    return level;
}

// The tree is used only when parent is null, for top-level nodes. Either constructor attaches the
// item and passes its ownership on, so callers never delete it.
QTreeWidgetItem *addNode(QTreeWidgetItem *parent, QTreeWidget *tree, const QString &text, qint32 id)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, text);
    item->setData(0, IdRole, id);
    return item;
}

} // namespace

TfrmSelField::TfrmSelField(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSelField"));
    setWindowTitle(QStringLiteral("Select Field"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(plainLabel(this, "lbltitle", QStringLiteral("Select Field")));
    m_lvFields = namedChild<QTreeWidget>(this, "lvFields");
    m_lvFields->setHeaderHidden(true);
    setControlTag(m_lvFields, NoTranslateTag);
    layout->addWidget(m_lvFields);
    m_btndone = namedButton(this, "btndone", QStringLiteral("&Done"));
    layout->addWidget(m_btndone, 0, Qt::AlignRight);
    connect(m_btndone, &QPushButton::clicked, this, &TfrmSelField::btndoneClick);
    connect(m_lvFields, &QTreeWidget::itemClicked, this, [this] { guarded([this] { lvFieldsClick(); }); });
    resize(320, 400);
}

TfrmSelField::~TfrmSelField() = default;

void TfrmSelField::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

void TfrmSelField::FormShow()
{
    TranslateControl(this);
    applyDialogSkin(this, findChild<QLabel *>(QStringLiteral("lbltitle")), nullptr);
    TPacifier busy(this, true,
                   TranslatePhrase("frmSelField", "statusmsg1", QStringLiteral("Requesting Fields")), true);
    // Must be set before a list node is clicked, because lvFieldsClick fetches the fields through
    // it.
    m_listManager = GetQVListManagerSoap(Session().WebServiceBasePath);
    m_lvFields->clear();
    QVSession &s = Session();
    s.ListTreeCategories = m_listManager->GetListCategories(s.SessionToken());
    for (const auto &category : s.ListTreeCategories) {
        if (category)
            addNode(nullptr, m_lvFields, category->Name, category->ID);
    }
    // With nothing selected, closing straight away makes done report -1.
    m_lvFields->setCurrentItem(nullptr);
}

void TfrmSelField::lvFieldsClick()
{
    QTreeWidgetItem *item = m_lvFields->currentItem();
    if (!item) {
        ShowMessage(TranslatePhrase("frmSelField", "QVMessage1",
                                    QStringLiteral("At least one list must be selected.")));
        return;
    }
    QVSession &s = Session();
    const int level = levelOf(item);
    const bool fetched = item->data(0, FetchedRole).toBool();
    if (level == 0 && !fetched) {
        WsGetLists(item->data(0, IdRole).toInt(), {QVListType::QVLT_RECIPIENT}, s.SessionToken(),
                   s.PickerLists);
        // Set after the call returns, so a fetch that throws leaves the node open to another try.
        // A category without lists is marked too and isn't asked for again.
        item->setData(0, FetchedRole, true);
        for (const auto &list : s.PickerLists) {
            if (list)
                addNode(item, nullptr, list->Name, list->ID);
        }
        item->setExpanded(true);
    } else if (level == 1 && !fetched) {
        qint32 primaryKey = 0;
        s.PickerListFields =
            m_listManager->GetListFields(s.SessionToken(), item->data(0, IdRole).toInt(), primaryKey);
        item->setData(0, FetchedRole, true);
        for (const auto &field : s.PickerListFields) {
            if (field)
                addNode(item, nullptr, field->Name, field->ID);
        }
        item->setExpanded(true);
    } else if (level == 2) {
        // The chosen field stands out in bold; the others go back to normal.
        for (QTreeWidgetItemIterator it(m_lvFields); *it; ++it) {
            // The item hands out a copy of its font, so the change only takes effect once it is
            // set back.
            QFont font = (*it)->font(0);
            font.setBold(*it == item);
            (*it)->setFont(0, font);
        }
    }
}

void TfrmSelField::btndoneClick()
{
    // Takes the current node whatever its level; accept then calls done, which replaces the ID
    // with -1 unless the node is a field.
    if (QTreeWidgetItem *item = m_lvFields->currentItem()) {
        SelectedFieldID = item->data(0, IdRole).toInt();
        SelectedFieldName = item->text(0);
    }
    accept();
}

void TfrmSelField::done(int result)
{
    QTreeWidgetItem *item = m_lvFields->currentItem();
    if (item && levelOf(item) == 2) {
        SelectedFieldID = item->data(0, IdRole).toInt();
        SelectedFieldName = item->text(0);
    } else {
        // Only the ID is reset. The name may still hold a category's or list's text, so the ID
        // alone tells whether a field was picked.
        SelectedFieldID = -1;
    }
    QDialog::done(result);
}
