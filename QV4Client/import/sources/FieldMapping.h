#pragma once

#include "server/QVWebServices.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

// The server's field suggestions for one column, cached under the column's order.
struct TColumnAnalysis
{
    QString Header;
    QVWebServices::QVFieldType SuggestedType{};
    QMap<qint32, double> Scores; // field identifier to score
};

using TMatchCache = std::map<qint32, TColumnAnalysis>;

// Asks the server (GetFieldSuggestions) for a header and its sample values.
using FieldSuggester = std::function<QVWebServices::ArrayOfQVSuggestedFieldScore(
    const QString &header, const QStringList &sample, QVWebServices::QVFieldType &suggestedType)>;

// The preview holds at most this many records, and so does a column's sample.
inline constexpr qsizetype MaxPreviewRecords = 500;

// The distinct values of the field at `order` of the preview's data records, in the order first seen.
// Values are compared as they stand (Unicode), so two texts that differ only in characters an 8-bit
// code page lacks stay two values.
QStringList sampleValuesFor(const QList<QStringList> &previewRows, qint32 order, bool headerRow);

// Fills or reuses the column's analysis: reused while its header is unchanged, asked again otherwise.
TColumnAnalysis &LoadFieldSuggestions(TMatchCache &cache,
                                      const QVWebServices::QVListImportSourceColumn &column,
                                      const QList<QStringList> &previewRows, bool headerRow,
                                      const FieldSuggester &suggest);

struct TFieldCandidate
{
    qint32 FieldID = 0;
    double Score = 0;
};

// The column's candidates, worst first: by score x 100 rounded half to even, and among equal rounded
// scores the lowest field identifier last (best).
QList<TFieldCandidate> rankCandidates(const TColumnAnalysis &analysis);

// The index of each column's chosen candidate after columns that compete for one field have given way;
// -1 for a column left without one.
QList<int> resolveConflicts(const QList<QList<TFieldCandidate>> &rankings);

// Applies the choice to the columns: a column whose candidate is a known field is enabled and mapped
// (the first one on a key field becomes key and required); every other column is disabled and unmapped.
// usage (field identifier to count) is rebuilt from the mapped columns.
void assignMapping(QVWebServices::ArrayOfQVListImportSourceColumn &columns,
                   const QList<QList<TFieldCandidate>> &rankings, const QList<int> &chosen,
                   const QHash<qint32, std::shared_ptr<QVWebServices::QVField>> &fieldsById,
                   QHash<qint32, int> &usage);

// The automatic mapping of all columns, without its window: the cache is cleared first, every column's
// suggestions are loaded (progress(i, text) before column i), conflicts are resolved and the mapping is
// applied. A fault of the server leaves the columns as far as they got (fields cleared).
void autoMapColumns(QVWebServices::ArrayOfQVListImportSourceColumn &columns, TMatchCache &cache,
                    const QList<QStringList> &previewRows, bool headerRow,
                    const QHash<qint32, std::shared_ptr<QVWebServices::QVField>> &fieldsById,
                    QHash<qint32, int> &usage, const FieldSuggester &suggest,
                    const std::function<void(int, const QString &)> &progress = {});

// The picker flow's change of one column's field: counts follow, and the column becomes the key column
// when its new field is a key field and no column is one yet.
void pickFieldForColumn(QVWebServices::ArrayOfQVListImportSourceColumn &columns, int index,
                        const QVWebServices::QVField &field, QHash<qint32, int> &usage);

// A suggester over a list-manager proxy.
FieldSuggester listManagerSuggester(std::shared_ptr<QVWebServices::QVListManagerSoap> listManager,
                                    const QString &token);
