#pragma once

#include "server/QVWebServices.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

// The client manager's value list as plain data: one value text per row, in the order of the rows
// below, and the reading of those texts back into the records the server takes.
namespace ClientRows {
enum Row
{
    Name = 0,
    DatabaseServer,
    DatabaseName,
    ContentServer,
    ContentDirectory,
    ContentUrl,
    WebappUrl,
    DefaultDeliveryContext,
    InboundDomain,
    ContentDomain,
    UploadImageDefault,
    JxReportGroup,
    DefaultLanguage,
    OmnitureEnabled,
    OmnitureIntegrationNum,
    OmnitureCompanyName,
    OmnitureReportSuite,
    OmnitureRemarketingSegPath,
    OmnitureRemarketingSeg,
    OmnitureEmailAddr,
    DefaultTemplateCodepage,
    AssetryUrl,
    AssetryThumbprint,
    GalleryPreview,
    PolicyUppercase,
    PolicyLowercase,
    PolicyDigit,
    PolicySpecialChar,
    PolicyPreviousAllowed,
    PolicyHistoryMax,
    PolicyAge,
    PolicyMinimumLength,
    PolicyMaximumLength,
    StaticToken,
    NotifyEmail, // present only while a client is shown
    Count
};
} // namespace ClientRows

// The keys of rows 0 to 33 as the list is created, and the key of the client-only last row.
const QStringList &clientSettingKeys();
QString notifyEmailKey();
// The key of the web-application row while a set or a client is shown.
QString webAppKey(bool client);

// What the rows' names are looked up in.
struct ClientLookups
{
    QVWebServices::ArrayOfQVDatabaseServer databaseServers;
    QVWebServices::ArrayOfQVContentServer contentServers;
    QVWebServices::ArrayOfQVEncodingInfo encodings;
    QStringList cultureNames;
    QStringList cultureDisplayNames;
};

using KplRows = QList<QPair<QString, QString>>; // name, value of each data row of the KPL list

// The value of row n; empty past the end, so a list without the notify row reads it as empty.
QString rowValue(const QStringList &rows, int row);
// Whole number or 0, as the server gets rows 11 and 29 to 32.
qint32 wholeNumberOrZero(const QString &text);

std::shared_ptr<QVWebServices::QVClientSettings>
buildClientSettings(const QStringList &rows, const KplRows &kpl, const ClientLookups &lookups);
std::shared_ptr<QVWebServices::QVPasswordPolicy> buildPasswordPolicy(const QStringList &rows);
std::shared_ptr<QVWebServices::QVClientSetPasswordPolicy>
buildClientSetPasswordPolicy(const QStringList &rows);
std::shared_ptr<QVWebServices::QVClient> buildClient(const QStringList &rows, const KplRows &kpl,
                                                     const ClientLookups &lookups);
// The name of the server with the ID; null when none has it.
const QString *databaseServerName(const ClientLookups &lookups, qint32 id);
const QString *contentServerName(const ClientLookups &lookups, qint32 id);
// The ID of the set's first delivery context named exactly so; 0 when none.
qint32 deliveryContextIdByName(const QVWebServices::QVClientSet &set, const QString &name);

// The checks before anything is sent, in order; the untranslated message of the first that fails,
// empty when all pass. Those of a client follow the common ones.
QString checkCommonRows(const QStringList &rows);
QString checkClientRows(const QStringList &rows, const QList<qint32> &deliveryContexts, qint32 defaultDc,
                        const QString &logoFileName);

// The names a new client gets from the name typed: the database name, the directory and the content
// address under the content domain.
struct DerivedClientNames
{
    QString databaseName;
    QString directory;
    QString contentUrl;
};
DerivedClientNames deriveClientNames(const QString &name, const QString &contentDomain);

// Writing records into the rows. Lookups that find nothing leave the row as it was.
void showSettings(QStringList &rows, const QVWebServices::QVClientSettings &settings,
                  const ClientLookups &lookups);
template <class Policy> void showPolicy(QStringList &rows, const Policy &policy);
// The policy rows and the static-token row of a new set or client.
void showDefaultPolicy(QStringList &rows);

QString boolText(bool value);

// A logo picture from its bytes, its format told by the content (a file's name may lie); null when
// the bytes are no picture Qt reads.
QImage decodeLogo(const QByteArray &bytes);
