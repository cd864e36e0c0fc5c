/*
 * Shows the addresses of one action, or a plain list when no action is set. The caller sets Event
 * or URLList before showing, because FormShow picks the mode from them. A removal goes to the
 * server first; the session lists are then reloaded, Event is pointed at the fresh object and the
 * list is filled again from it.
 */
#include "content/variables/frmActionInfo.h"

#include "content/variables/CreativeLists.h"

#include "foundation/WindowHelpers.h"

#include "server/QVUtils.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmActionInfo.h"

using namespace QVWebServices;

TfrmActionInfo::TfrmActionInfo(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmActionInfo>())
{
    ui->setupUi(this);
    connect(ui->btnRemove, &QPushButton::clicked, this, [this] { guarded([this] { btnRemoveClick(); }); });
    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmActionInfo::btnNext1Click);
}

TfrmActionInfo::~TfrmActionInfo() = default;

void TfrmActionInfo::setVisible(bool visible)
{
    // Filling happens only on the change from hidden to shown, and before the base class makes the
    // window visible.
    if (visible && !isVisible()) {
        FormShow();
        centreOnOwner(this);
    }
    QDialog::setVisible(visible);
}

void TfrmActionInfo::FormShow()
{
    TranslateControl(this);
    if (Event) {
        fillFromEvent();
    } else {
        ui->lbactions->clear();
        ui->lbactions->addItems(URLList);
        ui->btnRemove->hide();
    }
    applyWindowSkin(this);
    ui->Panel1->setFrameShape(QFrame::Box);
}

void TfrmActionInfo::fillFromEvent()
{
    ui->lbactions->clear();
    if (Event)
        ui->lbactions->addItems(Event->URLS);
}

void TfrmActionInfo::btnRemoveClick()
{
    QListWidgetItem *item = ui->lbactions->currentItem();
    if (!item) {
        showMessageForm(TranslatePhrase("frmActionInfo", "QVMessage1",
                                        QStringLiteral("Please select the url you wish to remove.")));
        return;
    }
    if (!Event)
        return;
    QVSession &s = Session();
    if (!s.CreativeBuilderService)
        CreateCreativeBuilderService();
    s.CreativeBuilderService->SetEventAutoMap(s.SessionToken(), Event->ID, item->text(), false);
    RefreshCreativeLists();
    // The ID is copied because the loop below replaces Event. If neither list holds the ID any
    // more, Event keeps its old object; if both do, the shared one wins, being searched last.
    const qint32 id = Event->ID;
    for (const auto *events : {&s.CreativeEvents, &s.SharedEvents}) {
        for (const auto &event : *events) {
            if (event && event->ID == id)
                Event = event;
        }
    }
    fillFromEvent();
}

void TfrmActionInfo::btnNext1Click()
{
    done(ModalResult::Ok);
}
