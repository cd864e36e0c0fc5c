/*
 * Fills the session with what the server holds for the user: modules, client details, settings,
 * the user record, phrases and permissions. The functions share the Session() object and, for most
 * requests, send its token to a service proxy. The creative-builder and client-manager proxies are
 * made here when missing, while the authenticate and user-manager ones must have been made
 * earlier, or a logic_error is thrown. InstallSessionServices connects the foundation to this
 * session, and TeardownSession disconnects it before the session is reset.
 */
#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/WebHelpers.h"

#include "foundation/ApplicationTitle.h"
#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/UserData.h"
#include "foundation/frmPopupQVMessage.h"

#include <QCheckBox>

#include <stdexcept>

namespace {

// Hands back a reference to its own argument, so pass a pointer that outlives the use, such as a
// session member, and not a temporary.
template <typename Service>
const std::shared_ptr<Service> &required(const std::shared_ptr<Service> &service, const char *what)
{
    if (!service)
        throw std::logic_error(std::string("The ") + what + " service is not made");
    return service;
}

// Null when the hook is empty or returns null; the message window then has no owner.
QWidget *mainWindow()
{
    const auto &hook = sessionHooks().mainWindow;
    return hook ? hook() : nullptr;
}

TMod moduleOf(const qvws::QVModule &module)
{
    return TMod{module.ID, module.Name, module.URL, module.SecureURL};
}

// The user data of the foundation, kept on the server through the creative builder with the
// session's token. The proxy is the session's, made when missing.
class SessionUserDataStore : public UserDataStore
{
public:
    QByteArray getUserData(const QString &category, const QString &name) override
    {
        // The token is read from the session on every call and not kept here, so the same store
        // object goes on working after a new login.
        return service()->GetUserData(Session().SessionToken(), category, name);
    }

    QStringList getUserDataCategory(const QString &category) override
    {
        return service()->GetUserDataCategory(Session().SessionToken(), category);
    }

    void setUserData(const QString &category, const QString &name, const QByteArray &stuff) override
    {
        service()->SetUserData(Session().SessionToken(), category, name, stuff);
    }

    void deleteUserData(const QString &category, const QString &name) override
    {
        service()->DeleteUserData(Session().SessionToken(), category, name);
    }

private:
    static std::shared_ptr<qvws::QVCreativeBuilderSoap> service()
    {
        // CreateCreativeBuilderService is relied on to put the proxy into the session. It is
        // returned by value, so the caller's copy keeps the proxy alive during the request.
        if (!Session().CreativeBuilderService)
            CreateCreativeBuilderService();
        return Session().CreativeBuilderService;
    }
};

} // namespace

// True when the server granted at least one module. The "System" category is appended either way,
// so a non-empty ModuleCategories does not show that anything was granted.
bool LoadModuleCategories()
{
    QVSession &session = Session();
    const auto &service = required(session.AuthenticateService, "authenticate");
    SetStatus(2, TranslatePhrase("General", "frmstring20", QStringLiteral("Requesting Module Categories")));
    const qvws::ArrayOfQVCategory categories = service->GetModuleCategories(session.SessionToken());
    SetStatus(2, TranslatePhrase("General", "frmstring21", QStringLiteral("Module Request Successful")));

    bool granted = false;
    session.ModuleCategories.clear();
    for (const auto &category : categories) {
        TModCat entry;
        entry.Category = category;
        session.ModuleCategories.append(entry);
        SetStatus(2, TranslatePhrase("General", "frmstring22", QStringLiteral("Requesting Modules")));
        // A null category still gets its entry in the list, and its modules are asked for with ID
        // 0.
        const qvws::ArrayOfQVModule modules =
            service->GetModules(session.SessionToken(), category ? category->ID : 0);
        for (const auto &module : modules) {
            if (!module)
                continue;
            // The entry was copied into the list before its modules were known, so they have to go
            // into the list's own last element; adding them to entry would lose them.
            session.ModuleCategories.last().Modules.append(moduleOf(*module));
            granted = true;
        }
    }

    // Built on the client, not requested, and added after the loop so that its two entries do not
    // set granted.
    TModCat system;
    system.Category = std::make_shared<qvws::QVCategory>();
    system.Category->ID = -1;
    system.Category->Name = QStringLiteral("System");
    system.Modules = {TMod{-1, QStringLiteral("Tutorial"), {}, {}},
                      TMod{-2, QStringLiteral("Logout"), {}, {}}};
    session.ModuleCategories.append(system);

    // Category 4 is shown after "System" when the server sends it last.
    const qsizetype count = session.ModuleCategories.size();
    // The count includes "System", so the server's last category sits at count - 2. Categories 1,
    // 4 give 1, 4, System, which becomes 1, System, 4. With a count of 1 only "System" is there
    // and nothing can be swapped.
    if (count >= 2) {
        const auto &last = session.ModuleCategories.at(count - 2).Category;
        if (last && last->ID == 4)
            session.ModuleCategories.swapItemsAt(count - 2, count - 1);
    }
    return granted;
}

// ModuleID only decides whether there is an address at all: each module found in the session's
// categories yields the same one. URL stays empty for an ID that is not listed, so
// LoadModuleCategories has to run first.
void GetWebModuleURL(qint32 ModuleID, QString &URL)
{
    URL.clear();
    const QVSession &session = Session();
    for (const TModCat &category : session.ModuleCategories) {
        for (const TMod &module : category.Modules) {
            if (module.ID == ModuleID) {
                const QString &base = session.WebServiceBasePath;
                // The slash is added only when the base path lacks one, so the result has exactly
                // one slash added or kept at the joint.
                URL = base + (base.endsWith(QLatin1Char('/')) ? QStringLiteral("creativebuilder")
                                                              : QStringLiteral("/creativebuilder"));
                return;
            }
        }
    }
}

QString GetWebModuleURL(qint32 ModuleID)
{
    QString url;
    GetWebModuleURL(ModuleID, url);
    return url;
}

void LoadClientInfo()
{
    QVSession &session = Session();
    const auto &service = required(session.AuthenticateService, "authenticate");
    SetStatus(2, TranslatePhrase("General", "frmstring23", QStringLiteral("Requesting Client Information")));
    TClient &client = session.CurrentClient;
    // Cleared before the request, so that a request that throws does not leave the previous
    // client's details in place.
    client.Name.clear();
    client.ContentURL.clear();
    client.Icon.clear();
    service->GetClientInfo(session.SessionToken(), client.ID, client.Name, client.ContentURL, client.Icon);
    SetStatus(1, TranslatePhrase("General", "frmstring24", QStringLiteral("Client")) + QStringLiteral(": ") +
                     client.Name);
    SetStatus(2, TranslatePhrase("General", "frmstring25", QStringLiteral("Idle")));

    const auto &others = sessionHooks().otherInstancesRunning;
    // The title changes only if the hook is set, reports other consoles, and the skin is loaded,
    // since the product name comes from the skin.
    if (others && others() && session.SkinInfo)
        setApplicationTitle(session.SkinInfo->ProductName + QStringLiteral(" - ") + client.Name);
}

void WsGetClientSettings()
{
    QVSession &session = Session();
    SetStatus(2, TranslatePhrase("General", "frmstring8", QStringLiteral("Requesting UI Information")));
    if (!session.ClientManagerService)
        CreateClientManagerService();
    session.ClientSettings = session.ClientManagerService->GetClientSettings(session.SessionToken());
    SetStatus(2, TranslatePhrase("General", "frmstring9", QStringLiteral("Received UI Information")));
}

void WsGetCurrentUserInfo()
{
    QVSession &session = Session();
    // Unlike the client-manager proxy above, this one is not made on demand: calling this too
    // early throws.
    const auto &service = required(session.UserManagerService, "user manager");
    SetStatus(2, TranslatePhrase("General", "frmstring193", QStringLiteral("Getting User Information")));
    session.CurrentUser.UserInfo = service->GetCurrentUserInfo(session.SessionToken());
    SetStatus(2, TranslatePhrase("General", "frmstring194", QStringLiteral("Received User Information")));
}

void LoadTranslatedPhrases(qint32 TranslationID)
{
    QVSession &session = Session();
    const auto &service = required(session.UserManagerService, "user manager");
    const qvws::ArrayOfQVTranslationPhrase phrases = service->GetTranslatedPhrases(TranslationID);
    // A new table, so that a lookup still running on a worker keeps the one it started with.
    auto table = std::make_shared<TPhraseTable>();
    for (const auto &phrase : phrases) {
        if (phrase)
            table->add(phrase->PhraseHash, phrase->Phrase);
    }
    // The session and the foundation hold the same table, so replace both together; otherwise
    // lookups and the session would disagree.
    session.PhraseTable = table;
    setPhraseTable(table);
}

// Compares the workstation's zone with the one in the user record and offers to change the
// account. A record that is missing or has no zone ends the check without a question, so
// WsGetCurrentUserInfo must have run before.
void CheckTimeZone()
{
    QVSession &session = Session();
    const auto &user = session.CurrentUser.UserInfo;
    if (!user || !user->TimeZoneInfo)
        return;
    const auto &hook = sessionHooks().timeZoneName;
    // The cut repeats the one in workstationTimeZoneName because a hook may return a longer name.
    const QString standardName = (hook ? hook() : workstationTimeZoneName()).left(32);
    const QString userZone = user->TimeZoneInfo->Name;
    if (standardName == userZone)
        return;

    TfrmPopupQVMessage popup(mainWindow());
    popup.YesNo = true;
    popup.MessageKey = QStringLiteral("TimezoneWarning");
    popup.SuppressedYes = false;
    popup.MessageText =
        TranslateText(QStringLiteral("Your system's timezone is ")) + standardName +
        TranslateText(QStringLiteral(" but your user account is ")) + userZone +
        TranslateText(QStringLiteral(". Clicking Yes will set your account to match your system. ")) +
        TranslateText(QStringLiteral("If you click No you can change the setting later in User Manager."));
    // Every answer but Yes leaves the account as it is, and no request is sent.
    if (popup.ShowModal() != ModalResult::Yes)
        return;

    const auto &authenticate = required(session.AuthenticateService, "authenticate");
    const qvws::ArrayOfQVTimeZoneInfo zones = authenticate->GetQVTimeZoneInfo(session.SessionToken(), 0);
    // 0 stands for "not found" and leads to the problem message below. The name must match
    // exactly, and the first match wins.
    qint32 zoneID = 0;
    for (const auto &zone : zones) {
        if (zone && zone->Name == standardName) {
            zoneID = zone->TimeZoneID;
            break;
        }
    }

    if (zoneID != 0) {
        // The call takes the user's other fields as well, so they are passed back as last read,
        // with zoneID as the new value.
        required(session.UserManagerService, "user manager")
            ->UpdateUser(session.SessionToken(), user->ID, user->FirstName, user->LastName, user->Title,
                         user->Email, user->Phone, user->Zip, 0, user->StartupModuleID, user->ShowPeers,
                         user->MemberOf, user->UserCulture, zoneID, user->TranslationID, user->ZQLogin);
        // Reads the record again, so that the session holds the new zone and the next check does
        // not ask again because of the old one. It also replaces the pointer that user refers to.
        WsGetCurrentUserInfo();
        return;
    }

    const QString crlf = QStringLiteral("\r\n");
    // The same window object is shown a second time, so the settings of the question have to be
    // changed to those of a plain notice.
    popup.ckDoNotShowAgain()->hide();
    popup.YesNo = false;
    popup.MessageKey = QStringLiteral("TimezoneProblem");
    popup.MessageText =
        TranslateText(
            QStringLiteral("I had a problem finding your timezone in the list of acceptable timezones.")) +
        crlf +
        TranslateText(QStringLiteral(
            "Please contact support with a screenshot of this message so we may resolve the problem.")) +
        crlf + TranslateText(QStringLiteral("Your system's timezone is: ")) + standardName + crlf +
        TranslateText(QStringLiteral("You will continue to use ")) + userZone +
        TranslateText(QStringLiteral(" until such time as the problem has been resolved."));
    popup.ShowModal();
}

// An empty Token stands for the session's own. Whichever token is used, its permissions replace
// the session's EffectivePermissions, so asking for another token changes what later readers of
// that list see.
bool HasDrillDownPermission(const QString &Token)
{
    QVSession &session = Session();
    const auto &service = required(session.UserManagerService, "user manager");
    const QString token = Token.isEmpty() ? session.SessionToken() : Token;
    session.EffectivePermissions =
        service->GetEffectiveResourcePermissions(token, qvws::QVResourceType::QVRT_MODULE);
    for (const auto &resource : std::as_const(session.EffectivePermissions)) {
        if (!resource || resource->ResourceID != 10)
            continue;
        // One matching entry with either allowing flag is enough. An entry with another flag is
        // passed over and the search goes on, also into further entries for resource 10.
        for (const auto &permission : resource->Permissions) {
            if (permission && permission->PermissionTypeID == 23 &&
                (permission->Flag == qvws::QVPermissionFlag::QVPF_ALLOW ||
                 permission->Flag == qvws::QVPermissionFlag::QVPF_ALLOWALL))
                return true;
        }
    }
    return false;
}

// Joined without adding a slash, so ContentURL has to end with one. LoadClientInfo supplies both
// parts.
QString ClientLogoURL()
{
    const TClient &client = Session().CurrentClient;
    return client.ContentURL + QStringLiteral("images/") + client.Icon;
}

// The result tells whether the download came through, not whether the data could be decoded: check
// image.isNull() for that. After a failed download image is null, not the earlier logo.
bool FetchClientLogo(QImage &image)
{
    image = QImage();
    std::unique_ptr<QBuffer> stream;
    if (!HttpGet(ClientLogoURL(), stream) || !stream)
        return false;
    // Two characters are enough to tell the listed endings apart: "logo.gif" gives "if" and
    // "logo.jpg" gives "pg". Whatever is not listed keeps BMP.
    const QString ending = Session().CurrentClient.Icon.trimmed().right(2);
    const char *format = "BMP";
    if (ending == QLatin1String("if"))
        format = "GIF";
    else if (ending == QLatin1String("pg"))
        format = "JPEG";
    else if (ending == QLatin1String("ng"))
        format = "PNG";
    image.loadFromData(stream->data(), format);
    return true;
}

void InstallSessionServices()
{
    setUserDataStore(std::make_shared<SessionUserDataStore>());
    // Passes on the table the session holds at this moment; LoadTranslatedPhrases installs later
    // ones itself.
    setPhraseTable(Session().PhraseTable);
}

void TeardownSession()
{
    // The foundation lets go of the store and the table first, because the store works through
    // Session() and should not be reached while that is being reset.
    setUserDataStore(nullptr);
    setPhraseTable(nullptr);
    Session().reset();
}
