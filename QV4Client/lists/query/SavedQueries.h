#pragma once

#include "server/QVWebServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The stored forms of a saved list query (user data "QL", autosaves "QLA"): the current XML form,
// written and read, and the older INI-like text, read only.
namespace savedquery {

inline const QString SavedCategory = QStringLiteral("QL");
inline const QString AutosaveCategory = QStringLiteral("QLA");

// An XML document in UTF-8 whose root is an empty QVListCriteria element without namespace and whose
// only child is the criteria as the contract writes a data-class value.
QByteArray writeCurrentForm(const QVWebServices::QVListCriteria &criteria);
// The criteria of the current form (the root's first child); EMalformedResponse when it is not one.
std::shared_ptr<QVWebServices::QVListCriteria> readCurrentForm(const QByteArray &bytes);
// The older form starts with "[".
bool isOlderForm(const QByteArray &bytes);

// "Autosave " + the date in the short and the time in the long form of the locale.
QString autosaveName(const QDateTime &moment, const QLocale &locale);

// Whether a stored name already holds the typed one: both trimmed of characters below 33 and with
// A to Z lowered; every other character is kept and compared as it stands.
bool nameTaken(const QString &typed, const QStringList &storedNames);
// The text trimmed of characters below 33 at both ends.
QString trimControls(const QString &text);

// The older form as sections of keys. The bytes are Windows-1252 text, lines ended by a line feed
// (optionally after a carriage return); the last line counts even without a line feed. A line that
// contains "[Header]" anywhere is that section's heading, whatever stray bytes surround it.
class OlderQueryText
{
public:
    static OlderQueryText parse(const QByteArray &bytes);

    // Section and key names compared without regard to case; the value trimmed.
    QString readString(const QString &section, const QString &key, const QString &fallback = {}) const;
    // Decimal, or hexadecimal after "0x" or "$"; missing or malformed: fallback.
    int readInteger(const QString &section, const QString &key, int fallback = 0) const;
    bool hasSection(const QString &section) const;

private:
    QHash<QString, QHash<QString, QString>> m_sections; // lower-cased names
};

// The count a parenthesis caption such as "((" stands for.
int parenCountOfCaption(const QString &caption, QChar paren);

} // namespace savedquery
