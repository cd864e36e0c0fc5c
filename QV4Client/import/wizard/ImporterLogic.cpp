/*
 * Turns raw material of an import into decisions: preview lines give delimiter, qualifier and
 * column markers, and parsed preview records go through AnalyseColumns to become TSourceColumn
 * entries with a detected type. Those entries then feed the key choice, the default inclusion and
 * the compatibility check, while Similarity scores names for matchLookupColumns. The integer kind
 * made by targetKindFor selects the rules in singleFieldOf, includedByDefault and checkFinish, so
 * its numbering must stay the same in all of them. checkFinish may change the rows it is given.
 * The functions keep no state between calls apart from constant tables and a pattern, so results
 * depend on the arguments and, for numbers and texts, on the default locale and the translations.
 */
#include "import/wizard/ImporterLogic.h"

#include "import/readers/ImportChunk.h"
#include "import/readers/ImportFileReader.h"
#include "lists/manager/FieldCompatibility.h"

#include "foundation/Translate.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace QVWebServices;

namespace {

// Blanks and control characters at either end go.
QString trimmedValue(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && text.at(start).unicode() <= 32)
        ++start;
    // The bound is start, not 0, so a text made only of blanks ends with start == end and yields
    // an empty string.
    while (end > start && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

// Running counts for one preview column. A value may raise several counters at once: "1" counts as
// boolean, integer and decimal.
struct TColumnStat
{
    // DistinctCount equals the size of this list. The first spelling met is the one kept: "Bob"
    // then "BOB" leaves only "Bob".
    QStringList Values; // distinct, in order of appearance
    QSet<QString> Keys; // the same, case-folded
    qint32 NonEmpty = 0, IntCount = 0, FloatCount = 0, BoolCount = 0, EmailCount = 0, DateCount = 0,
           DistinctCount = 0, MaxLength = 0;
};

} // namespace

// The range 4 to 9 is also written out in checkFinish and matches the numbers targetKindFor hands
// out; change them together.
bool isSingleField(int kind)
{
    return kind >= 4 && kind <= 9;
}

// Rethrows the stored exception to find its type, so failure must hold one: rethrowing a null
// pointer is undefined. An exception of an unlisted type gives an empty text.
QString readFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EImportFileError &e) {
        // The order of the handlers matters: std::bad_alloc derives from std::exception, so the
        // general handler placed first would swallow it and its own text would never show.
        return e.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("There is not enough memory to read the file.");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

QString describeReadFailure(const std::exception_ptr &failure, const QStringList &columnNames)
{
    return describeReadFailure(readFailureText(failure), columnNames);
}

// Works on the text alone: a message that does not begin with a place comes back unchanged. With
// the headings "Id" and "Mail", "Record 152, column 2" becomes "Record 152, column 2 ("Mail")",
// followed by the rest of the message.
QString describeReadFailure(const QString &text, const QStringList &columnNames)
{
    // The reader's messages begin with the place: "Record 152, column 2".
    static const QRegularExpression placePattern(QStringLiteral("^Record (\\d+), column (\\d+)"));
    const QRegularExpressionMatch place = placePattern.match(text);
    if (!place.hasMatch())
        return text;
    const qint64 record = place.captured(1).toLongLong();
    // Columns in the message count from 1, the list from 0. A number outside the list, or a blank
    // heading, just leaves the name out.
    const qint64 column = place.captured(2).toLongLong();
    const QString name =
        column >= 1 && column <= columnNames.size() ? columnNames.at(column - 1).trimmed() : QString();
    const QString named = name.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(name);
    const QStringView rest = QStringView(text).mid(place.capturedLength());
    // This compares with the reader's exact wording. If that wording changes, the message falls
    // through to the plain form below.
    if (rest.startsWith(QLatin1String(" is longer than "))) {
        // What is too long is the record; the column is only where it passed the limit.
        return QStringLiteral(
                   "Record %1 is longer than %2 MB; it passes that length in column %3%4. Check the "
                   "text qualifier, the delimiter and the line end, or whether this is a text file.")
            .arg(record)
            .arg(TQVFileReader::MaxRecordChars >> 20)
            .arg(column)
            .arg(named);
    }
    return place.captured(0) + named + rest.toString();
}

// New lists get the even kinds and existing ones the odd: destination 1 with list type value 2
// gives 7. Values of the list type outside 0 to 3 are clamped, which keeps the table index valid.
// Destinations 2 and 3 pass through unchanged.
quint8 targetKindFor(int destinationKind, QVListType newListType, QVListType existingListType)
{
    static const quint8 newKinds[] = {0, 4, 6, 8};
    static const quint8 existingKinds[] = {1, 5, 7, 9};
    if (destinationKind == 0)
        return newKinds[std::clamp(int(newListType), 0, 3)];
    if (destinationKind == 1)
        return existingKinds[std::clamp(int(existingListType), 0, 3)];
    return quint8(destinationKind);
}

// Kinds pair up as new and existing: up to 5 is the e-mail address, 6 and 7 the domain, the rest
// the MD5 hash. The field is its own primary key.
TListField singleFieldOf(int kind)
{
    TListField field;
    field.ID = 0;
    field.PrimaryKey = true;
    // Any value but 1 means the field is not one value for the whole list, which is what
    // CheckFieldCompatibility asks.
    field.StorageType = 2;
    if (kind <= 5) {
        field.Name = QStringLiteral("Email Address");
        field.FieldType = QVFieldType::QVFT_EMAIL;
    } else {
        field.Name = kind <= 7 ? QStringLiteral("Domain") : QStringLiteral("MD5 Hash");
        field.FieldType = QVFieldType::QVFT_STRING;
    }
    return field;
}

// FieldIndex must already hold the result of the matching for kinds 0, 1 and 3. A column fresh
// from AnalyseColumns carries 0 there and would count as matched.
bool includedByDefault(int kind, const TSourceColumn &column)
{
    // A new recipient list drops a column only when it is both empty and unmatched.
    if (kind == 0)
        return !(column.LooksEmpty && column.FieldIndex < 0);
    if (kind == 1 || kind == 3)
        return column.FieldIndex >= 0;
    // A new lookup table keeps an empty column as long as it has a heading.
    if (kind == 2)
        return !(column.LooksEmpty && column.Name.trimmed().isEmpty());
    return !column.LooksEmpty;
}

// Makes one pass over the records to fill the counters, then a second over the columns to judge
// them. The result has one entry per column of the widest record, in file order.
QList<TSourceColumn> AnalyseColumns(const TQVFieldList &preview, bool hasHeadings)
{
    const qsizetype columns = qsizetype(preview.MaxFields());
    std::vector<TColumnStat> stats(static_cast<size_t>(columns));
    const QLocale locale;
    for (qint64 r = hasHeadings ? 1 : 0; r < preview.RecordCount(); ++r) {
        // Records may be shorter than the widest one; their missing fields are skipped and do not
        // count as values.
        const qsizetype fields = std::min<qsizetype>(preview.FieldCount(r), columns);
        for (qsizetype c = 0; c < fields; ++c) {
            // The value stays Unicode: the sample is written back to the server as it stands.
            const QString value = trimmedValue(preview.GetField(c, r));
            // Blank values touch no counter, so the percentages below are shares of the non-empty
            // values.
            if (value.isEmpty())
                continue;
            TColumnStat &s = stats[size_t(c)];
            const qint32 length = qint32(value.size());
            ++s.NonEmpty;
            const QString key = value.toCaseFolded();
            if (!s.Keys.contains(key)) {
                s.Keys.insert(key);
                s.Values.append(value);
                ++s.DistinctCount;
            }
            s.MaxLength = std::max(s.MaxLength, length);
            if (length < 100 && value.contains(QLatin1Char('.')) && value.contains(QLatin1Char('@')))
                ++s.EmailCount;
            if (value == QLatin1String("0") || value == QLatin1String("1"))
                ++s.BoolCount;
            bool ok = false;
            // Ten characters at most, so longer digit strings can count as decimals but not as
            // integers. Negative numbers count as neither.
            if (length < 11) {
                const qlonglong n = value.toLongLong(&ok);
                if (ok && n >= 0)
                    ++s.IntCount;
            }
            // Read by the locale's rules, unlike the integer above, so the decimal sign accepted
            // depends on the user's settings.
            const double d = locale.toDouble(value, &ok);
            if (ok && d >= 0)
                ++s.FloatCount;
            if (length < 50 && IsDateLike(value))
                ++s.DateCount;
        }
    }
    QList<TSourceColumn> result;
    for (qsizetype c = 0; c < columns; ++c) {
        const TColumnStat &s = stats[size_t(c)];
        TSourceColumn column;
        if (hasHeadings)
            column.Name =
                preview.RecordCount() > 0 && preview.FieldCount(0) > c ? preview.GetField(c, 0) : QString();
        else
            column.Name = TranslatePhrase("frmImporter", "frmstring13", QStringLiteral("column")) +
                          QString::number(c + 1);
        if (s.NonEmpty > 0) {
            // Integer percentage that must exceed 80: 9 distinct values of 10 look unique, 4 of 5
            // give exactly 80 and do not. A single value looks both unique and static.
            column.LooksUnique = s.DistinctCount * 100 / s.NonEmpty > 80;
            column.LooksStatic = s.DistinctCount == 1;
            column.Sample = s.Values.first();
            QVFieldType type = QVFieldType::QVFT_EMAIL;
            qint32 best = s.EmailCount;
            // The order settles ties, because a later type must win by a strictly higher count.
            // Values 0, 1, 1 score 3 as boolean, integer and decimal and stay boolean; 0, 1, 5
            // score 2, 3, 3 and become numeric; 1, 2.5, 3 become decimal.
            const std::pair<QVFieldType, qint32> later[] = {{QVFieldType::QVFT_BOOLEAN, s.BoolCount},
                                                            {QVFieldType::QVFT_NUMERIC, s.IntCount},
                                                            {QVFieldType::QVFT_DECIMAL, s.FloatCount},
                                                            {QVFieldType::QVFT_DATE, s.DateCount}};
            for (const auto &[t, count] : later) {
                if (count > best) {
                    best = count;
                    type = t;
                }
            }
            // A type needs 80 percent of the values: 8 of 10 keeps it, 7 of 9 gives 77 and falls
            // back to text, where a longest value above 300 characters picks the long type. This
            // also catches a column with no hits, which would otherwise stay e-mail.
            if (best * 100 / s.NonEmpty < 80)
                type = s.MaxLength <= 300 ? QVFieldType::QVFT_STRING : QVFieldType::QVFT_TEXT;
            column.DetectedType = type;
        } else {
            column.LooksEmpty = true;
            column.LooksStatic = true;
            column.DetectedType = QVFieldType::QVFT_STRING;
        }
        // Overrides the struct's default of -1, so this is a starting value and no sign that a
        // field was matched.
        column.FieldIndex = 0;
        result.append(column);
    }
    return result;
}

// A test of shape, not of validity: permitted characters, a limit on how often each letter occurs,
// and at least two of one separator. "5 May 2020" passes by its two spaces and "12/05/2020" by its
// slashes, but "12:30" has a single colon and fails.
bool IsDateLike(const QString &text)
{
    // Indexed by letter, A first. An entry is the highest count allowed, so a letter whose entry
    // is 0 refuses the text at once.
    static const int maxCount[26] = {3, 1, 1, 1, 3, 1, 1, 1, 1, 1, 0, 1, 2,
                                     1, 2, 2, 0, 2, 1, 1, 1, 1, 0, 0, 1, 0};
    int letters[26] = {};
    int spaces = 0, slashes = 0, dashes = 0, colons = 0;
    for (const QChar ch : text.toUpper()) {
        const char16_t u = ch.unicode();
        // After upper-casing, anything beyond Z is refused, which includes the underscore and
        // accented letters.
        if (u < 32 || u > 'Z')
            return false;
        if (u >= 'A' && u <= 'Z') {
            if (++letters[u - 'A'] > maxCount[u - 'A'])
                return false;
        }
        spaces += u == ' ';
        slashes += u == '/';
        dashes += u == '-';
        colons += u == ':';
    }
    return spaces >= 2 || slashes >= 2 || dashes >= 2 || colons >= 2;
}

// Percentage of the longer text's characters that find a partner in the shorter one, case
// counting. "E-mail" and "Email" match 5 of 6 and give 83; "email" loses the capital and gives 66.
// An empty text on either side gives 0.
int Similarity(const QString &first, const QString &second)
{
    QString a = first, b = second;
    if (b.size() > a.size())
        std::swap(a, b);
    const qsizetype la = a.size(), lb = b.size();
    if (la == 0)
        return 0;
    // How far apart two positions may be and still match: the difference in length plus a third of
    // the longer text. For lengths 6 and 5 that is 1 + 2 = 3.
    const qsizetype window = (la - lb) + la / 3;
    // Positions i and j count from 1, hence the extra element.
    std::vector<bool> matched(size_t(la) + 1, false);
    qsizetype i = 1, j = 1, count = 0;
    // Sends i back to the last matched position, or to 1 if there is none, so the search for the
    // next character resumes after the matches made so far. Each call goes with a step of j, which
    // is what lets the loop end.
    auto backUp = [&] {
        i = la;
        while (i > 1 && !matched[size_t(i)])
            --i;
    };
    while (j <= lb) {
        // A character of the longer text can be used once only; a matched one is stepped over.
        if (matched[size_t(i)]) {
            ++i;
            if (i > la) {
                backUp();
                ++j;
            }
        } else if (b.at(j - 1) == a.at(i - 1) && std::abs(i - j) <= window) {
            matched[size_t(i)] = true;
            ++count;
            ++i;
            ++j;
            if (i > la)
                i = 1;
        } else {
            ++i;
            if (i > la) {
                backUp();
                ++j;
            }
        }
    }
    return int(count * 100 / la);
}

bool CheckFieldCompatibility(const TSourceColumn &column, const TListField &field, QString &warning)
{
    // The braces build the argument types of the overload from lists/manager/FieldCompatibility.h,
    // so this call does not come back here. StorageType 1 becomes the flag for one value per list.
    return ::CheckFieldCompatibility({column.DetectedType, column.LooksStatic},
                                     {field.Name, field.FieldType, field.StorageType == 1}, warning);
}

// Returns 0 for an empty list too, so the result alone does not prove that the column exists.
qint32 fallbackKeyColumn(const QList<TSourceColumn> &columns, bool hasHeadings)
{
    if (!hasHeadings) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (columns.at(i).DetectedType == QVFieldType::QVFT_EMAIL)
                return qint32(i);
        }
    }
    return 0;
}

bool guessHeadings(const QString &firstLine)
{
    return !(firstLine.contains(QLatin1Char('@')) && firstLine.contains(QLatin1Char('.')));
}

DelimitedGuess guessDelimited(const QStringList &lines)
{
    DelimitedGuess guess;
    // Needed because all_of is true for an empty list, which would report a tab.
    if (lines.isEmpty())
        return guess;
    const QString text = lines.join(QStringLiteral("\r\n"));
    const qsizetype n = lines.size();
    guess.headings = guessHeadings(lines.first());
    // A tab in every line is the delimiter: commas and bars turn up inside values as well.
    if (std::all_of(lines.cbegin(), lines.cend(), [](const QString &line) { return line.contains(u'\t'); }))
        guess.delimiter = QStringLiteral("{tab}");
    else if (text.count(QLatin1Char(',')) >= n)
        guess.delimiter = QStringLiteral(",");
    else if (text.count(QLatin1Char('|')) >= n)
        guess.delimiter = QStringLiteral("|");
    if (text.count(QLatin1Char('"')) >= n)
        guess.qualifier = QStringLiteral("\"");
    return guess;
}

QChar foreignDelimiter(const QStringList &values, QChar delimiter)
{
    // The order of the candidates decides, not the order of the values: with "a;b" before "c,d"
    // and a tab in use, the comma is returned.
    for (const QChar candidate : {u'\t', u',', u';', u'|'}) {
        if (candidate == delimiter)
            continue;
        if (std::any_of(values.cbegin(), values.cend(),
                        [candidate](const QString &value) { return value.contains(candidate); }))
            return candidate;
    }
    return QChar(0);
}

// Expects a character that foreignDelimiter found; any other, 0 included, would be called vertical
// bars.
QString foreignDelimiterQuestion(const QString &columnName, QChar found)
{
    const QString what = found == u'\t'  ? QStringLiteral("tab characters")
                         : found == u',' ? QStringLiteral("commas")
                         : found == u';' ? QStringLiteral("semicolons")
                                         : QStringLiteral("vertical bars");
    return QStringLiteral("The key column \"%1\" holds %2, so each of its values may be several columns "
                          "of the file: check the delimiter on the first page. Import this column as an "
                          "e-mail key anyway?")
        .arg(columnName, what);
}

// Works from the share of lines that have a space at each position and marks where it jumps
// between neighbours. "ab  12" and "c   34" give 0, 50, 100, 100, 0, 0 percent, so one marker
// falls at 4, where the digits start.
QList<int> autoFixedMarkers(const QStringList &lines)
{
    QList<int> markers;
    const qsizetype n = lines.size();
    qsizetype m = 0;
    for (const QString &line : lines)
        m = std::max(m, line.size());
    if (n == 0 || m == 0)
        return markers;
    std::vector<int> share(static_cast<size_t>(m));
    for (qsizetype p = 0; p < m; ++p) {
        qsizetype spaces = 0;
        // The length test must come first, as at() needs a valid position. Past its end a short
        // line counts as having no space.
        for (const QString &line : lines)
            spaces += line.size() > p && line.at(p) == QLatin1Char(' ');
        share[size_t(p)] = int(spaces * 100 / n);
    }
    // When at least half the lines begin with a space, values are taken as right-aligned, and a
    // column then ends where text gives way to spaces. Otherwise one starts where spaces give way
    // to text.
    const bool rightAligned = share[0] >= 50;
    for (qsizetype p = 0; p + 1 < m; ++p) {
        const int here = share[size_t(p)], next = share[size_t(p + 1)];
        if (rightAligned ? (here < 20 && next >= 50) : (here >= 50 && next < 20))
            markers.append(int(p + 1));
    }
    return markers;
}

// Cuts at the last dot only: "a.tar.gz" becomes "a.tar", and ".profile" becomes empty. Pass a bare
// name, since a dot in a folder name would count as well.
QString FileNameWithoutExt(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

QString FormatFileSize(qint64 size)
{
    const QLocale locale;
    // The limits are one above the round figure: 1024 still reads "1024 bytes", and 1048576 reads
    // as 1024 kb, which is why group separators have to be removed.
    if (size < 1025)
        return QString::number(size) + QStringLiteral(" bytes");
    if (size < 1048577)
        return locale.toString(double(size) / 1024, 'f', 2).remove(locale.groupSeparator()) +
               QStringLiteral("kb");
    return locale.toString(double(size) / 1048576, 'f', 1).remove(locale.groupSeparator()) +
           QStringLiteral("mb");
}

// Hours are not wrapped into days and may take more than two digits: 3725 gives 01:02:05, 360000
// gives 100:00:00. Negative input shows as zero.
QString FormatDuration(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Greedy: columns choose in order, and a field once taken is gone for later ones. The result has
// one entry per column, in column order.
QList<int> matchLookupColumns(const QStringList &columnNames, const QStringList &fieldNames)
{
    QList<int> result;
    std::vector<bool> taken(size_t(fieldNames.size()), false);
    const bool sameCount = columnNames.size() == fieldNames.size();
    for (qsizetype j = 0; j < columnNames.size(); ++j) {
        int best = -1, bestScore = -1;
        for (qsizetype k = 0; k < fieldNames.size(); ++k) {
            if (taken[size_t(k)])
                continue;
            int score = Similarity(fieldNames.at(k), columnNames.at(j));
            // The bonus equals the threshold below, so with equal counts the field at the same
            // place qualifies even with no likeness in name. The first pair can gain 90 before its
            // similarity is added.
            if (k == j && sameCount)
                score += 45;
            if (j == 0 && k == 0)
                score += 45;
            // The strict comparison leaves a tie with the earlier field.
            if (score >= 45 && score > bestScore) {
                best = int(k);
                bestScore = score;
            }
        }
        if (best >= 0)
            taken[size_t(best)] = true;
        result.append(best);
    }
    return result;
}

namespace {

QString trimmedName(const QString &text)
{
    return trimmedValue(text);
}

// A to Z lowered only, as the names are compared.
QString lowerAscii(const QString &text)
{
    QString out = text;
    for (QChar &ch : out) {
        if (ch.unicode() >= 'A' && ch.unicode() <= 'Z')
            ch = QChar(ch.unicode() + 32);
    }
    return out;
}

// The default text is read as Latin-1, so literals passed here must stay within that set.
QString message(const char *key, const char *text)
{
    return TranslatePhrase("frmImporter", key, QString::fromLatin1(text));
}

// A column as a message names it: its heading, or its place when the heading is blank.
QString columnLabel(const QList<FinishRow> &rows, int r)
{
    const QString name = rows.at(r).columnName;
    if (!name.trimmed().isEmpty())
        return name;
    return message("frmstring13", "column") + QLatin1Char(' ') + QString::number(r + 1);
}

} // namespace

// Stops at the first problem found, so the order of the checks decides which message the user
// sees. The rows may come back changed even when an error is returned.
FinishCheck checkFinish(int kind, bool unicode, QList<FinishRow> &rows, const QList<TListField> &fields)
{
    FinishCheck check;
    if (std::none_of(rows.cbegin(), rows.cend(), [](const FinishRow &row) { return row.checked; })) {
        check.error = message("QVMessage7", "No columns selected.");
        return check;
    }
    if (unicode && kind >= 4 && kind <= 9) {
        check.error = message("QVMessage8", "Can't import a unicode file into a suppression list, because it "
                                            "may have characters that are not valid for an email address "
                                            "or domain.");
        return check;
    }
    if (kind == 0 || kind == 1) {
        // Recipient rows without a field are unchecked, not refused, and reported by row number.
        // This comes after the test for an empty selection, so if no row is left, the primary key
        // check at the end reports it.
        for (int r = 0; r < rows.size(); ++r) {
            if (rows[r].checked && rows[r].fieldIndex < 0) {
                rows[r].checked = false;
                check.unchecked.append(r);
            }
        }
        QList<int> counts(fields.size(), 0);
        for (int r = 0; r < rows.size(); ++r) {
            const FinishRow &row = rows.at(r);
            if (!row.checked)
                continue;
            // An index inside the list is an existing field and is counted; one at or beyond its
            // size means a new field, which needs a name that is not blank.
            if (row.fieldIndex >= 0 && row.fieldIndex < fields.size()) {
                ++counts[row.fieldIndex];
            } else if (trimmedName(row.newFieldName).isEmpty()) {
                check.error = message("QVMessage9", "Field name not specified for ") + columnLabel(rows, r);
                return check;
            }
        }
        for (int k = 0; k < fields.size(); ++k) {
            if (counts.at(k) > 1) {
                check.error =
                    message("QVMessage10", "More than one column is mapped to ") + fields.at(k).Name;
                return check;
            }
        }
    }
    if (kind == 2 || kind == 3) {
        QSet<QString> seen;
        for (int r = 0; r < rows.size(); ++r) {
            const FinishRow &row = rows.at(r);
            if (!row.checked)
                continue;
            // Names are compared trimmed and with A to Z lowered, so " Key" and "key" clash, while
            // accented capitals stay distinct from their small forms.
            const QString name = lowerAscii(trimmedName(row.nameEdit));
            if (name.isEmpty()) {
                check.error = message("QVMessage9", "Field name not specified for ") + columnLabel(rows, r);
                return check;
            }
            if (seen.contains(name)) {
                check.error = message("QVMessage10", "More than one column is mapped to ") + name;
                return check;
            }
            seen.insert(name);
        }
    }
    // Existing destinations already have their key, so a checked row must map to it. The other
    // kinds need a checked row with its key button pressed.
    if (kind == 1 || kind == 3) {
        const bool keyMapped = std::any_of(rows.cbegin(), rows.cend(), [&](const FinishRow &row) {
            return row.checked && row.fieldIndex >= 0 && row.fieldIndex < fields.size() &&
                   fields.at(row.fieldIndex).PrimaryKey;
        });
        if (!keyMapped)
            check.error = message("QVMessage12", "You must map a column to the destination's primary key.");
    } else {
        const bool key = std::any_of(rows.cbegin(), rows.cend(),
                                     [](const FinishRow &row) { return row.checked && row.keyPressed; });
        if (!key)
            check.error = message("QVMessage11", "No primary key specified.");
    }
    return check;
}

qint64 roundHalfEven(double value)
{
    return qint64(std::nearbyint(value)); // the default rounding mode rounds halves to even
}

// Estimates progress since the last report from the average pace so far. With tLast 10000, records
// 1000, a chunk of 500 and tNow 12000, a record takes 10 ms and the chunk 5000, so frac is 0.4.
// From 20 to 30 percent that shows 24, with 1200 records read and 38000 ms remaining.
TimerReading readTimer(qint64 tLast, qint64 tNow, qint64 records, qint64 currentChunkRecords,
                       double prevPercent, double percent)
{
    TimerReading reading;
    // Both values must be above zero, or the pace and the division by it below would have no
    // meaning.
    if (tLast <= 0 || records <= 0)
        return reading;
    reading.started = true;
    const double perRecord = double(tLast) / double(records);
    // Nothing in flight: the display stays where the last report left it.
    double frac =
        currentChunkRecords > 0 ? double(tNow - tLast) / (double(currentChunkRecords) * perRecord) : 0;
    // Holds the display at the end of the chunk when it takes longer than expected, so it does not
    // run past the reported percent.
    frac = std::clamp(frac, 0.0, 1.0);
    reading.frac = frac;
    reading.percent = prevPercent + (percent - prevPercent) * frac;
    reading.read = records + roundHalfEven(double(currentChunkRecords) * frac);
    // At zero percent no total can be projected, so hasRemaining stays false.
    if (reading.percent > 0) {
        reading.hasRemaining = true;
        reading.remainingMs = roundHalfEven(double(tNow) * 100 / reading.percent) - tNow;
    }
    return reading;
}

// The letters stand for the workers still active: a parked upload leaves I, a parked import leaves
// U. The case of both parked must be tested first, or the single tests would catch it.
QString workerTag(bool uploadParked, bool importParked)
{
    if (uploadParked && importParked)
        return QStringLiteral("[R]");
    if (uploadParked)
        return QStringLiteral("[I]");
    if (importParked)
        return QStringLiteral("[U]");
    return QStringLiteral("[I+U]");
}

QString twoDecimals(double value)
{
    const QLocale locale;
    return locale.toString(value, 'f', 2).remove(locale.groupSeparator());
}
