/*
 * Edits one user over three pages: personal details, logins and an advanced option. The caller
 * makes the dialog, calls InitNew or InitEdit and then shows it; the title chosen by those calls
 * reaches the window only in setVisible. The combo boxes are filled in the order of m_timeZones,
 * m_translations, m_modules and the session's culture lists, and a selected index is read back
 * through the same list. OKBtnClick writes all details to the manager in one call, while each
 * login change goes there at once. User stays null until a new user has been created, and that
 * decides between create and update.
 */
#include "admin/users/frmUserProp.h"

#include "admin/users/AdminUi.h"
#include "admin/users/frmLoginProp.h"
#include "foundation/AppExceptionHandler.h"
#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/soap/SoapErrors.h"
#include "shell/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace QVWebServices;

// Being a QPointer, it turns null by itself when the dialog it refers to is destroyed.
QPointer<TfrmUserProp> frmUserProp;

namespace {

QString tr1(const char *key, const char *text)
{
    return TranslatePhrase("frmUserProp", key, QString::fromLatin1(text));
}

// Hands the widget back, so that it can be created, named and assigned in one expression.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *line = named(new QLineEdit(parent), name);
    // The limit also holds for setText: a longer value loaded from a user is cut to its first 100
    // characters.
    line->setMaxLength(100);
    return line;
}

QComboBox *dropDown(QWidget *parent, const char *name)
{
    auto *box = named(new QComboBox(parent), name);
    box->setEditable(false);
    ignoreUnfocusedWheel(box);
    return box;
}

} // namespace

// Builds the pages, then fetches the lists that do not depend on the user. The startup modules are
// missing here because they belong to a particular user or group; InitModules adds them later.
TfrmUserProp::TfrmUserProp(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_title(QStringLiteral("User Properties"))
{
    setObjectName(QStringLiteral("frmUserProp"));
    PC = named(new QTabWidget(this), "PC");
    PropSheet = named(new QWidget(PC), "PropSheet");
    LoginsSheet = named(new QWidget(PC), "LoginsSheet");
    AdvSheet = named(new QWidget(PC), "AdvSheet");
    PC->addTab(PropSheet, QStringLiteral("General"));
    PC->addTab(LoginsSheet, QStringLiteral("Logins"));
    PC->addTab(AdvSheet, QStringLiteral("Advanced"));

    auto *form = new QFormLayout(PropSheet);
    FirstNameEdit = edit(PropSheet, "FirstNameEdit");
    LastNameEdit = edit(PropSheet, "LastNameEdit");
    TitleEdit = edit(PropSheet, "TitleEdit");
    EmailEdit = edit(PropSheet, "EmailEdit");
    PhoneEdit = edit(PropSheet, "PhoneEdit");
    ZipEdit = edit(PropSheet, "ZipEdit");
    TimeOffsetCB = dropDown(PropSheet, "TimeOffsetCB");
    StartupModuleCB = dropDown(PropSheet, "StartupModuleCB");
    cmRegion = dropDown(PropSheet, "cmRegion");
    ddlTranslation = dropDown(PropSheet, "ddlTranslation");
    ZQLoginEdit = edit(PropSheet, "ZQLoginEdit");
    form->addRow(QStringLiteral("First Name:"), FirstNameEdit);
    form->addRow(QStringLiteral("Last Name:"), LastNameEdit);
    form->addRow(QStringLiteral("Title:"), TitleEdit);
    form->addRow(QStringLiteral("Email Address:"), EmailEdit);
    form->addRow(QStringLiteral("Phone Number:"), PhoneEdit);
    form->addRow(QStringLiteral("Zip Code:"), ZipEdit);
    form->addRow(QStringLiteral("Time Zone:"), TimeOffsetCB);
    form->addRow(QStringLiteral("Startup Module:"), StartupModuleCB);
    form->addRow(QStringLiteral("Locale:"), cmRegion);
    form->addRow(QStringLiteral("Language:"), ddlTranslation);
    form->addRow(QStringLiteral("Assetry Login:"), ZQLoginEdit);

    LoginLV = named(new QTreeWidget(LoginsSheet), "LoginLV");
    LoginLV->setColumnCount(2);
    LoginLV->setHeaderLabels({QStringLiteral("Username"), QStringLiteral("Expiration Date")});
    LoginLV->setRootIsDecorated(false);
    LoginLV->header()->setSectionsClickable(false);
    LoginLV->setColumnWidth(0, 100);
    LoginLV->setColumnWidth(1, 100);
    LoginLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AddLoginBtn = named(new TXPButton(LoginsSheet), "AddLoginBtn");
    AddLoginBtn->setText(QStringLiteral("Add"));
    EditLoginBtn = named(new TXPButton(LoginsSheet), "EditLoginBtn");
    EditLoginBtn->setText(QStringLiteral("Edit"));
    DeleteLoginBtn = named(new TXPButton(LoginsSheet), "DeleteLoginBtn");
    DeleteLoginBtn->setText(QStringLiteral("Delete"));
    auto *loginButtons = new QVBoxLayout;
    loginButtons->addWidget(AddLoginBtn);
    loginButtons->addWidget(EditLoginBtn);
    loginButtons->addWidget(DeleteLoginBtn);
    loginButtons->addStretch();
    auto *logins = new QHBoxLayout(LoginsSheet);
    logins->addWidget(LoginLV);
    logins->addLayout(loginButtons);

    cbShowPeers = named(new QCheckBox(QStringLiteral("Show peers"), AdvSheet), "cbShowPeers");
    auto *advanced = new QVBoxLayout(AdvSheet);
    advanced->addWidget(cbShowPeers);
    advanced->addStretch();

    OKBtn = named(new TXPButton(this), "OKBtn");
    OKBtn->setText(QStringLiteral("Done"));
    CancelBtn = named(new TXPButton(this), "CancelBtn");
    CancelBtn->setText(QStringLiteral("Cancel"));
    BackBtn = named(new TXPButton(this), "BackBtn");
    BackBtn->setText(QStringLiteral("< Back"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BackBtn);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PC);
    layout->addLayout(buttons);
    setFixedSize(460, 440);

    // Handlers that may call the server run inside guarded; Back and Cancel only switch pages or
    // close, so they are connected directly.
    connect(OKBtn, &QPushButton::clicked, this, [this] { guarded([this] { OKBtnClick(); }); });
    connect(BackBtn, &QPushButton::clicked, this, &TfrmUserProp::BackBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TfrmUserProp::CancelBtnClick);
    connect(AddLoginBtn, &QPushButton::clicked, this, [this] { guarded([this] { AddLoginBtn_Click(); }); });
    connect(EditLoginBtn, &QPushButton::clicked, this, [this] { guarded([this] { EditLoginBtn_Click(); }); });
    connect(DeleteLoginBtn, &QPushButton::clicked, this,
            [this] { guarded([this] { DeleteLoginBtn_Click(); }); });
    connect(LoginLV, &QTreeWidget::itemDoubleClicked, this,
            [this] { guarded([this] { EditLoginBtn_Click(); }); });

    // The fixed lists; a fault reaches the caller.
    QVSession &session = Session();
    // A service already set on the session takes precedence; otherwise one is made from the
    // session's base path. The user manager service below is chosen in the same way.
    const auto authenticate = session.AuthenticateService ? session.AuthenticateService
                                                          : GetQVAuthenticateSoap(session.WebServiceBasePath);
    m_timeZones = authenticate->GetQVTimeZoneInfo(session.SessionToken(), 0);
    for (const auto &zone : std::as_const(m_timeZones))
        TimeOffsetCB->addItem(zone->DisplayName);
    // The box shows CultureDisplayNames, but its index is later used in CultureNames, so both
    // session lists must have the same order and length.
    cmRegion->addItems(session.CultureDisplayNames);
    const auto users = session.UserManagerService ? session.UserManagerService
                                                  : GetQVUserManagerSoap(session.WebServiceBasePath);
    m_translations = users->GetAvailableTranslations(session.SessionToken());
    for (const auto &translation : std::as_const(m_translations))
        ddlTranslation->addItem(translation->Name);
    // Qt selects the first item added to an empty combo box. Going back to -1 keeps "nothing
    // chosen" distinct from "first item chosen", which OKBtnClick depends on for the time zone and
    // the language.
    TimeOffsetCB->setCurrentIndex(-1);
    cmRegion->setCurrentIndex(-1);
    ddlTranslation->setCurrentIndex(-1);
    // Hands over the address of m_dirty, the flag that reject consults before it closes the
    // dialog.
    adminui::watchEdits(this, &m_dirty);
}

TfrmUserProp::~TfrmUserProp() = default;

// The general and advanced pages go together, the logins page is separate. The wizard uses (true,
// false) for its first step and (false, true) for its second; InitEdit passes true for the details
// and shows the logins unless the user is read-only. The details page comes to the front whenever
// it is shown.
void TfrmUserProp::showPages(bool details, bool logins)
{
    PC->setTabVisible(PC->indexOf(PropSheet), details);
    PC->setTabVisible(PC->indexOf(LoginsSheet), logins);
    PC->setTabVisible(PC->indexOf(AdvSheet), details);
    PC->setCurrentWidget(details ? PropSheet : LoginsSheet);
}

// Fills the startup modules from the group a new user will join, or from the user being edited.
// isGroup decides which cast is valid, and a null entity throws EUserManagerAssertion. The first
// module ends up selected, so a caller that wants another one must select it after this call.
void TfrmUserProp::InitModules(TEntity *entity)
{
    StartupModuleCB->clear();
    m_modules.clear();
    if (entity && entity->isGroup())
        m_modules = m_manager->GetGroupModules(static_cast<TGroup *>(entity));
    else if (entity)
        m_modules = m_manager->GetUserModules(static_cast<TUser *>(entity));
    else
        throw EUserManagerAssertion(
            tr1("QVMessage1", "Unrecognized TEntity passed to TfrmUserProp.InitModules").toStdString());
    for (const auto &module : std::as_const(m_modules))
        StartupModuleCB->addItem(module->Name);
    if (!m_modules.isEmpty())
        StartupModuleCB->setCurrentIndex(0);
}

// Prepares the wizard for a user to be created in the group. Locale and time zone are preset from
// the workstation, and User stays null until the first page has been saved.
void TfrmUserProp::InitNew(TUserManager *manager, TGroup *group)
{
    m_manager = manager;
    m_group = group;
    m_newUser = true;
    cbShowPeers->setChecked(true);
    InitModules(group);
    // The workstation's locale as the server writes cultures, "de-DE".
    const QLocale locale = QLocale::system();
    const QString culture = QLocale::languageToCode(locale.language()) + QLatin1Char('-') +
                            QLocale::territoryToCode(locale.territory());
    // indexOf gives -1 for a culture the session does not list, which leaves the box without a
    // selection.
    cmRegion->setCurrentIndex(int(Session().CultureNames.indexOf(culture)));
    const QString zone =
        sessionHooks().timeZoneName ? sessionHooks().timeZoneName() : workstationTimeZoneName();
    // Takes the first zone whose Name equals the workstation's. Without a match the index stays
    // -1, and OKBtnClick then insists on a choice.
    int zoneIndex = -1;
    for (qsizetype i = 0; i < m_timeZones.size() && zoneIndex < 0; ++i) {
        if (m_timeZones.at(i)->Name == zone)
            zoneIndex = int(i);
    }
    TimeOffsetCB->setCurrentIndex(zoneIndex);
    showPages(true, false);
    BackBtn->setEnabled(false);
    OKBtn->setText(tr1("frmstring2", "Next >"));
    ddlTranslation->setCurrentIndex(ddlTranslation->count() > 0 ? 0 : -1);
    m_title = tr1("frnsring1", "New User");
}

// Loads an existing user into the fields. InitModules must come before the search for
// StartupModuleID, because it refills the box and selects its first entry. Stored IDs are turned
// into list positions: a TimeZoneID found at position 3 of m_timeZones selects item 3.
void TfrmUserProp::InitEdit(TUserManager *manager, TUser *user, bool readOnly)
{
    m_manager = manager;
    User = user;
    m_newUser = false;
    m_readOnly = readOnly;
    InitModules(user);
    FirstNameEdit->setText(user->FirstName);
    LastNameEdit->setText(user->LastName);
    TitleEdit->setText(user->Title);
    EmailEdit->setText(user->Email);
    PhoneEdit->setText(user->Phone);
    ZipEdit->setText(user->Zip);
    for (qsizetype i = 0; i < m_timeZones.size(); ++i) {
        if (m_timeZones.at(i)->TimeZoneID == user->TimeZoneID) {
            TimeOffsetCB->setCurrentIndex(int(i));
            break;
        }
    }
    for (qsizetype i = 0; i < m_modules.size(); ++i) {
        if (m_modules.at(i)->ID == user->StartupModuleID) {
            StartupModuleCB->setCurrentIndex(int(i));
            break;
        }
    }
    if (const qsizetype culture = Session().CultureNames.indexOf(user->UserCulture); culture >= 0)
        cmRegion->setCurrentIndex(int(culture));
    // An unknown TranslationID leaves the box at -1, and OKBtnClick then sends the user's own ID
    // back unchanged.
    ddlTranslation->setCurrentIndex(-1);
    for (qsizetype i = 0; i < m_translations.size(); ++i) {
        if (m_translations.at(i)->ID == user->TranslationID) {
            ddlTranslation->setCurrentIndex(int(i));
            break;
        }
    }
    cbShowPeers->setChecked(user->ShowPeers);
    ZQLoginEdit->setText(user->ZQLogin);
    m_title = tr1("frmtitle", "User Properties");
    showPages(true, !readOnly);
    // Logins are fetched only when they can be edited, since the read-only view hides their page.
    // SetReadOnly appends to m_title, so the title has to be set before this point.
    if (!readOnly) {
        LoadLogins();
        // Users who are not administrators cannot change this option on their own account. The box
        // keeps its loaded value, so saving sends back what was there.
        if (user == manager->CurrentUser && !manager->CurrentUserIsAdmin())
            cbShowPeers->setEnabled(false);
    } else {
        SetReadOnly();
    }
    PC->setCurrentWidget(PropSheet);
    BackBtn->hide();
    OKBtn->setText(tr1("frmstring3", "Done"));
    // Comes last because it reads the enabled state of cbShowPeers, which the branches above may
    // have changed.
    updateAdvancedPage();
}

// cbShowPeers is the only control on the advanced page, so the page is dropped when the box is
// hidden or disabled. It is also dropped when the details page is not shown.
void TfrmUserProp::updateAdvancedPage()
{
    const bool useful = !cbShowPeers->isHidden() && cbShowPeers->isEnabled();
    PC->setTabVisible(PC->indexOf(AdvSheet), useful && PC->isTabVisible(PC->indexOf(PropSheet)));
}

// Line edits become read-only instead of disabled, so their text can still be selected and copied.
// Combo boxes have no such mode and are disabled. With OKBtn off as well, the dialog can be left
// only by cancelling or closing.
void TfrmUserProp::SetReadOnly()
{
    for (QLineEdit *line :
         {FirstNameEdit, LastNameEdit, TitleEdit, EmailEdit, PhoneEdit, ZipEdit, ZQLoginEdit}) {
        line->setReadOnly(true);
        adminui::setFieldColor(line, true);
    }
    for (QComboBox *box : {TimeOffsetCB, StartupModuleCB}) {
        box->setEnabled(false);
        adminui::setFieldColor(box, true);
    }
    LoginLV->setEnabled(false);
    adminui::setFieldColor(LoginLV, true);
    cbShowPeers->setEnabled(false);
    ddlTranslation->setEnabled(false);
    cmRegion->setEnabled(false);
    PC->setTabVisible(PC->indexOf(LoginsSheet), false);
    for (QWidget *button : std::initializer_list<QWidget *>{AddLoginBtn, EditLoginBtn, DeleteLoginBtn, OKBtn})
        button->setEnabled(false);
    // Extends the title already set, so a second call would add the suffix twice.
    m_title += QStringLiteral(" (") + tr1("frmstring4", "Read Only") + QLatin1Char(')');
}

// Writes new rows and rewrites edited ones. Only the date of the expiration is shown, and the cell
// is empty for a login that does not expire.
void TfrmUserProp::writeLoginRow(QTreeWidgetItem *row, const TLogin *login)
{
    row->setText(0, login->Name);
    row->setText(1, login->Expires ? QLocale().toString(login->Expiration.date(), QLocale::ShortFormat)
                                   : QString());
    // The row keeps a plain pointer and does not own the login, so it must not be used after the
    // login is gone. selectedLogin casts the same void pointer back to TLogin.
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(const_cast<TLogin *>(login))));
}

void TfrmUserProp::LoadLogins()
{
    // The old rows go before the reload, so that none is left pointing to a login which the reload
    // replaces.
    LoginLV->clear();
    m_manager->LoadLogins(User);
    for (const TLogin *login : std::as_const(User->Logins))
        writeLoginRow(new QTreeWidgetItem(LoginLV), login);
    // With a current row from the start, Edit and Delete have a login to work on at once.
    if (LoginLV->topLevelItemCount() > 0)
        LoginLV->setCurrentItem(LoginLV->topLevelItem(0));
}

TLogin *TfrmUserProp::selectedLogin() const
{
    const QTreeWidgetItem *row = LoginLV->currentItem();
    return row ? static_cast<TLogin *>(row->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

// Both show and exec pass through here, so the texts are set whichever way the dialog is opened.
// The work is done only when it goes from hidden to visible.
void TfrmUserProp::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        TranslateControl(this);
        // The title and tab texts follow TranslateControl so that these values are the ones that
        // remain.
        setWindowTitle(m_title);
        PC->setTabText(PC->indexOf(PropSheet), tr1("General", "General"));
        PC->setTabText(PC->indexOf(LoginsSheet), tr1("Logins", "Logins"));
        PC->setTabText(PC->indexOf(AdvSheet), tr1("Advanced", "Advanced"));
        centreOnMainWindow(this);
    }
    QDialog::setVisible(visible);
}

// Serves as Next, Finish and Done, depending on the mode and the page. The field checks come
// first, then the cases with nothing to save, then the save itself. An exception from the manager
// leaves the page, m_dirty and the buttons as they were.
void TfrmUserProp::OKBtnClick()
{
    if (FirstNameEdit->text().isEmpty()) {
        MessageDlg(tr1("QVMessage2", "Please enter the user's first name."), MsgDlgType::Error,
                   MsgDlgBtn::OK);
        return;
    }
    // The index is used in m_timeZones.at further down, which does not accept -1.
    if (TimeOffsetCB->currentIndex() < 0) {
        MessageDlg(tr1("QVMessage5", "Please select the user's timezone."), MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    if (m_readOnly) {
        done(ModalResult::Ok);
        return;
    }
    // On the wizard's second page the user is already stored and each login was sent when it was
    // made, so Finish only closes.
    if (m_newUser && PC->currentWidget() == LoginsSheet) {
        done(ModalResult::Ok);
        return;
    }
    // Without a language chosen the first one counts for a new user, the user's own for an existing one.
    if (ddlTranslation->currentIndex() < 0 && ddlTranslation->count() > 0 && m_newUser)
        ddlTranslation->setCurrentIndex(0);
    TUserDetails details;
    details.FirstName = FirstNameEdit->text();
    details.LastName = LastNameEdit->text();
    details.Title = TitleEdit->text();
    details.Email = EmailEdit->text();
    details.Phone = PhoneEdit->text();
    details.Zip = ZipEdit->text();
    const int culture = cmRegion->currentIndex();
    details.UserCulture = culture >= 0 ? Session().CultureNames.value(culture) : QString();
    details.TimeZoneID = m_timeZones.at(TimeOffsetCB->currentIndex())->TimeZoneID;
    const int module = StartupModuleCB->currentIndex();
    // Without a selected module the ID sent is 0.
    details.StartupModuleID = module >= 0 && module < m_modules.size() ? m_modules.at(module)->ID : 0;
    details.ShowPeers = cbShowPeers->isChecked();
    const int language = ddlTranslation->currentIndex();
    // For an existing user with TranslationID 3 and no language selected, 3 is sent again. The 0
    // is reached only for a new user when there are no translations to choose from.
    details.TranslationID =
        language >= 0 ? m_translations.at(language)->ID : (User ? User->TranslationID : 0);
    details.ZQLogin = ZQLoginEdit->text();
    // The test is on User, not m_newUser: after Next, Back and Next again, User is already set, so
    // the second save updates that user instead of creating another.
    if (User)
        m_manager->UpdateUser(User, details);
    else
        User = m_manager->CreateUser(details, m_group);
    // Reached only when the manager's call did not throw, so unsaved input still counts as unsaved
    // after a fault.
    m_dirty = false;
    if (!m_newUser) {
        done(ModalResult::Ok);
        return;
    }
    // A new user moves on to the logins, which need an existing user to belong to. Cancel is
    // switched off because the user has been created by now and cancelling would not undo that.
    showPages(false, true);
    BackBtn->setEnabled(true);
    CancelBtn->setEnabled(false);
    OKBtn->setText(tr1("frmstring5", "Finish"));
}

// Returns to the details of the user already created. User stays set, and Cancel stays disabled.
void TfrmUserProp::BackBtnClick()
{
    showPages(true, false);
    BackBtn->setEnabled(false);
    OKBtn->setText(tr1("frmstring2", "Next"));
}

void TfrmUserProp::CancelBtnClick()
{
    // Calls done directly and so bypasses reject: the Cancel button closes without asking about
    // unsaved edits.
    done(ModalResult::Cancel);
}

// A null login means create, otherwise the given one is updated. Success or cancelling ends the
// loop, while a fault reported by the server opens the same dialog again.
void TfrmUserProp::runLoginDialog(TLogin *login)
{
    // Takes over the dialog frmLoginProp already points to, or makes a new one. Either way it is
    // owned here and deleted on return.
    std::unique_ptr<TfrmLoginProp> dialog(frmLoginProp ? frmLoginProp.data() : new TfrmLoginProp(this));
    frmLoginProp = dialog.get();
    // Declared after dialog, so it runs before the dialog is deleted, on every way out including
    // an exception. The passwords are therefore cleared while the fields still exist.
    const auto release = qScopeGuard([&] {
        dialog->clearPasswords();
        frmLoginProp = nullptr;
    });
    dialog->Init(login, m_readOnly);
    for (;;) {
        if (execModal(dialog.get()) != ModalResult::Ok)
            return;
        try {
            if (!login) {
                TLogin *made =
                    m_manager->CreateLogin(User, dialog->Username(), dialog->Password(), dialog->Expires(),
                                           dialog->Expiration(), dialog->ChangePassword());
                writeLoginRow(new QTreeWidgetItem(LoginLV), made);
            } else {
                m_manager->UpdateLogin(User, login, dialog->Username(), dialog->PasswordChanged(),
                                       dialog->Password(), dialog->Expires(), dialog->Expiration(),
                                       dialog->ChangePassword());
                // The row is found by the pointer stored in it, not by the username, which the
                // update may just have changed.
                for (int i = 0; i < LoginLV->topLevelItemCount(); ++i) {
                    QTreeWidgetItem *row = LoginLV->topLevelItem(i);
                    if (row->data(0, Qt::UserRole).value<void *>() == login)
                        writeLoginRow(row, login);
                }
                LoginLV->viewport()->update();
            }
            // Leaves the retry loop once the call has succeeded. Exceptions other than
            // ERemotableException are not caught below and go on to the caller.
            return;
        } catch (const qv::soap::ERemotableException &) {
            // Shown by the main window; the dialog comes back as the user left it.
            handleAppException(std::current_exception());
        }
    }
}

void TfrmUserProp::AddLoginBtn_Click()
{
    runLoginDialog(nullptr);
}

// Also runs on a double click in the list. Without a current row it shows a message and opens
// nothing.
void TfrmUserProp::EditLoginBtn_Click()
{
    TLogin *login = selectedLogin();
    if (!login) {
        ShowMessage(tr1("QVMessage3", "Please select a login and try again."));
        return;
    }
    runLoginDialog(login);
}

void TfrmUserProp::DeleteLoginBtn_Click()
{
    TLogin *login = selectedLogin();
    if (!login) {
        ShowMessage(tr1("QVMessage3", "Please select a login and try again."));
        return;
    }
    if (MessageDlg(tr1("QVMessage4", "Are you sure you would like to delete this login?"),
                   MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::No)
        return;
    // The manager's call comes first, so if it throws, the row stays in the list.
    m_manager->DeleteLogin(User, login);
    // takeTopLevelItem hands ownership of the row to the caller; the unique_ptr deletes it at the
    // end of the method.
    std::unique_ptr<QTreeWidgetItem> gone(
        LoginLV->takeTopLevelItem(LoginLV->indexOfTopLevelItem(LoginLV->currentItem())));
}

void TfrmUserProp::reject()
{
    // Returning without calling the base method keeps the dialog open.
    if (adminui::mayDiscardEdits(m_dirty))
        QDialog::reject();
}
