#pragma once

#include "foundation/Sha1.h" // HashText, the password and phrase hash
#include "foundation/Translate.h"
#include "server/QVWebServices.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The console's one session with the server, held in memory for the whole run: the base path, one
// proxy per service, the logged-in user, the client, the skin, the caches the call wrappers fill and
// the parameters the windows share. Every window reaches the same instance through Session().

namespace qvws = QVWebServices;

struct TLoginUser
{
    QString Login;                          // the user name typed at login
    QString Token;                          // the session token; empty before login
    std::shared_ptr<qvws::QVUser> UserInfo; // the user's record, or null
};

struct TClient
{
    qint32 ID = 0;
    QString Name;
    QString ContentURL;
    QString Icon;
};

struct TMod
{
    qint32 ID = 0;
    QString Name;
    QString URL;
    QString SecureURL;
};

struct TModCat
{
    std::shared_ptr<qvws::QVCategory> Category;
    QList<TMod> Modules;
};

struct TSelList
{
    qint32 ID = 0;
    QString Name;
};

// One action picked for quick totals; the reports own the meaning of the fields.
struct TSelectedAction
{
    qint32 ActionID = 0;
    bool Unique = false;
    std::shared_ptr<qvws::QVEvent> Action;
};

// The phrase table of the user's language: translations keyed by HashText of the English text.
// The hashes are Base64, so keys are compared exactly as the server sent them.
class TPhraseTable : public ::PhraseTable
{
public:
    std::optional<QString> phrase(const QString &phraseHash) const override;

    void add(const QString &phraseHash, const QString &translation);
    void clear();
    qsizetype count() const;
    bool contains(const QString &phraseHash) const;

private:
    QHash<QString, QString> m_phrases;
};

class QVSession
{
public:
    QVSession();

    // Back to the state of a fresh process (fixed tables kept); tests call it between cases.
    void reset();

    // The session token (the Token field of CurrentUser).
    const QString &SessionToken() const { return CurrentUser.Token; }

    // ---- Configuration, connection and fixed tables ----
    QString WebServiceBasePath;
    QString RequiredFilesPath;
    QString PasswordSpecialChars;
    QStringList SkinFileNames;       // 80 entries
    QStringList CultureNames;        // 166 entries
    QStringList CultureDisplayNames; // 166 entries, same order as CultureNames
    QString WebModuleURL;
    QString WebModuleParams;
    bool ClientUpdateRequired = false;
    QString ClientUpdateURL;
    QImage ButtonImage;
    QImage ButtonOverImage;
    QImage ButtonDisabledImage;
    QImage ButtonDownImage;

    // ---- Service proxies (null until made) ----
    std::shared_ptr<qvws::QVAuthenticateSoap> AuthenticateService;
    std::shared_ptr<qvws::QVUserManagerSoap> UserManagerService;
    std::shared_ptr<qvws::QVSendMessageSoap> SendMessageService;
    std::shared_ptr<qvws::QVCreativeBuilderSoap> CreativeBuilderService;
    std::shared_ptr<qvws::QVListManagerSoap> ListManagerService;
    std::shared_ptr<qvws::QVListImportSoap> ListImportService;
    std::shared_ptr<qvws::QVFTPDropFolderSoap> FTPDropFolderService;
    std::shared_ptr<qvws::QVReportingSoap> ReportingService;
    std::shared_ptr<qvws::QVClientManagerSoap> ClientManagerService;
    std::shared_ptr<qvws::QVClientManager2Soap> ClientManager2Service;

    // ---- Session identity and server-supplied settings ----
    TLoginUser CurrentUser;
    bool LoggedIn = false;
    TClient CurrentClient;
    std::shared_ptr<qvws::QVSkinInfo> SkinInfo;
    std::shared_ptr<qvws::QVClientSettings> ClientSettings;
    std::shared_ptr<qvws::QVPasswordPolicy> PasswordPolicy;
    QList<TModCat> ModuleCategories;
    qint32 CurrentModuleType = 0;
    std::shared_ptr<TPhraseTable> PhraseTable;
    qvws::ArrayOfQVResourcePermission EffectivePermissions;
    qvws::ArrayOfQVEncodingInfo AvailableEncodings;

    // ---- Caches of server data ----
    qvws::ArrayOfQVCreativeCategory CreativeCategories;
    qvws::ArrayOfQVCreative CategoryCreatives;
    qvws::ArrayOfQVSAMVariable CreativeVariables;
    qvws::ArrayOfQVCategory ListCategories;
    qvws::ArrayOfQVCompatibleField CompatibleFields;
    qvws::ArrayOfQVSAMAttachment AvailableAttachments;
    qvws::ArrayOfQVSAMTemplate HTMLTemplates;
    qvws::ArrayOfQVSAMTemplate TextTemplates;
    qvws::ArrayOfHealthCount PreviewTotals;
    std::shared_ptr<qvws::SAReport> SpamCheckReport;
    qvws::ArrayOfQVSAMList SuppressionLists;
    qvws::ArrayOfQVCompatibleField AllCompatibleFields;
    qvws::ArrayOfQVTemplate CreativeTemplates;
    qvws::ArrayOfQVEvent CreativeEvents;
    qvws::ArrayOfQVVariable BuilderVariables;
    qvws::ArrayOfQVLookupTable LookupTables;
    qvws::ArrayOfQVLookupColumn LookupColumns;
    qvws::ArrayOfQVFileInfo CreativeFiles;
    qvws::ArrayOfQVVariable SharedVariables;
    qvws::ArrayOfQVEvent SharedEvents;
    qint32 NewTemplateID = 0;
    qint32 NewEventID = 0;
    qvws::ArrayOfQVListCategory ListCategoriesEx;
    qvws::ArrayOfQVList CategoryLists;
    qvws::ArrayOfQVRecipientRecord ListRecords;
    std::shared_ptr<qvws::QVCursor> ListRecordsCursor;
    std::shared_ptr<qvws::QVCursor> PreviousListCursor;
    qvws::QVPreviewDirection ListRecordsDirection{};
    qvws::ArrayOfQVListField ListFields;
    qint32 ListPrimaryKey = 0;
    qvws::ArrayOfQVURL EventURLs;
    qvws::ArrayOfQVRCreativeCategory ReportCreativeCategories;
    qvws::ArrayOfQVEvent ReportCreativeEvents;
    qvws::ArrayOfQVSummaryColumn SummaryColumns;
    qvws::ArrayOfQVSummaryReport SummaryReports;
    std::shared_ptr<qvws::QVReportGroup> SummaryReportResult;
    qvws::ArrayOfQVRUser VisibleUsers;
    qvws::ArrayOfQVRVariable ReportCreativeVariables;
    qint32 DetailRecordCount = 0;
    qvws::ArrayOfQVDetailRecord DetailRecords;
    std::shared_ptr<qvws::QVRMessageDetails> MessageDetails;

    // ---- Parameter globals shared by windows and wrappers ----
    qint32 SelectedCreativeCategoryIndex = -1;
    std::shared_ptr<qvws::QVCreative> CurrentCreative; // an entry of CategoryCreatives
    qint32 CurrentCreativeID = 0;
    QList<TSelList> SelectedLists;
    QList<TSelList> SelectedTemplateLists;
    qint32 WebSelectedListID = 0;
    qvws::ArrayOfInt RecipientListIDs;
    qvws::ArrayOfInt SuppressionListIDs;
    qvws::ArrayOfInt SuppressEventIDs;
    qvws::ArrayOfInt AttachmentIDs;
    std::shared_ptr<qvws::QVTemplateValue> TemplateValue;
    qvws::ArrayOfQVVariableMap VariableMappings;
    bool ProofDeployment = false;
    qint32 DeploymentID = 0;
    qint32 PreviewTotal = 0;
    QString PreviewMessageID;
    qvws::ArrayOfInt SuppressionSelectorIDs;
    bool PreviewCountRequested = false;
    qvws::ArrayOfQVSAMList SendWizardLists;
    bool SendMsg2Shown = false;
    qint32 SelectedHTMLTemplate = -1;
    qint32 SelectedTextTemplate = -1;
    qvws::ArrayOfQVCategory ListTreeCategories;
    qvws::ArrayOfQVList PickerLists;
    qvws::ArrayOfQVListField PickerListFields;
    qint32 SelectedListCategoryID = 0;
    qint32 SelectedListID = -1;
    qvws::ArrayOfQVRCreative ReportCreatives;
    qvws::ArrayOfInt ReportCreativeIDs;
    qvws::ArrayOfInt CreativeIDBatch;
    qvws::ArrayOfQVEvent CreativeEventBatch;
    qvws::ArrayOfInt DetailEventIDs;
    QList<TSelectedAction> QTSelectedActions;
    qvws::ArrayOfInt QTSelectedColumnIDs;
    qvws::ArrayOfInt SelectedReportUserIDs;
    qvws::ArrayOfQVRGroup ReportGroups;
    qvws::ArrayOfQVRColumn ReportColumns;
    std::shared_ptr<qvws::QVSummaryReportCriteria> SummaryCriteria;
    std::shared_ptr<qvws::QVSummaryReportCriteria> DetailCriteria;
    qint32 DetailPageSize = 0;
};

// The process's session.
QVSession &Session();

// The fixed tables, as they stand from the start of the process.
const QStringList &skinFileNameTable();
const QStringList &cultureNameTable();
const QStringList &cultureDisplayNameTable();

// ---- Proxy creators: each replaces its session proxy with a new one for WebServiceBasePath ----
void CreateCreativeBuilderService();
void CreateListManagerService();
void CreateListImportService();
void CreateFTPDropFolderService();
void CreateSendMessageService();
void CreateReportingService();
void CreateClientManagerService();
void CreateClientManager2Service();

// ---- Connection, skin information and skin files ----

// Fetches the skin information into SkinInfo, with its colours turned to #BBGGRR. When the server
// cannot be reached it says so and ends the program.
void ConnectAndLoadSkin();
// #RRGGBB to #BBGGRR, by character position; shorter texts keep the positions that exist.
QString SwapColourBytes(const QString &colour);
// Brings the skin folder beside the program up to the server's skin version and loads the button
// faces.
void CheckUIFiles();
// One skin file from WebServiceBasePath + SkinDir + "/" + FileName into the skin folder.
bool DownloadSkinFile(const QString &FileName, bool OnlyIfMissing);
// A fresh copy of the URL into FileName; false when it was not received whole.
bool DownloadFile(const QString &URL, const QString &FileName);
// The skin folder beside the program (ends with "/") and its version file.
QString ProgramSkinFolder();
QString SkinVersionFileName();

// ---- Authentication, password policy and logout ----

// Logs in; success shows in LoggedIn. The server's login faults are handled here (new password,
// another session active); transport failures reach the caller.
void AuthenticateUser(const QString &Login, const QString &Password, bool BumpExisting,
                      const QString &NewPassword = {});
void ChangePasswordAndLogin(const QString &Login, const QString &OldPassword);
// The policy violations of the new password, one line each ending in CR LF; empty when none.
void ValidateNewPassword(const QString &Login, const QString &Password, const qvws::QVPasswordPolicy &Policy,
                         QString &Messages);
QString ValidateNewPassword(const QString &Login, const QString &Password,
                            const qvws::QVPasswordPolicy &Policy);
// Ends the session on the server; every failure is ignored.
void LogoutSession();

// The login fault codes that AuthenticateUser acts on.
inline constexpr int FaultInvalidPassword = 16;
inline constexpr int FaultTokenInvalid = 17;
inline constexpr int FaultLoginChangePassword = 20;
inline constexpr int FaultLoginBumpExisting = 21;

// ---- Module categories, client information, phrase table, time zone, permissions ----

// Rebuilds ModuleCategories, the synthetic "System" category included; true when the server granted
// at least one module.
bool LoadModuleCategories();
void GetWebModuleURL(qint32 ModuleID, QString &URL);
QString GetWebModuleURL(qint32 ModuleID);
void LoadClientInfo();
void WsGetClientSettings();
void WsGetCurrentUserInfo();
// Refills PhraseTable from the server (no token needed) and installs it for TranslateText.
void LoadTranslatedPhrases(qint32 TranslationID);
void CheckTimeZone();
// Whether the user may drill down from quick totals; an empty token means the session's.
bool HasDrillDownPermission(const QString &Token = {});
// The address of the client's logo: CurrentClient's ContentURL + "images/" + Icon.
QString ClientLogoURL();
// Fetches the client's logo. False with image null when the download failed; true with a null image
// when the bytes are not a picture (the caller reports a corrupt logo).
bool FetchClientLogo(QImage &image);

// ---- Start-up services ----

// Installs the session's services into the foundation: the user-data store (over the creative
// builder's user-data operations, with the session token) and the phrase table. The shell calls it
// once at start-up.
void InstallSessionServices();
// Resets the session and takes its services out of the foundation again; for tests.
void TeardownSession();
