#pragma once

#include "content/template/TemplateImages.h"
#include "content/template/TemplateStepContext.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QListWidget;

namespace Ui {
class TfrmNewCreative;
}

// The creative window: the creative's lists of contents, variables and actions, and the state of the
// template import that the template wizard and its steps share.
class TfrmNewCreative : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewCreative(QWidget *owner = nullptr);
    ~TfrmNewCreative() override;

    QListWidget *lvtemps() const;
    QListWidget *lvvars() const;
    QListWidget *lvevents() const;

    // Reloads the creative's lists from the server and shows them, keeping the selected positions.
    void RefreshCreativeLists();

    // Whether the item is the "(None)" entry of an empty list.
    static bool isNoneEntry(const QListWidget *list, int row);

    QString TemplateHTML;
    QString ProcessedHTML;
    QList<TImg> TemplateImages;
    QList<TImpVar> TemplateVariables;
    QList<TImpEvent> TemplateEvents;
    // The creative has the variable with ID 11: new templates go without the server's unsubscribe text.
    bool SkipUnsubText = false;

private:
    std::unique_ptr<Ui::TfrmNewCreative> ui;
};

// The creative window while it exists.
extern QPointer<TfrmNewCreative> frmNewCreative;
