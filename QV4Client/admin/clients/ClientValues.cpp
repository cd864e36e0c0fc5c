/*
 * Converts between a list of text rows and the server's client records, in both directions, and
 * checks the rows. ClientRows names the index of each row; the build functions read rows into new
 * records, and the show functions write a record's values back over existing rows. ClientLookups
 * supplies the lists that turn displayed names into the IDs, culture names and code pages the
 * records hold, and back again. Reading past the end of the rows gives an empty text and writing
 * past it does nothing, so a shorter list can pass through the same functions.
 */
#include "admin/clients/ClientValues.h"

#include "server/TextHelpers.h"

#include <QBuffer>
#include <QImageReader>

using namespace QVWebServices;
namespace R = ClientRows;

// The position of a caption matters, not just its text: the ten from the uppercase rule to the
// static token stand in the order in which showDefaultPolicy writes its values. The leading spaces
// of the "how many" caption are part of the key. The list is built on the first call and shared
// afterwards.
const QStringList &clientSettingKeys()
{
    static const QStringList keys = {
        QStringLiteral("Name"),
        QStringLiteral("Database Server"),
        QStringLiteral("Database Name"),
        QStringLiteral("Content Server"),
        QStringLiteral("Content Directory"),
        QStringLiteral("Content URL"),
        QStringLiteral("Webapp URL"),
        QStringLiteral("Default Delivery Context"),
        QStringLiteral("Inbound Domain"),
        QStringLiteral("Content Domain"),
        QStringLiteral("Upload Image Default"),
        QStringLiteral("JX Report Group ID"),
        QStringLiteral("Default Language"),
        QStringLiteral("Omniture Enabled"),
        QStringLiteral("Omniture IntegrationNum"),
        QStringLiteral("Omniture CompanyName"),
        QStringLiteral("Omniture ReportSuite"),
        QStringLiteral("Omniture RemarketingSegPath"),
        QStringLiteral("Omniture RemarketingSeg"),
        QStringLiteral("Omniture EmailAddr"),
        QStringLiteral("Default Template Codepage"),
        QStringLiteral("Assetry URL"),
        QStringLiteral("Assetry Certificate Thumbprint"),
        QStringLiteral("Gallery Preview Enabled"),
        QStringLiteral("PasswordPolicy Uppercase Required"),
        QStringLiteral("PasswordPolicy Lowercase Required"),
        QStringLiteral("PasswordPolicy Digit Required"),
        QStringLiteral("PasswordPolicy Special Char Required"),
        QStringLiteral("PasswordPolicy Can previous passwords be repeated?"),
        QStringLiteral("        If 'YES', how many cannot be repeated?"),
        QStringLiteral("PasswordPolicy Max Password Age"),
        QStringLiteral("PasswordPolicy Minimum Length"),
        QStringLiteral("PasswordPolicy Maximum Length"),
        QStringLiteral("Static Token Enabled"),
    };
    return keys;
}

QString notifyEmailKey()
{
    return QStringLiteral("Notify Email address");
}

QString webAppKey(bool client)
{
    return client ? QStringLiteral("WebApp Url*") : QStringLiteral("WebApp Url");
}

// A missing row and an empty one look the same to callers, which is what lets the build and check
// functions take a list of any length.
QString rowValue(const QStringList &rows, int row)
{
    return row >= 0 && row < rows.size() ? rows.at(row) : QString();
}

// Spaces around the number are ignored and a sign is accepted: " 12 " gives 12 and "-4" gives -4.
// Empty text, "3.5" and a number too large for 32 bits, such as 3000000000, give 0.
qint32 wholeNumberOrZero(const QString &text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

namespace {

// The exact counterpart of boolText. The comparison is case-sensitive, so "true", "1" or an empty
// row all count as false.
bool isTrue(const QStringList &rows, int row)
{
    return rowValue(rows, row) == QLatin1String("True");
}

// One body for both policy records, which share these field names but are separate types. A field
// added here has to exist in both.
template <class Policy> std::shared_ptr<Policy> buildPolicy(const QStringList &rows)
{
    auto policy = std::make_shared<Policy>();
    policy->IsUpperCaseRequired = isTrue(rows, R::PolicyUppercase);
    policy->IsLowerCaseRequired = isTrue(rows, R::PolicyLowercase);
    policy->IsDigitRequired = isTrue(rows, R::PolicyDigit);
    policy->IsSpecialCharRequired = isTrue(rows, R::PolicySpecialChar);
    policy->PasswordHistoryMax = wholeNumberOrZero(rowValue(rows, R::PolicyHistoryMax));
    policy->PasswordAge = wholeNumberOrZero(rowValue(rows, R::PolicyAge));
    policy->MinimumLength = wholeNumberOrZero(rowValue(rows, R::PolicyMinimumLength));
    policy->MaximumLength = wholeNumberOrZero(rowValue(rows, R::PolicyMaximumLength));
    // This row holds "Yes" or "No", as showPolicy writes it, so isTrue would read it as false
    // every time.
    policy->IsPreviousPasswordsAllowed = rowValue(rows, R::PolicyPreviousAllowed) == QLatin1String("Yes");
    return policy;
}

// The first server of that name wins, and 0 stands for no match.
template <class Servers> qint32 serverIdByName(const Servers &servers, const QString &name)
{
    for (const auto &server : servers) {
        if (server && server->Name == name)
            return server->ID;
    }
    return 0;
}

// Null tells an unknown ID apart from a server whose name is empty. The pointer leads into the
// lookup's own record, so it is valid only as long as that record lives.
template <class Servers> const QString *serverNameById(const Servers &servers, qint32 id)
{
    for (const auto &server : servers) {
        if (server && server->ID == id)
            return &server->Name;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<QVClientSettings> buildClientSettings(const QStringList &rows, const KplRows &kpl,
                                                      const ClientLookups &lookups)
{
    auto settings = std::make_shared<QVClientSettings>();
    settings->InboundDomain = rowValue(rows, R::InboundDomain);
    settings->ContentDomain = rowValue(rows, R::ContentDomain);
    settings->UploadImageDefault = isTrue(rows, R::UploadImageDefault);
    settings->JXID = wholeNumberOrZero(rowValue(rows, R::JxReportGroup));
    // The two culture lists run in parallel: a display name found at index 2 takes the culture
    // name at index 2. An unknown display name gives -1, and UserCulture keeps its default.
    const qsizetype culture = lookups.cultureDisplayNames.indexOf(rowValue(rows, R::DefaultLanguage));
    if (culture >= 0 && culture < lookups.cultureNames.size())
        settings->UserCulture = lookups.cultureNames.at(culture);
    auto omniture = std::make_shared<QVOmnitureSettings>();
    omniture->Enabled = isTrue(rows, R::OmnitureEnabled);
    omniture->IntegrationNum = rowValue(rows, R::OmnitureIntegrationNum);
    omniture->CompanyName = rowValue(rows, R::OmnitureCompanyName);
    omniture->ReportSuite = rowValue(rows, R::OmnitureReportSuite);
    omniture->RemarketingSegPath = rowValue(rows, R::OmnitureRemarketingSegPath);
    omniture->RemarketingSeg = rowValue(rows, R::OmnitureRemarketingSeg);
    omniture->EmailAddr = rowValue(rows, R::OmnitureEmailAddr);
    settings->OmnitureSettings = omniture;
    // Stays in force when no encoding has the row's display name, which includes an empty or
    // missing row.
    settings->DefaultTemplateCodePage = 28591;
    const QString codepage = rowValue(rows, R::DefaultTemplateCodepage);
    for (const auto &encoding : lookups.encodings) {
        if (encoding && encoding->DisplayName == codepage) {
            settings->DefaultTemplateCodePage = encoding->CodePage;
            break;
        }
    }
    settings->ZQUrl = rowValue(rows, R::AssetryUrl);
    settings->ZQCertThumbprint = rowValue(rows, R::AssetryThumbprint);
    settings->MHWebUrl = rowValue(rows, R::WebappUrl);
    settings->GalleryPreviewEnabled = isTrue(rows, R::GalleryPreview);
    settings->NotifyEmail = rowValue(rows, R::NotifyEmail);
    for (const auto &[name, value] : kpl) {
        // A pair counts only with both halves filled in, so emptying either the name or the value
        // leaves the entry out of the record.
        if (name.isEmpty() || value.isEmpty())
            continue;
        auto entry = std::make_shared<QVKPLEntry>();
        entry->Name = name;
        entry->Value = value;
        settings->QVKPLList.append(entry);
    }
    return settings;
}

std::shared_ptr<QVPasswordPolicy> buildPasswordPolicy(const QStringList &rows)
{
    return buildPolicy<QVPasswordPolicy>(rows);
}

std::shared_ptr<QVClientSetPasswordPolicy> buildClientSetPasswordPolicy(const QStringList &rows)
{
    return buildPolicy<QVClientSetPasswordPolicy>(rows);
}

// Makes a fresh record from the rows alone. Whatever has no row here, such as the client's ID,
// keeps its default value, so a caller working on an existing client must carry it over itself. A
// server name that is not in the lookups becomes ID 0.
std::shared_ptr<QVClient> buildClient(const QStringList &rows, const KplRows &kpl,
                                      const ClientLookups &lookups)
{
    auto client = std::make_shared<QVClient>();
    client->Name = rowValue(rows, R::Name);
    client->DBServerID = serverIdByName(lookups.databaseServers, rowValue(rows, R::DatabaseServer));
    client->DBName = rowValue(rows, R::DatabaseName);
    client->ContentServerID = serverIdByName(lookups.contentServers, rowValue(rows, R::ContentServer));
    client->Directory = rowValue(rows, R::ContentDirectory);
    client->ContentURL = rowValue(rows, R::ContentUrl);
    client->Settings = buildClientSettings(rows, kpl, lookups);
    client->PasswordPolicy = buildPasswordPolicy(rows);
    client->StaticTokenEnabled = isTrue(rows, R::StaticToken);
    return client;
}

const QString *databaseServerName(const ClientLookups &lookups, qint32 id)
{
    return serverNameById(lookups.databaseServers, id);
}

const QString *contentServerName(const ClientLookups &lookups, qint32 id)
{
    return serverNameById(lookups.contentServers, id);
}

QImage decodeLogo(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is taken from the bytes themselves, as there is no file name to go by. Data that
    // cannot be decoded gives a null image, which the caller has to test for.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// Returns 0 when the set has no context of that name, the same value checkClientRows takes as no
// default being selected.
qint32 deliveryContextIdByName(const QVClientSet &set, const QString &name)
{
    for (const auto &context : set.DeliveryContexts) {
        if (context && context->Name == name)
            return context->ID;
    }
    return 0;
}

// Returns the message of the first rule that is broken, or an empty text when all of them hold.
QString checkCommonRows(const QStringList &rows)
{
    if (rowValue(rows, R::Name).isEmpty())
        return QStringLiteral("Please provide a name.");
    // A text that is not a number counts as 0 here too: that is what the server would get.
    const qint32 minimum = wholeNumberOrZero(rowValue(rows, R::PolicyMinimumLength));
    const qint32 maximum = wholeNumberOrZero(rowValue(rows, R::PolicyMaximumLength));
    // An empty minimum counts as 0 and is refused here. Of the lengths that get past this test, 8
    // with 6 fails the next one, while 8 with 8 passes.
    if (minimum < 5)
        return QStringLiteral("Minimum Password Length must be at least 5 characters.");
    if (minimum > maximum)
        return QStringLiteral("Minimum Password Length must be less than the Maximum Password Length.");
    return {};
}

// Covers only what a client needs beyond the common rows; the name and the password lengths are
// not looked at here, so checkCommonRows has to run as well. The order of the tests decides which
// message comes first when several things are missing.
QString checkClientRows(const QStringList &rows, const QList<qint32> &deliveryContexts, qint32 defaultDc,
                        const QString &logoFileName)
{
    if (rowValue(rows, R::DatabaseServer).isEmpty())
        return QStringLiteral("Please specify the database server.");
    if (rowValue(rows, R::DatabaseName).isEmpty())
        return QStringLiteral("Please provide a database name.");
    if (rowValue(rows, R::ContentServer).isEmpty())
        return QStringLiteral("Please specify the content server.");
    if (rowValue(rows, R::ContentUrl).isEmpty())
        return QStringLiteral("Please provide the content URL.");
    // Only an empty row is refused, here and for the age below; "0" is a valid entry for both.
    if (rowValue(rows, R::PolicyHistoryMax).isEmpty())
        return QStringLiteral("Please provide the # Previous Passwords that cannot be repeated.");
    if (rowValue(rows, R::PolicyAge).isEmpty())
        return QStringLiteral("Please provide the Max Password Age.");
    if (deliveryContexts.isEmpty())
        return QStringLiteral("There are no delivery contexts selected.");
    if (defaultDc == 0)
        return QStringLiteral("There is no default delivery context selected.");
    const QString email = rowValue(rows, R::NotifyEmail);
    // The address is optional: its form is checked only when there is one.
    if (!email.isEmpty() && !IsValidEmail(email))
        return QStringLiteral("Please enter a valid email address.");
    if (logoFileName.isEmpty())
        return QStringLiteral("Please select a logo.");
    return {};
}

// Derives the names from the client's name without its spaces and in lower case. "Acme West" gives
// "qv4acmewest", then "acmewest", then a URL made of the content domain and "/acmewest". A name of
// spaces alone leaves just the prefix and a URL that ends in the slash.
DerivedClientNames deriveClientNames(const QString &name, const QString &contentDomain)
{
    QString n;
    n.reserve(name.size());
    for (QChar c : name) {
        if (c == QLatin1Char(' '))
            continue;
        // Only the letters A to Z are lowered, by adding 32, so 'W' (87) becomes 'w' (119). Every
        // other character, accented capitals included, is kept as it is.
        n.append(c >= QLatin1Char('A') && c <= QLatin1Char('Z') ? QChar(c.unicode() + ('a' - 'A')) : c);
    }
    return {QStringLiteral("qv4") + n, n, QStringLiteral("http://") + contentDomain + QLatin1Char('/') + n};
}

// The reverse of buildClientSettings, working on rows that already exist. The list is never made
// longer, and the name and value pairs of QVKPLList are not shown here.
void showSettings(QStringList &rows, const QVClientSettings &settings, const ClientLookups &lookups)
{
    auto set = [&rows](int row, const QString &value) {
        if (row < rows.size())
            rows[row] = value;
    };
    set(R::InboundDomain, settings.InboundDomain);
    set(R::ContentDomain, settings.ContentDomain);
    set(R::UploadImageDefault, boolText(settings.UploadImageDefault));
    set(R::JxReportGroup, QString::number(settings.JXID));
    // A culture that is not in the lookups leaves the row's present text alone instead of clearing
    // it; the code page below behaves the same way.
    const qsizetype culture = lookups.cultureNames.indexOf(settings.UserCulture);
    if (culture >= 0 && culture < lookups.cultureDisplayNames.size())
        set(R::DefaultLanguage, lookups.cultureDisplayNames.at(culture));
    // A record without Omniture settings is shown through a default one, so these rows are
    // overwritten too and keep nothing from what was shown before.
    const QVOmnitureSettings none;
    const QVOmnitureSettings &omniture = settings.OmnitureSettings ? *settings.OmnitureSettings : none;
    set(R::OmnitureEnabled, boolText(omniture.Enabled));
    set(R::OmnitureIntegrationNum, omniture.IntegrationNum);
    set(R::OmnitureCompanyName, omniture.CompanyName);
    set(R::OmnitureReportSuite, omniture.ReportSuite);
    set(R::OmnitureRemarketingSegPath, omniture.RemarketingSegPath);
    set(R::OmnitureRemarketingSeg, omniture.RemarketingSeg);
    set(R::OmnitureEmailAddr, omniture.EmailAddr);
    set(R::AssetryUrl, settings.ZQUrl);
    set(R::AssetryThumbprint, settings.ZQCertThumbprint);
    set(R::WebappUrl, settings.MHWebUrl);
    set(R::GalleryPreview, boolText(settings.GalleryPreviewEnabled));
    for (const auto &encoding : lookups.encodings) {
        if (encoding && encoding->CodePage == settings.DefaultTemplateCodePage) {
            set(R::DefaultTemplateCodepage, encoding->DisplayName);
            break;
        }
    }
    set(R::NotifyEmail, settings.NotifyEmail);
}

// The reverse of buildPolicy: each row is written in the form buildPolicy reads, so an unchanged
// policy survives the round trip.
template <class Policy> void showPolicy(QStringList &rows, const Policy &policy)
{
    auto set = [&rows](int row, const QString &value) {
        if (row < rows.size())
            rows[row] = value;
    };
    set(R::PolicyUppercase, boolText(policy.IsUpperCaseRequired));
    set(R::PolicyLowercase, boolText(policy.IsLowerCaseRequired));
    set(R::PolicyDigit, boolText(policy.IsDigitRequired));
    set(R::PolicySpecialChar, boolText(policy.IsSpecialCharRequired));
    set(R::PolicyPreviousAllowed,
        policy.IsPreviousPasswordsAllowed ? QStringLiteral("Yes") : QStringLiteral("No"));
    set(R::PolicyHistoryMax, QString::number(policy.PasswordHistoryMax));
    set(R::PolicyAge, QString::number(policy.PasswordAge));
    set(R::PolicyMinimumLength, QString::number(policy.MinimumLength));
    set(R::PolicyMaximumLength, QString::number(policy.MaximumLength));
}
// The template's body is in this source file, so other files can link only against the types
// instantiated here. A further policy type needs a line of its own.
template void showPolicy<QVPasswordPolicy>(QStringList &, const QVPasswordPolicy &);
template void showPolicy<QVClientSetPasswordPolicy>(QStringList &, const QVClientSetPasswordPolicy &);

void showDefaultPolicy(QStringList &rows)
{
    // Written to consecutive rows from PolicyUppercase on, so the order here must follow the row
    // order. The eighth value, "5", is the minimum length and the smallest that checkCommonRows
    // accepts; the ninth is the maximum, and the last falls on the row after it.
    const QStringList values = {QStringLiteral("False"), QStringLiteral("False"), QStringLiteral("False"),
                                QStringLiteral("False"), QStringLiteral("No"),    QStringLiteral("0"),
                                QStringLiteral("0"),     QStringLiteral("5"),     QStringLiteral("128"),
                                QStringLiteral("False")};
    // The second bound stops at the end of a shorter list, which then simply gets fewer of the
    // defaults.
    for (int i = 0; i < values.size() && R::PolicyUppercase + i < rows.size(); ++i)
        rows[R::PolicyUppercase + i] = values.at(i);
}
