#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QString>

#include <variant>

// The deployment manager's column catalogue (entry numbers 0 to 32, in the order the column picker
// lists them) and what each column shows and sorts by.

enum class DeploySortStyle
{
    Alphabetic,
    Numeric,
    Date,
    Percent // numeric, shown with "%"
};

struct DeployColumnInfo
{
    const char *caption;
    const char *key; // the phrase key under "frmDeployMan"; null for a caption translated as text
    int width;
    int minWidth;
    DeploySortStyle sort;
};

const DeployColumnInfo &deployColumnInfo(int entry);
// The caption, translated.
QString deployColumnCaption(int entry);

// The entries of the columns that hide the server's empty dates.
bool deployColumnHidesEmptyDate(int entry);

// The console's date-time text: the short date, then the long time unless it is exactly midnight;
// empty for an invalid date-time.
QString deploymentDateText(const QDateTime &value);
// Whether a date the server sent stands for "no date" (it arrives as 0, or not at all).
bool isEmptyDeploymentDate(const QDateTime &value);

// The cell text of one deployment in the column.
QString deploymentCellText(const QVWebServices::QVDeployment &deployment, int entry);

// What a column sorts by: numbers as numbers, dates by their value (an empty date as 0), texts
// without regard to letter case.
using DeploySortKey = std::variant<qint64, double, QString>;
DeploySortKey deploymentSortKey(const QVWebServices::QVDeployment &deployment, int entry);
// Negative, zero or positive, as a is before, with or after b.
int compareDeploySortKeys(const DeploySortKey &a, const DeploySortKey &b);
