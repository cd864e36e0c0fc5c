#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// The send wizard's page switcher: holds the wizard's pages and shows exactly one of them. Pages are
// told apart by their object name ("frmSendMsg", "frmSendMsg2", "frmSendMsg3"), not by identity. Page 1
// is the module window and stays with its owner; the pages added with AddPage belong to the switcher,
// which closes and frees them when it goes.
class TStepFlipper
{
public:
    // modulePanel: where AddPage puts the pages; null means the main window's module panel.
    explicit TStepFlipper(QWidget *modulePanel = nullptr);
    ~TStepFlipper();

    TStepFlipper(const TStepFlipper &) = delete;
    TStepFlipper &operator=(const TStepFlipper &) = delete;

    // Every page in the order added; index 0 is page 1. An entry whose window has gone reads null.
    QList<QPointer<QWidget>> Pages;
    // The index in Pages of the page shown.
    int CurrentIndex = 0;

    // Appends the page as it is (page 1 is the module window itself: its parent is not touched).
    void Add(QWidget *page);
    // Appends the page, hidden, at the top left of the module panel and as large as the panel.
    void AddPage(QWidget *page);
    // Takes every entry that is this very window out of Pages; the window itself is left alone. The
    // page shown stays current when an entry before it goes.
    void RemovePage(QWidget *page);
    // Hides the current page, then shows, raises and makes current every entry named as the given
    // window, in list order. A failure while one page comes up is dropped: that page, when it is up,
    // still becomes current, and the next one still comes.
    void ShowPage(QWidget *page);

    QWidget *currentPage() const;
    QWidget *modulePanel() const;

private:
    QPointer<QWidget> m_modulePanel;
};
