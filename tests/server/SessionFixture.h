#pragma once

#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/SessionHooks.h"
#include "support/TestSoapServer.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

// The status bar as the session's steps write it.
class RecordingStatusPanels : public StatusPanels
{
public:
    void setPanelText(int panel, const QString &text) override
    {
        texts.append({panel, text});
        last[panel] = text;
    }
    bool saw(int panel, const QString &part) const
    {
        for (const auto &entry : texts) {
            if (entry.first == panel && entry.second.contains(part))
                return true;
        }
        return false;
    }

    QList<QPair<int, QString>> texts;
    QHash<int, QString> last;
};

// A fresh session talking to a test server, with the program folder in a temporary folder, the status
// bar recorded and the end of the program observed instead of taken.
struct SessionFixture
{
    qv::test::TestSoapServer server;
    RecordingStatusPanels panels;
    QTemporaryDir programDir;
    QList<int> endCodes;

    SessionFixture()
    {
        TeardownSession();
        resetSessionHooks();
        ModalSeam::reset();
        QVSession &session = Session();
        session.WebServiceBasePath = server.url() + QLatin1Char('/');
        session.AuthenticateService = QVWebServices::GetQVAuthenticateSoap(session.WebServiceBasePath);
        session.UserManagerService = QVWebServices::GetQVUserManagerSoap(session.WebServiceBasePath);
        SetFolderRoots({{}, {}, programDir.path()});
        setStatusPanels(&panels);
        sessionHooks().endProgram = [this](int code) { endCodes.append(code); };
    }

    ~SessionFixture()
    {
        setStatusPanels(nullptr);
        resetSessionHooks();
        TeardownSession();
        ModalSeam::reset();
        SetFolderRoots({});
    }

    SessionFixture(const SessionFixture &) = delete;
    SessionFixture &operator=(const SessionFixture &) = delete;

    // Requests of one kind ("GET") whose path starts with the prefix.
    int countRequests(const QByteArray &method, const QByteArray &pathPrefix = {}) const
    {
        int count = 0;
        for (const auto &request : server.requests()) {
            if (request.method == method && request.path.startsWith(pathPrefix))
                ++count;
        }
        return count;
    }

    void logIn(const QString &token = QStringLiteral("tok-1"))
    {
        Session().CurrentUser.Token = token;
        Session().CurrentUser.Login = QStringLiteral("alice");
        Session().LoggedIn = true;
    }
};
