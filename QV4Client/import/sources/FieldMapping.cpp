/*
 * Maps the columns of an import source to list fields, using the scores a suggester gives for a
 * column's header and sample values. The automatic path runs from sampling through cached
 * suggestions and a ranking per column to a conflict pass, and ends by writing the result into the
 * columns. Rankings and chosen indexes run parallel to the column list, so position i means the
 * same column throughout. The usage counts follow both the automatic mapping and a manual pick.
 * Columns are dereferenced unchecked, so the list must hold no null pointers.
 */
#include "import/sources/FieldMapping.h"

#include "foundation/Translate.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace QVWebServices;

QStringList sampleValuesFor(const QList<QStringList> &previewRows, qint32 order, bool headerRow)
{
    QStringList sample;
    QSet<QString> seen;
    // A header row counts towards the cap although it is left out, so a preview of 500 records or
    // more then yields 499 sampled ones.
    const qsizetype end = std::min<qsizetype>(previewRows.size(), MaxPreviewRecords);
    for (qsizetype r = headerRow ? 1 : 0; r < end; ++r) {
        const QStringList &record = previewRows.at(r);
        // Records may differ in length; one too short for this column adds nothing, not even an
        // empty value.
        if (order < 0 || order >= record.size())
            continue;
        const QString &value = record.at(order);
        if (!seen.contains(value)) {
            seen.insert(value);
            sample.append(value);
        }
    }
    return sample;
}

TColumnAnalysis &LoadFieldSuggestions(TMatchCache &cache, const QVListImportSourceColumn &column,
                                      const QList<QStringList> &previewRows, bool headerRow,
                                      const FieldSuggester &suggest)
{
    // Order and header alone decide the reuse. Preview rows are not compared, so a caller with new
    // rows must clear the cache first, as autoMapColumns does.
    auto found = cache.find(column.Order);
    if (found != cache.end() && found->second.Header == column.Header)
        return found->second;
    // A std::map keeps its elements in place, so the returned reference survives later insertions
    // and ends when the entry is erased or the cache cleared.
    TColumnAnalysis &analysis = cache[column.Order];
    analysis.Scores.clear();
    analysis.Header = column.Header;
    QVFieldType type{};
    const ArrayOfQVSuggestedFieldScore scores =
        suggest(column.Header, sampleValuesFor(previewRows, column.Order, headerRow), type);
    analysis.SuggestedType = type;
    for (const auto &score : scores) {
        if (score)
            analysis.Scores.insert(score->FieldID, score->Score);
    }
    return analysis;
}

QList<TFieldCandidate> rankCandidates(const TColumnAnalysis &analysis)
{
    QList<TFieldCandidate> ranking;
    for (auto it = analysis.Scores.cbegin(); it != analysis.Scores.cend(); ++it)
        ranking.append({it.key(), it.value()});
    // std::nearbyint rounds halves to even in the default rounding mode.
    std::sort(ranking.begin(), ranking.end(), [](const TFieldCandidate &a, const TFieldCandidate &b) {
        // Field 7 with 0.125 and field 3 with 0.12 both round to 12, so the identifier decides and
        // field 3 goes last, as the better one.
        const double ra = std::nearbyint(a.Score * 100), rb = std::nearbyint(b.Score * 100);
        if (ra != rb)
            return ra < rb;
        return a.FieldID > b.FieldID;
    });
    return ranking;
}

// Each column starts at its best candidate and steps down its ranking for each conflict it loses.
// Indexes only fall, so the loop must end; it does so after a pass without a conflict.
QList<int> resolveConflicts(const QList<QList<TFieldCandidate>> &rankings)
{
    const qsizetype n = rankings.size();
    QList<int> p(n);
    for (qsizetype i = 0; i < n; ++i)
        p[i] = int(rankings.at(i).size()) - 1;
    bool changed = true;
    while (changed) {
        changed = false;
        for (qsizetype i = 0; i < n; ++i) {
            if (p[i] < 0)
                continue;
            const QList<TFieldCandidate> &ri = rankings.at(i);
            for (qsizetype j = 0; j < i; ++j) {
                if (p[j] < 0)
                    continue;
                const QList<TFieldCandidate> &rj = rankings.at(j);
                if (rj.at(p[j]).FieldID != ri.at(p[i]).FieldID)
                    continue;
                const double si = ri.at(p[i]).Score, sj = rj.at(p[j]).Score;
                // The unrounded scores decide here, unlike in rankCandidates.
                if (si > sj) {
                    --p[j];
                } else if (si < sj) {
                    --p[i];
                } else {
                    // On equal scores the next candidates are compared, going down while those tie
                    // too. The column with the better fallback gives way, one that runs out first
                    // keeps the field, and if both run out the later column yields. With 0.9 then
                    // 0.6 for column i and 0.9 then 0.4 for column j, column i moves to its 0.6.
                    int a = p[i] - 1, b = p[j] - 1;
                    while (a >= 0 && b >= 0 && ri.at(a).Score == rj.at(b).Score) {
                        --a;
                        --b;
                    }
                    if (a < 0 && b < 0)
                        --p[i];
                    else if (b < 0)
                        --p[i];
                    else if (a < 0)
                        --p[j];
                    else if (rj.at(b).Score >= ri.at(a).Score)
                        --p[j];
                    else
                        --p[i];
                }
                changed = true;
                // The loser's index may now be -1, which must not be used for another lookup; the
                // next pass checks its new candidate.
                break;
            }
        }
    }
    return p;
}

void assignMapping(ArrayOfQVListImportSourceColumn &columns, const QList<QList<TFieldCandidate>> &rankings,
                   const QList<int> &chosen, const QHash<qint32, std::shared_ptr<QVField>> &fieldsById,
                   QHash<qint32, int> &usage)
{
    for (auto it = usage.begin(); it != usage.end(); ++it)
        it.value() = 0;
    bool keySet = false;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QVListImportSourceColumn &column = *columns[i];
        std::shared_ptr<QVField> field;
        // An identifier absent from fieldsById yields a null pointer, and the column is then
        // treated like one without a candidate.
        if (i < chosen.size() && chosen.at(i) >= 0)
            field = fieldsById.value(rankings.at(i).at(chosen.at(i)).FieldID);
        if (field) {
            column.Enabled = true;
            column.FieldID = field->ID;
            ++usage[field->ID];
            if (field->PrimaryKey && !keySet) {
                column.PrimaryKey = true;
                column.Required = true;
                keySet = true;
            }
        } else {
            column.Enabled = false;
            column.FieldID = 0;
        }
    }
}

void autoMapColumns(ArrayOfQVListImportSourceColumn &columns, TMatchCache &cache,
                    const QList<QStringList> &previewRows, bool headerRow,
                    const QHash<qint32, std::shared_ptr<QVField>> &fieldsById, QHash<qint32, int> &usage,
                    const FieldSuggester &suggest, const std::function<void(int, const QString &)> &progress)
{
    cache.clear();
    // Clearing fields and counts before the first request keeps the two in step if the suggester
    // throws midway.
    for (auto &column : columns)
        column->FieldID = 0;
    for (auto it = usage.begin(); it != usage.end(); ++it)
        it.value() = 0;
    QList<QList<TFieldCandidate>> rankings;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVListImportSourceColumn &column = *columns.at(i);
        if (progress) {
            progress(int(i), column.Header.isEmpty() ? TranslateText(QStringLiteral("Analyzing Column")) +
                                                           u' ' + QString::number(column.Order + 1)
                                                     : TranslateText(QStringLiteral("Analyzing")) +
                                                           QStringLiteral(" \"") + column.Header + u'"');
        }
        rankings.append(rankCandidates(LoadFieldSuggestions(cache, column, previewRows, headerRow, suggest)));
    }
    if (progress)
        progress(int(columns.size()), TranslateText(QStringLiteral("Determining best matches")));
    assignMapping(columns, rankings, resolveConflicts(rankings), fieldsById, usage);
}

void pickFieldForColumn(ArrayOfQVListImportSourceColumn &columns, int index, const QVField &field,
                        QHash<qint32, int> &usage)
{
    QVListImportSourceColumn &column = *columns[index];
    // Picking the current field again changes nothing, not even the key mark.
    if (column.FieldID == field.ID)
        return;
    // The test keeps a count from falling below 0 when the table has no entry for the old field.
    if (column.FieldID != 0 && usage.value(column.FieldID) > 0)
        --usage[column.FieldID];
    column.FieldID = field.ID;
    ++usage[field.ID];
    if (field.PrimaryKey &&
        std::none_of(columns.cbegin(), columns.cend(), [](const auto &c) { return c->PrimaryKey; }))
        column.PrimaryKey = true;
}

FieldSuggester listManagerSuggester(std::shared_ptr<QVListManagerSoap> listManager, const QString &token)
{
    // The closure shares ownership of the proxy, so it can outlive the caller's pointer. The token
    // is a copy taken now; a new token needs a new suggester.
    return [listManager, token](const QString &header, const QStringList &sample, QVFieldType &type) {
        return listManager->GetFieldSuggestions(token, header, sample, type);
    };
}
