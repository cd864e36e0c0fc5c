/*
 * Decides whether a source column's values suit a destination field and builds the question to put
 * to the user when they do not. CheckFieldCompatibility is the entry point: it asks the type table
 * in FieldTypesCompatible first and looks at the one-value-per-list rule after that, taking the
 * type words for its message from FieldTypeName. Nothing is kept between calls; the outcome is the
 * return value and the Warning text.
 */
#include "lists/manager/FieldCompatibility.h"

#include "foundation/Translate.h"

using namespace QVWebServices;

// The words are fixed English and do not pass through translation. The switch has no default, so a
// value outside the enumerators falls through to the empty string.
QString FieldTypeName(QVFieldType type)
{
    switch (type) {
    case QVFieldType::QVFT_EMAIL:
        return QStringLiteral("email");
    case QVFieldType::QVFT_STRING:
        return QStringLiteral("string");
    case QVFieldType::QVFT_TEXT:
        return QStringLiteral("text");
    case QVFieldType::QVFT_NUMERIC:
        return QStringLiteral("numeric");
    case QVFieldType::QVFT_DATE:
        return QStringLiteral("date");
    case QVFieldType::QVFT_BOOLEAN:
        return QStringLiteral("boolean");
    case QVFieldType::QVFT_DECIMAL:
        return QStringLiteral("decimal");
    case QVFieldType::QVFT_UNICODE:
        return QStringLiteral("unicode");
    case QVFieldType::QVFT_PREFERENCE:
        return QStringLiteral("preference");
    }
    return {};
}

// The table is not symmetric, so the order of the arguments matters: a numeric column fits a
// decimal field, but a decimal column does not fit a numeric one.
bool FieldTypesCompatible(QVFieldType columnType, QVFieldType fieldType)
{
    switch (fieldType) {
    case QVFieldType::QVFT_EMAIL:
        return columnType == QVFieldType::QVFT_EMAIL;
    case QVFieldType::QVFT_STRING:
    case QVFieldType::QVFT_UNICODE:
        // A string or unicode field takes every detected type except long text.
        return columnType != QVFieldType::QVFT_TEXT;
    case QVFieldType::QVFT_TEXT:
    case QVFieldType::QVFT_PREFERENCE:
        return true;
    case QVFieldType::QVFT_NUMERIC:
        return columnType == QVFieldType::QVFT_NUMERIC || columnType == QVFieldType::QVFT_BOOLEAN;
    case QVFieldType::QVFT_DATE:
        return columnType == QVFieldType::QVFT_DATE;
    case QVFieldType::QVFT_BOOLEAN:
        return columnType == QVFieldType::QVFT_BOOLEAN || columnType == QVFieldType::QVFT_NUMERIC;
    case QVFieldType::QVFT_DECIMAL:
        return columnType == QVFieldType::QVFT_DECIMAL || columnType == QVFieldType::QVFT_NUMERIC ||
               columnType == QVFieldType::QVFT_BOOLEAN;
    }
    return false;
}

bool CheckFieldCompatibility(const TColumnDescription &Column, const TFieldEntry &Field, QString &Warning)
{
    // Clearing first keeps a caller's old question from surviving a successful check.
    Warning.clear();
    if (!FieldTypesCompatible(Column.DetectedType, Field.FieldType)) {
        // The fourth phrase brings its own leading space, so no separator is added before it.
        // Untranslated, a text column on a numeric field starts "The source column appears to
        // contain text values and the selected field holds numeric values. Mapping".
        Warning =
            TranslatePhrase("frmImporter", "frmstring1",
                            QStringLiteral("The source column appears to contain")) +
            QLatin1Char(' ') + FieldTypeName(Column.DetectedType) + QLatin1Char(' ') +
            TranslatePhrase("frmImporter", "frmstring2",
                            QStringLiteral("values and the selected field holds")) +
            QLatin1Char(' ') + FieldTypeName(Field.FieldType) + QLatin1Char(' ') +
            TranslatePhrase("frmImporter", "frmstring3", QStringLiteral("values.")) +
            TranslatePhrase("frmImporter", "frmstring4",
                            QStringLiteral(" Mapping to this field may result in loss of data. Are you sure "
                                           "you want to use this field?"));
        return false;
    }
    // Reached only when the types fit, so a column that breaks both rules gets the type question
    // alone.
    if (Field.ListField && !Column.LooksStatic) {
        Warning =
            TranslatePhrase("frmImporter", "QVMessage1",
                            QStringLiteral("This field type stores one value for the entire list. The source "
                                           "column appears to have more than one unique value. Are you sure "
                                           "you want to use this field?"));
        return false;
    }
    return true;
}
