/*
 * Holds the process-wide session object, the fixed tables it starts with, the phrase lookup and
 * the functions that make service proxies. The tables are compiled in as C strings and turned into
 * string lists once, on first use; the session's constructor then copies them into its own fields.
 * Session() hands out the one instance, and each proxy creator reads the base path from it and
 * stores the new proxy back in it. The base path therefore has to be set before a creator is
 * called, and set again after a reset.
 */
#include "server/QVUtils.h"

namespace {

// The skin files CheckUIFiles keeps in step with the server, in the order they are fetched.
const char *const skinFileNameList[] = {
#include "server/SkinFileNames.inc"
};

// Entry i here belongs to entry i of cultureDisplayNameList: position 49, for example, is "en-GB"
// and "English (United Kingdom)". An entry added, removed or moved in one list needs the same
// change in the other, or every later pair shifts. The codes are not in alphabetical order
// ("sw-KE" stands between "kk-KZ" and "kok-IN"), so a binary search on them would miss entries.
const char *const cultureNameList[] = {
    "af-ZA",      "sq-AL",  "ar-DZ",      "ar-BH",      "ar-EG",      "ar-IQ",      "ar-JO",
    "ar-KW",      "ar-LB",  "ar-LY",      "ar-MA",      "ar-OM",      "ar-QA",      "ar-SA",
    "ar-SY",      "ar-TN",  "ar-AE",      "ar-YE",      "hy-AM",      "az-Cyrl-AZ", "az-Latn-AZ",
    "eu-ES",      "be-BY",  "bs-Latn-BA", "bs-Cyrl-BA", "bg-BG",      "ca-ES",      "zh-HK",
    "zh-MO",      "zh-CN",  "zh-SG",      "zh-TW",      "hr-BA",      "hr-HR",      "cs-CZ",
    "da-DK",      "dv-MV",  "nl-BE",      "nl-NL",      "en-AU",      "en-BZ",      "en-CA",
    "en-029",     "en-IE",  "en-JM",      "en-NZ",      "en-PH",      "en-ZA",      "en-TT",
    "en-GB",      "en-US",  "en-ZW",      "et-EE",      "fo-FO",      "fil-PH",     "fi-FI",
    "fr-BE",      "fr-CA",  "fr-FR",      "fr-LU",      "fr-MC",      "fr-CH",      "fy-NL",
    "gl-ES",      "ka-GE",  "de-AT",      "de-DE",      "de-LI",      "de-LU",      "de-CH",
    "el-GR",      "gu-IN",  "he-IL",      "hi-IN",      "hu-HU",      "is-IS",      "id-ID",
    "iu-Latn-CA", "ga-IE",  "it-IT",      "it-CH",      "ja-JP",      "kn-IN",      "kk-KZ",
    "sw-KE",      "kok-IN", "ko-KR",      "ky-KG",      "lv-LV",      "lt-LT",      "lb-LU",
    "mk-MK",      "ms-BN",  "ms-MY",      "mt-MT",      "mi-NZ",      "arn-CL",     "mr-IN",
    "moh-CA",     "mn-MN",  "nb-NO",      "nn-NO",      "fa-IR",      "pl-PL",      "pt-BR",
    "pt-PT",      "pa-IN",  "quz-BO",     "quz-EC",     "quz-PE",     "ro-RO",      "rm-CH",
    "ru-RU",      "smn-FI", "smj-NO",     "smj-SE",     "se-FI",      "se-NO",      "se-SE",
    "sms-FI",     "sma-NO", "sma-SE",     "sa-IN",      "sr-Cyrl-BA", "sr-Cyrl-CS", "sr-Latn-BA",
    "sr-Latn-CS", "ns-ZA",  "tn-ZA",      "sk-SK",      "sl-SI",      "es-AR",      "es-BO",
    "es-CL",      "es-CO",  "es-CR",      "es-DO",      "es-EC",      "es-SV",      "es-GT",
    "es-HN",      "es-MX",  "es-NI",      "es-PA",      "es-PY",      "es-PE",      "es-PR",
    "es-ES",      "es-UY",  "es-VE",      "sv-FI",      "sv-SE",      "syr-SY",     "ta-IN",
    "tt-RU",      "te-IN",  "th-TH",      "tr-TR",      "uk-UA",      "ur-PK",      "uz-Cyrl-UZ",
    "uz-Latn-UZ", "vi-VN",  "cy-GB",      "xh-ZA",      "zu-ZA",
};

// The texts are matched to culture codes by position alone, so nothing at compile time notices
// when the two lists differ in length or order.
const char *const cultureDisplayNameList[] = {
    "Afrikaans (South Africa)",
    "Albanian (Albania)",
    "Arabic (Algeria)",
    "Arabic (Bahrain)",
    "Arabic (Egypt)",
    "Arabic (Iraq)",
    "Arabic (Jordan)",
    "Arabic (Kuwait)",
    "Arabic (Lebanon)",
    "Arabic (Libya)",
    "Arabic (Morocco)",
    "Arabic (Oman)",
    "Arabic (Qatar)",
    "Arabic (Saudi Arabia)",
    "Arabic (Syria)",
    "Arabic (Tunisia)",
    "Arabic (U.A.E.)",
    "Arabic (Yemen)",
    "Armenian (Armenia)",
    "Azeri (Cyrillic, Azerbaijan)",
    "Azeri (Latin, Azerbaijan)",
    "Basque (Spain)",
    "Belarusian (Belarus)",
    "Bosnian (Latin, Bosnia and Herzegovina)",
    "Bosnian (Cyrillic, Bosnia and Herzegovina)",
    "Bulgarian (Bulgaria)",
    "Catalan (Spain)",
    "Chinese (Hong Kong S.A.R.)",
    "Chinese (Macao S.A.R.)",
    "Chinese (People's Republic of China)",
    "Chinese (Singapore)",
    "Chinese (Taiwan)",
    "Croatian (Bosnia and Herzegovina)",
    "Croatian (Croatia)",
    "Czech (Czech Republic)",
    "Danish (Denmark)",
    "Divehi (Maldives)",
    "Dutch (Belgium)",
    "Dutch (Netherlands)",
    "English (Australia)",
    "English (Belize)",
    "English (Canada)",
    "English (Caribbean)",
    "English (Ireland)",
    "English (Jamaica)",
    "English (New Zealand)",
    "English (Philippines)",
    "English (South Africa)",
    "English (Trinidad and Tobago)",
    "English (United Kingdom)",
    "English (United States)",
    "English (Zimbabwe)",
    "Estonian (Estonia)",
    "Faroese (Faroe Islands)",
    "Filipino (Philippines)",
    "Finnish (Finland)",
    "French (Belgium)",
    "French (Canada)",
    "French (France)",
    "French (Luxembourg)",
    "French (Monaco)",
    "French (Switzerland)",
    "Frisian (Netherlands)",
    "Galician (Spain)",
    "Georgian (Georgia)",
    "German (Austria)",
    "German (Germany)",
    "German (Liechtenstein)",
    "German (Luxembourg)",
    "German (Switzerland)",
    "Greek (Greece)",
    "Gujarati (India)",
    "Hebrew (Israel)",
    "Hindi (India)",
    "Hungarian (Hungary)",
    "Icelandic (Iceland)",
    "Indonesian (Indonesia)",
    "Inuktitut (Latin, Canada)",
    "Irish (Ireland)",
    "Italian (Italy)",
    "Italian (Switzerland)",
    "Japanese (Japan)",
    "Kannada (India)",
    "Kazakh (Kazakhstan)",
    "Kiswahili (Kenya)",
    "Konkani (India)",
    "Korean (Korea)",
    "Kyrgyz (Kyrgyzstan)",
    "Latvian (Latvia)",
    "Lithuanian (Lithuania)",
    "Luxembourgish (Luxembourg)",
    "Macedonian (Macedonia)",
    "Malay (Brunei Darussalam)",
    "Malay (Malaysia)",
    "Maltese (Malta)",
    "Maori (New Zealand)",
    "Mapudungun (Chile)",
    "Marathi (India)",
    "Mohawk (Canada)",
    "Mongolian (Mongolia)",
    "Norwegian Bokmål (Norway)",
    "Norwegian Nynorsk (Norway)",
    "Persian (Iran)",
    "Polish (Poland)",
    "Portuguese (Brazil)",
    "Portuguese (Portugal)",
    "Punjabi (India)",
    "Quechua (Bolivia)",
    "Quechua (Ecuador)",
    "Quechua (Peru)",
    "Romanian (Romania)",
    "Romansh (Switzerland)",
    "Russian (Russia)",
    "Inari Sami (Finland)",
    "Lule Sami (Norway)",
    "Lule Sami (Sweden)",
    "Northern Sami (Finland)",
    "Northern Sami (Norway)",
    "Northern Sami (Sweden)",
    "Skolt Sami (Finland)",
    "Southern Sami (Norway)",
    "Southern Sami (Sweden)",
    "Sanskrit (India)",
    "Serbian (Cyrillic, Bosnia and Herzegovina)",
    "Serbian (Cyrillic, Serbia)",
    "Serbian (Latin, Bosnia and Herzegovina)",
    "Serbian (Latin, Serbia)",
    "Sesotho sa Leboa (South Africa)",
    "Setswana (South Africa)",
    "Slovak (Slovakia)",
    "Slovenian (Slovenia)",
    "Spanish (Argentina)",
    "Spanish (Bolivia)",
    "Spanish (Chile)",
    "Spanish (Colombia)",
    "Spanish (Costa Rica)",
    "Spanish (Dominican Republic)",
    "Spanish (Ecuador)",
    "Spanish (El Salvador)",
    "Spanish (Guatemala)",
    "Spanish (Honduras)",
    "Spanish (Mexico)",
    "Spanish (Nicaragua)",
    "Spanish (Panama)",
    "Spanish (Paraguay)",
    "Spanish (Peru)",
    "Spanish (Puerto Rico)",
    "Spanish (Spain)",
    "Spanish (Uruguay)",
    "Spanish (Venezuela)",
    "Swedish (Finland)",
    "Swedish (Sweden)",
    "Syriac (Syria)",
    "Tamil (India)",
    "Tatar (Russia)",
    "Telugu (India)",
    "Thai (Thailand)",
    "Turkish (Turkey)",
    "Ukrainian (Ukraine)",
    "Urdu (Pakistan)",
    "Uzbek (Cyrillic, Uzbekistan)",
    "Uzbek (Latin, Uzbekistan)",
    "Vietnamese (Vietnam)",
    "Welsh (United Kingdom)",
    "Xhosa (South Africa)",
    "Zulu (South Africa)",
};

// N is deduced from the array itself, so a table's length follows its initialiser and no count has
// to be kept up by hand. The parameter must stay a reference to an array, since a plain pointer
// would lose the length.
template <std::size_t N> QStringList toList(const char *const (&items)[N])
{
    QStringList list;
    list.reserve(qsizetype(N));
    // Decoding as UTF-8 matters for entries beyond ASCII, such as "Norwegian Bokmål (Norway)";
    // this file has to stay saved in UTF-8 for them to come out right.
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

} // namespace

// The list is built on the first call and lives until the process ends, so the reference may be
// kept. QStringList is copy-on-write: a session that edits its own SkinFileNames detaches from
// this table and leaves it unchanged.
const QStringList &skinFileNameTable()
{
    static const QStringList table = toList(skinFileNameList);
    return table;
}

const QStringList &cultureNameTable()
{
    // Being local to the function, the list is ready whenever it is first asked for, even during
    // the start-up of other static objects.
    static const QStringList table = toList(cultureNameList);
    return table;
}

const QStringList &cultureDisplayNameTable()
{
    // Kept apart from the codes as a second list, so a caller finds the name for a code by taking
    // the code's index in cultureNameTable().
    static const QStringList table = toList(cultureDisplayNameList);
    return table;
}

// ---- TPhraseTable ----

std::optional<QString> TPhraseTable::phrase(const QString &phraseHash) const
{
    // One search serves both the test and the value. A hash stored with an empty translation still
    // returns a value, an empty string, whereas nullopt means that the hash is unknown.
    const auto it = m_phrases.constFind(phraseHash);
    if (it == m_phrases.constEnd())
        return std::nullopt;
    return it.value();
}

// Adding "a" and then "b" under the same hash leaves "a". To replace a translation, call clear()
// and fill the table again.
void TPhraseTable::add(const QString &phraseHash, const QString &translation)
{
    // The first phrase under a hash wins, as a lookup in the server's order would find it.
    if (!m_phrases.contains(phraseHash))
        m_phrases.insert(phraseHash, translation);
}

// Empties the table in place, so whoever shares this object sees the phrases disappear too. It is
// needed before a refill, because add() would otherwise keep the old translations.
void TPhraseTable::clear()
{
    m_phrases.clear();
}

// Counts distinct hashes, not calls to add(): three calls of which two share a hash give 2.
qsizetype TPhraseTable::count() const
{
    return m_phrases.size();
}

// True for a hash whose translation is empty as well, in step with phrase().
bool TPhraseTable::contains(const QString &phraseHash) const
{
    return m_phrases.contains(phraseHash);
}

// ---- QVSession ----

QVSession::QVSession()
    : RequiredFilesPath(QStringLiteral("/client_required_files")),
      PasswordSpecialChars(QStringLiteral("~!@#$%^&*()-+ ")), SkinFileNames(skinFileNameTable()),
      CultureNames(cultureNameTable()), CultureDisplayNames(cultureDisplayNameTable())
{
}

// Assigning a newly constructed session covers every member, so a field added to the class is
// reset without a change here. The object stays at the same address and references obtained from
// Session() remain valid, but the session's shares in its proxies, user record and caches are
// released, and WebServiceBasePath is empty again.
void QVSession::reset()
{
    *this = QVSession();
}

QVSession &Session()
{
    // Built on the first call, which the language makes thread-safe; later access to the members
    // takes no lock here. The constructor calls the table functions, so those lists are finished
    // before the session and are destroyed after it.
    static QVSession session;
    return session;
}

// ---- Proxy creators ----

void CreateCreativeBuilderService()
{
    // The base path is read at the moment of the call. After the path changes, the creator has to
    // be called again to get a proxy for the new one.
    Session().CreativeBuilderService = qvws::GetQVCreativeBuilderSoap(Session().WebServiceBasePath);
}

void CreateListManagerService()
{
    // The assignment drops only the session's share in the previous proxy; code that copied the
    // shared pointer keeps the old one alive and goes on using it.
    Session().ListManagerService = qvws::GetQVListManagerSoap(Session().WebServiceBasePath);
}

void CreateListImportService()
{
    // List import has its own proxy, so renewing the list manager's does not renew this one.
    Session().ListImportService = qvws::GetQVListImportSoap(Session().WebServiceBasePath);
}

void CreateFTPDropFolderService()
{
    // Until this has run, and again after reset(), the field is null.
    Session().FTPDropFolderService = qvws::GetQVFTPDropFolderSoap(Session().WebServiceBasePath);
}

void CreateSendMessageService()
{
    // Code that wants the current proxy should read it from the session again after this call
    // rather than keep an earlier copy.
    Session().SendMessageService = qvws::GetQVSendMessageSoap(Session().WebServiceBasePath);
}

void CreateReportingService()
{
    // The other services' proxies are left as they are, so a new base path takes one call for each
    // service in use.
    Session().ReportingService = qvws::GetQVReportingSoap(Session().WebServiceBasePath);
}

void CreateClientManagerService()
{
    // Fills ClientManagerService alone; the second client manager service has its own creator
    // below.
    Session().ClientManagerService = qvws::GetQVClientManagerSoap(Session().WebServiceBasePath);
}

void CreateClientManager2Service()
{
    // Independent of ClientManagerService: either may exist while the other is still null.
    Session().ClientManager2Service = qvws::GetQVClientManager2Soap(Session().WebServiceBasePath);
}
