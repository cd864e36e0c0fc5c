#pragma once

#include "server/QVWebServices.h"

#include <QString>

// Whether a source column of an import may be mapped to a destination field, and the question to ask
// when it should not. Shared by the import wizard's column mapping and the new-field dialog.

// The lower-case word of a field type, as the messages and field lists show it ("email", "string", ...).
QString FieldTypeName(QVWebServices::QVFieldType type);

// What the import found out about a source column, as far as the compatibility test needs it.
struct TColumnDescription
{
    QVWebServices::QVFieldType DetectedType = QVWebServices::QVFieldType::QVFT_STRING;
    bool LooksStatic = false; // one distinct value in the column (a single value for the whole list)
};

// One field an import can map to: its name (8-bit text), its type and whether it stores one value for
// the whole list.
struct TFieldEntry
{
    QString Name;
    QVWebServices::QVFieldType FieldType = QVWebServices::QVFieldType::QVFT_STRING;
    bool ListField = false;
};

// Whether the column's detected type suits the field's type (the type table alone).
bool FieldTypesCompatible(QVWebServices::QVFieldType columnType, QVWebServices::QVFieldType fieldType);

// True when the column may be mapped to the field with Warning empty; otherwise false with Warning
// holding the translated question to put to the user. No server call, no exception.
bool CheckFieldCompatibility(const TColumnDescription &Column, const TFieldEntry &Field, QString &Warning);
