/*
 * Takes the skin's description from the server into the session and brings the local skin folder
 * to the same version. ConnectAndLoadSkin has to run first: CheckUIFiles reads the version, and
 * DownloadSkinFile the server folder, from the SkinInfo it leaves in the session. CheckUIFiles
 * then compares versions, downloads the files listed in the session's SkinFileNames, records the
 * new version and loads the button images. A lost connection ends the program, while a local file
 * that cannot be read or written throws.
 */
#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/SafePath.h"
#include "server/SessionHooks.h"
#include "server/WebHelpers.h"
#include "server/soap/SoapErrors.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/Pacifier.h"
#include "foundation/SkinFolder.h"
#include "foundation/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <cstdlib>
#include <stdexcept>

namespace {

// Delphi's Trim: blanks and control characters at both ends.
QString trimControls(const QString &text)
{
    // QString::trimmed is no substitute: it keeps controls such as NUL and removes a no-break
    // space. A text of blanks alone makes the two ends meet and gives an empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// With a hook installed, control comes back once the hook returns; without one, std::exit ends the
// process and skips the destructors of local objects. A caller therefore still has to return by
// itself afterwards.
void endProgram(int exitCode)
{
    if (const auto &hook = sessionHooks().endProgram)
        hook(exitCode);
    else
        std::exit(exitCode);
}

QWidget *mainWindow()
{
    const auto &hook = sessionHooks().mainWindow;
    return hook ? hook() : nullptr;
}

// The connection test failed: the user is told, and the program ends.
void reportNoConnection()
{
    MessageDlg(QStringLiteral("Could not establish a connection to the Korvanta Mailhouse server.\r\n"
                              "Please contact your network administrator."),
               MsgDlgType::Error, MsgDlgBtn::OK);
    endProgram(0);
}

// Turns a null image into an exception with the file name and the reader's reason, so callers get
// a usable image or none at all.
QImage loadButtonFace(const QString &fileName)
{
    QImageReader reader(ProgramSkinFolder() + fileName, "gif");
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(fileName, reader.errorString()).toStdString());
    return image;
}

} // namespace

QString ProgramSkinFolder()
{
    return CurrentFolderRoots().programFolder + QStringLiteral("/skin/");
}

QString SkinVersionFileName()
{
    return ProgramSkinFolder() + QStringLiteral("skinversion.txt");
}

// Exchanges the first and third byte of a "#RRGGBB" text: "#112233" becomes "#332211", and a
// second call restores it. Positions past the end add nothing, so an empty text stays empty, and
// characters after the seventh are dropped.
QString SwapColourBytes(const QString &colour)
{
    // Works on the 8-bit form by position, as the windows read the text back with HexToInt.
    const QByteArray c = colour.toLatin1();
    auto at = [&](qsizetype i) { return i < c.size() ? QByteArray(1, c.at(i)) : QByteArray(); };
    const QByteArray swapped = at(0) + at(5) + at(6) + at(3) + at(4) + at(1) + at(2);
    return QString::fromLatin1(swapped);
}

void ConnectAndLoadSkin()
{
    QVSession &session = Session();
    if (!session.AuthenticateService)
        throw std::logic_error("ConnectAndLoadSkin: the authenticate service is not made");

    std::shared_ptr<qvws::QVSkinInfo> info;
    try {
        info = session.AuthenticateService->GetSkinInfoEx();
    } catch (const qv::soap::ENetworkError &) {
        reportNoConnection();
        // reportNoConnection returns when the endProgram hook does, and going on would end in the
        // exception for a null info below.
        return;
    } catch (const qv::soap::EHttpStatusError &) {
        // The runtime's HTTP exception covers a refused status as well as a lost connection.
        reportNoConnection();
        return;
    }
    if (!info)
        throw std::runtime_error("Error calling GetSkinInfo");

    // The colours are swapped in place before the object reaches the session, so readers of
    // SkinInfo find them converted. Swapping them again would undo the conversion.
    info->BgColor = SwapColourBytes(info->BgColor);
    info->TopBarColor = SwapColourBytes(info->TopBarColor);
    info->UIColor1 = SwapColourBytes(info->UIColor1);
    info->UIColor2 = SwapColourBytes(info->UIColor2);
    info->FontColor = SwapColourBytes(info->FontColor);
    info->BtnFontColor = SwapColourBytes(info->BtnFontColor);
    session.SkinInfo = info;
    setShortcutNames(info->ProductName, info->InstallDirectory);
}

void CheckUIFiles()
{
    QVSession &session = Session();
    const QString status = TranslatePhrase("General", "frmstring10", QStringLiteral("Checking UI Files"));
    SetStatus(2, status);

    // Without a SkinInfo the server version is empty, which equals a missing version file: then
    // just the absent files are downloaded and no version is written.
    const QString serverVersion = session.SkinInfo ? session.SkinInfo->Version : QString();
    QString localVersion;
    {
        QFile file(SkinVersionFileName());
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(QStringLiteral("Cannot read %1: %2")
                                             .arg(file.fileName(), file.errorString())
                                             .toStdString());
            localVersion = trimControls(QString::fromUtf8(file.readAll()));
        }
    }

    const QString folder = ProgramSkinFolder();
    // mkdir creates a single level, so the program folder itself has to exist.
    if (!QFileInfo::exists(folder) && !QDir().mkdir(folder))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(folder).toStdString());
    setSkinFolder(folder);

    // The version file holds the version as it stands, so it reads back trimmed.
    const bool sameVersion = localVersion == trimControls(serverVersion);
    {
        TPacifier pacifier(mainWindow(), false, QStringLiteral("Downloading Graphics..."), true);
        pacifier.SetMax(int(session.SkinFileNames.size()));
        int handled = 0;
        for (const QString &name : std::as_const(session.SkinFileNames)) {
            // With equal versions only absent files are fetched, otherwise each listed file is. A
            // false result does not stop the loop; a file left absent is tried again by a later
            // run, even when the versions match.
            DownloadSkinFile(name, sameVersion);
            pacifier.SetPosition(++handled);
        }
    }

    // Written after the loop, so a run broken off during the downloads keeps the old version and
    // the next one fetches the whole list again.
    if (!sameVersion) {
        QSaveFile file(SkinVersionFileName());
        if (!file.open(QIODevice::WriteOnly) || file.write(serverVersion.toUtf8() + "\r\n") < 0 ||
            !file.commit())
            throw std::runtime_error(
                QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()).toStdString());
    }

    // Read after the downloads, as the files may have arrived just now. One unreadable image
    // throws and leaves the later ones unloaded.
    session.ButtonImage = loadButtonFace(QStringLiteral("button.gif"));
    session.ButtonOverImage = loadButtonFace(QStringLiteral("buttonover.gif"));
    session.ButtonDisabledImage = loadButtonFace(QStringLiteral("buttondisabled.gif"));
    session.ButtonDownImage = loadButtonFace(QStringLiteral("buttondown.gif"));

    SetStatus(2, status);
}

bool DownloadSkinFile(const QString &FileName, bool OnlyIfMissing)
{
    // The local name is what SafePathComponent returns, while the address below uses the name as
    // given. A name with no usable local form is refused before anything is fetched.
    const QString local = SafePathComponent(FileName);
    if (FileName.isEmpty() || local.isEmpty())
        return false;
    const QString target = ProgramSkinFolder() + local;
    if (OnlyIfMissing && QFileInfo::exists(target))
        return true;
    const QVSession &session = Session();
    const QString skinDir = session.SkinInfo ? session.SkinInfo->SkinDir : QString();
    // The base path and SkinDir are joined as they stand; the only slash added is the one before
    // the file name.
    return DownloadFile(session.WebServiceBasePath + skinDir + QLatin1Char('/') + FileName, target);
}

bool DownloadFile(const QString &URL, const QString &FileName)
{
    // Always fetched from the server, never from a cache; only a complete answer counts.
    return DownloadFileInet(URL, FileName);
}
