#include "sending/wizard/TStepFlipper.h"

#include "shell/frmMain.h"

#include <QFrame>

#include <memory>

TStepFlipper::TStepFlipper(QWidget *modulePanel) : m_modulePanel(modulePanel) {}

TStepFlipper::~TStepFlipper()
{
    // The last page first, down to the second; page 1 belongs to whoever made it.
    for (qsizetype i = Pages.size() - 1; i >= 1; --i) {
        QWidget *page = Pages.at(i).data();
        Pages.removeAt(i);
        if (!page || Pages.contains(page))
            continue;
        page->close();
        std::unique_ptr<QWidget> owned(page);
    }
}

QWidget *TStepFlipper::modulePanel() const
{
    if (m_modulePanel)
        return m_modulePanel;
    return frmMain ? frmMain->pnlMain() : nullptr;
}

void TStepFlipper::Add(QWidget *page)
{
    Pages.append(page);
}

void TStepFlipper::AddPage(QWidget *page)
{
    Pages.append(page);
    if (!page)
        return;
    page->hide();
    if (QWidget *panel = modulePanel()) {
        page->setParent(panel);
        page->resize(panel->size());
    }
    page->move(0, 0);
    page->hide();
}

void TStepFlipper::RemovePage(QWidget *page)
{
    QWidget *shown = currentPage();
    Pages.removeIf([page](const QPointer<QWidget> &entry) { return entry.data() == page; });
    const qsizetype stillShown = shown ? Pages.indexOf(shown) : -1;
    if (stillShown >= 0)
        CurrentIndex = int(stillShown);
    else if (CurrentIndex >= Pages.size())
        CurrentIndex = Pages.isEmpty() ? 0 : int(Pages.size() - 1);
}

QWidget *TStepFlipper::currentPage() const
{
    return CurrentIndex >= 0 && CurrentIndex < Pages.size() ? Pages.at(CurrentIndex).data() : nullptr;
}

void TStepFlipper::ShowPage(QWidget *page)
{
    if (QWidget *current = currentPage())
        current->hide();
    if (!page)
        return;
    const QString name = page->objectName();
    for (qsizetype i = 0; i < Pages.size(); ++i) {
        QWidget *entry = Pages.at(i).data();
        if (!entry || entry->objectName() != name)
            continue;
        try {
            entry->show();
        } catch (...) {
            // The page's show handler stopped half-way; the other pages still come.
        }
        // A page that came up is current even after a failure, so that the next switch hides it.
        if (!entry->isHidden()) {
            entry->raise();
            CurrentIndex = int(i);
        }
    }
}
