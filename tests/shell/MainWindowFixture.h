#pragma once

#include "shell/AppEnd.h"
#include "shell/HostLink.h"
#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"
#include "shell/ShellWindows.h"
#include "shell/frmMain.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/QVWebServicesMessages.h"
#include "server/SessionHooks.h"
#include "support/TestSoapServer.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ApplicationTitle.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/SkinFolder.h"
#include "foundation/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Consoles find each other through sockets in the user's runtime folder: each test program gets a
// folder of its own, so that tests running beside it are not taken for other consoles.
inline void isolateRuntimeFolder()
{
    static QTemporaryDir folder;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    qputenv("no_proxy", "127.0.0.1,localhost");
}

// The console's own skin pictures, beside the sources.
inline QString sourceSkinFolder()
{
    return QDir(QString::fromLocal8Bit(qgetenv("QV_TEST_DATA")))
        .absoluteFilePath(QStringLiteral("../../../QV4Client/skin"));
}

inline QString skinVersionOfSources()
{
    QFile file(sourceSkinFolder() + QStringLiteral("/skinversion.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// The title the window system is handed: Qt appends the application display name to a title that
// does not already end with it.
inline QString shownTitle(const QWidget *window)
{
    const QString title = window->windowTitle();
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() || title.endsWith(name) ? title : title + QStringLiteral(" \u2014 ") + name;
}

// A console about to start against the test server: the program folder (with a copy of the skin) in a
// temporary folder, every shell hook empty, and the end of the process, the start of another console
// and the opening of addresses recorded instead of done.
struct MainWindowFixture
{
    struct Start
    {
        QString program;
        QStringList arguments;
        QString folder;
    };

    qv::test::TestSoapServer server;
    QTemporaryDir programDir;
    QTemporaryDir dataDir;
    QList<int> endCodes;
    QList<Start> starts;
    QList<QUrl> opened;

    explicit MainWindowFixture(bool withSkin = true)
    {
        reset();
        SetFolderRoots({dataDir.path(), {}, programDir.path()});
        setEndProcessHandler([this](int code) { endCodes.append(code); });
        setConsoleStarter(
            [this](const QString &program, const QStringList &arguments, const QString &folder) {
                starts.append({program, arguments, folder});
                return true;
            });
        setAddressOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        if (withSkin)
            copySkin();
    }

    ~MainWindowFixture()
    {
        reset();
        SetFolderRoots({});
    }

    MainWindowFixture(const MainWindowFixture &) = delete;
    MainWindowFixture &operator=(const MainWindowFixture &) = delete;

    static void reset()
    {
        QCoreApplication::processEvents();
        frmProgress.reset();
        TeardownSession();
        resetSessionHooks();
        resetShellWindowHooks();
        ModuleRegistry::reset();
        ModalSeam::reset();
        setEndProcessHandler({});
        setConsoleStarter({});
        setAddressOpener({});
        resetEndProcessRequest();
        HostLink::setWindowProbe({});
        setAppExceptionHandler({});
        setSkinFolder({});
        WebModuleDirty = false;
        WebModuleLoaded = false;
        DirtyDocuments.clear();
        QGuiApplication::setApplicationDisplayName(QString());
        setApplicationTitle(QString());
    }

    QString programFolder() const { return programDir.path() + QLatin1Char('/'); }
    QString skinFolder() const { return programFolder() + QStringLiteral("skin/"); }
    QString basePath() const { return server.url() + QLatin1Char('/'); }

    void copySkin()
    {
        QDir().mkpath(skinFolder());
        const QDir source(sourceSkinFolder());
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), skinFolder() + name);
    }

    static std::shared_ptr<QVWebServices::QVSkinInfo> skin()
    {
        auto info = std::make_shared<QVWebServices::QVSkinInfo>();
        info->ProductName = QStringLiteral("Mailhouse Test");
        info->SkinDir = QStringLiteral("skins/test");
        info->Version = skinVersionOfSources();
        info->TranslationID = 7;
        info->ShowCopyright = true;
        info->SupportURL = QStringLiteral("https://support.example/tutorial");
        info->InstallDirectory = QStringLiteral("mailhouse-test");
        info->BgColor = QStringLiteral("#F0F2F4");
        info->FontColor = QStringLiteral("#000000");
        info->UIColor1 = QStringLiteral("#DDDDDD");
        info->TopBarColor = QStringLiteral("#123456");
        return info;
    }

    // The two calls the start-up makes before anyone logs in.
    void serveStartup()
    {
        using namespace QVWebServices;
        server.on(QStringLiteral("GetSkinInfoEx"))
            .respondWith(QVAuthenticateSoap::GetSkinInfoExResponse{skin()});
        server.on(QStringLiteral("GetTranslatedPhrases"))
            .respondWith(QVUserManagerSoap::GetTranslatedPhrasesResponse{});
    }

    // A command line reader that knows only "wspath:", enough to point the console at the server.
    void readBasePathFromCommandLine()
    {
        shellWindowHooks().parseCommandLine = [](const QStringList &arguments) {
            TCommandLineOptions options;
            options.CommandLineArgs = arguments;
            for (const QString &argument : arguments) {
                if (argument.startsWith(QLatin1String("wspath:")))
                    options.CmdServicePath = argument.mid(7);
                if (argument.startsWith(QLatin1String("kvpass:")))
                    options.CmdPassword = argument.mid(7);
                if (argument.startsWith(QLatin1String("kvtoken:")))
                    options.CmdToken = argument.mid(8);
            }
            return options;
        };
    }

    // A session as after a login, for tests that start behind the login window.
    void logIn(TfrmMain &window)
    {
        QVSession &session = Session();
        window.ProgramFolder = programFolder();
        setSkinFolder(skinFolder());
        session.WebServiceBasePath = basePath();
        session.SkinInfo = skin();
        session.AuthenticateService = QVWebServices::GetQVAuthenticateSoap(session.WebServiceBasePath);
        session.UserManagerService = QVWebServices::GetQVUserManagerSoap(session.WebServiceBasePath);
        session.CurrentUser.Login = QStringLiteral("alice");
        session.CurrentUser.Token = QStringLiteral("tok-1");
        session.LoggedIn = true;
    }

    // Module categories as LoadModuleCategories leaves them: the server's, then "System".
    static void setModules(const QList<QPair<int, QList<int>>> &categories)
    {
        QVSession &session = Session();
        session.ModuleCategories.clear();
        for (const auto &[id, modules] : categories) {
            TModCat category;
            category.Category = std::make_shared<QVWebServices::QVCategory>();
            category.Category->ID = id;
            category.Category->Name =
                id == -1 ? QStringLiteral("System") : QStringLiteral("Category %1").arg(id);
            for (int module : modules)
                category.Modules.append(TMod{module, QStringLiteral("Module %1").arg(module), {}, {}});
            session.ModuleCategories.append(category);
        }
    }
};
