#include "sending/wizard/frmSendMsg3.h"

#include "sending/wizard/TStepFlipper.h"
#include "sending/wizard/frmSendMsg.h"
#include "ui_frmSendMsg3.h"

#include "server/QVUtils.h"
#include "shell/ModuleRegistry.h"
#include "shell/frmMain.h"

#include "foundation/SkinFolder.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"

#include <QFile>
#include <QShowEvent>

TfrmSendMsg3::TfrmSendMsg3(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmSendMsg3>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmSendMsg3"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    paintBackground(this, FormColor);
    connect(ui->btnPrev1, &QPushButton::clicked, this, &TfrmSendMsg3::btnPrev1Click);
}

TfrmSendMsg3::~TfrmSendMsg3() = default;

QLabel *TfrmSendMsg3::lblCreative() const
{
    return ui->lblCreative;
}
QLabel *TfrmSendMsg3::lbllists() const
{
    return ui->lbllists;
}
QLabel *TfrmSendMsg3::lbltotal() const
{
    return ui->lbltotal;
}
QLabel *TfrmSendMsg3::lblhtml() const
{
    return ui->lblhtml;
}
QLabel *TfrmSendMsg3::lbltext() const
{
    return ui->lbltext;
}
QLabel *TfrmSendMsg3::lblAttachs() const
{
    return ui->lblAttachs;
}
QLabel *TfrmSendMsg3::lbSuppLists() const
{
    return ui->lbSuppLists;
}
TXPButton *TfrmSendMsg3::btnPrev1() const
{
    return ui->btnPrev1;
}

void TfrmSendMsg3::setSummary(const DeploymentSummary &summary)
{
    const auto setIfGiven = [](QLabel *label, const QString &text) {
        if (!text.isEmpty())
            label->setText(text);
    };
    setIfGiven(ui->lblCreative, summary.creative);
    setIfGiven(ui->lbllists, summary.lists);
    if (!summary.listsHint.isEmpty())
        ui->lbllists->setToolTip(summary.listsHint);
    ui->lbltotal->setText(QString::number(summary.total));
    if (summary.html)
        ui->lblhtml->setText(*summary.html);
    if (summary.text)
        ui->lbltext->setText(*summary.text);
    setIfGiven(ui->lblAttachs, summary.attachments);
    setIfGiven(ui->lbSuppLists, summary.suppression);
}

void TfrmSendMsg3::Prepare(qint32 deploymentId, bool toLists)
{
    m_deploymentId = deploymentId;
    m_toLists = toLists;
}

void TfrmSendMsg3::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

void TfrmSendMsg3::FormShow()
{
    SetSkin();
    TranslateControl(this);
    for (QLabel *label : {ui->lblCreative, ui->lblAttachs, ui->lbllists, ui->lblhtml, ui->lbltext})
        label->setText(QStringLiteral(" ") + label->text());
}

void TfrmSendMsg3::SetSkin()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        const QColor ui1 = colorFromSkinText(skin->UIColor1);
        for (QLabel *label : {ui->lblCreative, ui->Label1, ui->lblhtml, ui->Label4, ui->lbllists, ui->Label2,
                              ui->lbltotal, ui->Label7})
            paintBackground(label, ui1);
        const QColor ui2 = colorFromSkinText(skin->UIColor2);
        for (QLabel *label : {ui->lblAttachs, ui->Label6, ui->lbltext, ui->Label5})
            paintBackground(label, ui2);
    }
    setBold(ui->Label3);
    if (QFile::exists(skinFilePath(QStringLiteral("applogo.png"))))
        loadSkinPicture(ui->imgLogo, QStringLiteral("applogo.png"));
    else if (QFile::exists(skinFilePath(QStringLiteral("applogo.gif"))))
        loadSkinPicture(ui->imgLogo, QStringLiteral("applogo.gif"));
    loadSkinPicture(ui->bannerBG, QStringLiteral("topbanner.gif"));
}

void TfrmSendMsg3::btnPrev1Click()
{
    guarded([] {
        Session().PreviewCountRequested = false;
        auto *page1 = ModuleRegistry::moduleWindow<TfrmSendMsg>(1);
        TStepFlipper *flipper = page1 ? page1->Flipper() : nullptr;
        QWidget *page2 = ModuleRegistry::namedForm(QStringLiteral("frmSendMsg2"));
        if (!flipper || !page2)
            return;
        if (frmMain)
            frmMain->StartProgress(frmMain);
        flipper->ShowPage(page2);
        if (frmMain)
            frmMain->StopProgress();
    });
}
