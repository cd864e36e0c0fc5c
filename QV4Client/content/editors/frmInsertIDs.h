#pragma once

#include "content/ContentHooks.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmInsertIDs;
}

class QTreeWidgetItem;

// The content editor's token picker: the creative's variables, actions and content items and the
// client's lists and fields, each inserted into the editor as a token (or a link carrying one).
class TfrmInsertIDs : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmInsertIDs(TokenInsertTarget target, QWidget *owner = nullptr);
    ~TfrmInsertIDs() override;

    // The role of a tree node's key (category position or list ID) and of its image index.
    static constexpr int StateIndexRole = Qt::UserRole;
    static constexpr int ImageRole = Qt::UserRole + 1;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void XPButton1Click();
    void XPButton2Click();
    void XPButton3Click();
    void XPButton6Click();
    void XPButton7Click();
    void XPButton5Click();
    void XPButton4Click();
    void tvListsMouseDown();

private:
    void FormShow();
    void insertToken(const QString &text);
    // The content item chosen in lbViewlinks: its position in CreativeTemplates, -1 for "{viewlink}",
    // nothing without a selection.
    std::optional<int> chosenContent() const;

    TokenInsertTarget m_target;
    std::unique_ptr<Ui::TfrmInsertIDs> ui;
};
