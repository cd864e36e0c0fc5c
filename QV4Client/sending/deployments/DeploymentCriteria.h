#pragma once

#include "server/QVWebServices.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Which deployments the deployment manager and the deployment picker ask the server for, and the
// stored forms of those criteria and of the manager's column choice (user data "DeployMan").

struct DeploymentCriteria
{
    enum class Range
    {
        None, // a stored range that names none of the four selects no button
        Week,
        Month,
        Year,
        User
    };
    enum Filter
    {
        NoFilter = -1,
        ActiveDeployments = 0,
        ScheduledDeployments = 1,
        CompletedDeployments = 2,
        AllDeployments = 3
    };

    int filter = AllDeployments; // the filter's item index, -1 to 3
    bool excludeOneOffs = false;
    bool searchByScheduledDate = true;
    Range range = Range::Week;
    // The user-defined range's days: the request and the stored value run from the first at 00:00 to
    // the second at 23:59.
    QDate from = QDate::currentDate();
    QDate to = QDate::currentDate();

    friend bool operator==(const DeploymentCriteria &, const DeploymentCriteria &) = default;
};

// The defaults (Week to Date, All Deployments, by scheduled date, one-offs included), dated today.
DeploymentCriteria defaultDeploymentCriteria();

// The stored "DeploymentCriteria": one JSON object, members in their fixed order, no whitespace.
QByteArray deploymentCriteriaToJson(const DeploymentCriteria &criteria);
// The criteria of a stored value; nullopt when it is not a JSON object, lacks a member it needs, holds a
// member of the wrong type, or a date no calendar has. The user-defined days take the dates of the
// stored numbers (their times are set again before each use).
std::optional<DeploymentCriteria> deploymentCriteriaFromJson(QByteArrayView json);
// What the manager starts from: the stored criteria, or the defaults for an empty or unusable value.
DeploymentCriteria deploymentCriteriaOrDefaults(QByteArrayView json);

// The arguments of GetDeployments that the criteria decide.
struct DeploymentRequest
{
    std::shared_ptr<QVWebServices::QVRDateRange> dateRange;
    bool scheduled = false;
    bool active = false;
    bool completed = false;
    bool excludeOneOffs = false;
    bool searchByScheduledDate = false;
};
DeploymentRequest deploymentRequest(const DeploymentCriteria &criteria);

// The user-defined range's bounds as the request and the stored value carry them.
QDateTime deploymentRangeStart(const QDate &from);
QDateTime deploymentRangeEnd(const QDate &to);

// "Current Criteria: Week to Date, Excluding One-Offs, All Deployments", translated word by word.
QString deploymentCriteriaSummary(const DeploymentCriteria &criteria);

// ---- The column choice ----

// The number of entries of the column catalogue.
constexpr int DeployColumnCount = 33;
// ID, Creative, Lists, Created, Processed, List Total, Submitted, %Done, Status.
QList<int> defaultDeployColumns();
// The stored "DefaultCols": one byte per chosen entry, ascending.
QByteArray deployColumnsToBytes(const QList<int> &entries);
// The stored entries, ascending and once each, without numbers beyond the catalogue; the default choice
// when nothing usable is left.
QList<int> deployColumnsFromBytes(QByteArrayView bytes);
// The field each catalogue entry asks the server for.
QVWebServices::QVDeploymentField deployColumnField(int entry);
