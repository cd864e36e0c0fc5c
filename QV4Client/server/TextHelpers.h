#pragma once

// Win1252ToWide and WideToWin1252 live with the code page, for the libraries below the server.
#include "platform/Windows1252.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringView>

#include <memory>
#include <stdexcept>
#include <type_traits>

class QAbstractItemModel;
class QTreeWidget;
class QTreeWidgetItem;

// Small routines that turn server values into display text and back.

// A text that is not a value of the type it is read as.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// "true", "yes", "1", "y" and "false", "no", "0", "n", "" after trimming blanks and control
// characters, in any case of the ASCII letters; anything else throws EConvertError.
bool TextToBool(const QString &text);

// The translated name of a deployment state (QVDeploymentStatus by value); "NA" for an unknown one.
QString DeploymentStatusText(int status);
template <typename Status>
requires std::is_enum_v<Status> QString DeploymentStatusText(Status status)
{
    return DeploymentStatusText(static_cast<int>(status));
}

// A recurring deployment's schedule: Frequency by QVRecurringScheduleType value (0 daily, 1 weekly,
// 2 monthly), the first run and the last day.
struct RecurrenceSchedule
{
    int frequency = 0;
    QDateTime startDate;
    QDateTime endDate;
};

// The console's date-time values: days since 1899-12-30, the fraction being the local time of day.
// 2.0 (1900-01-01 00:00) stands for "no date".
double DateTimeToValue(const QDateTime &dateTime);
QDateTime DateTimeFromValue(double value);

// The sentence that describes when a deployment runs: its recurrence when it has one (schedule not
// null), else its single run at scheduleDate. Words are translated one by one; dates and times take
// the default locale's formats.
QString FormatScheduleText(const RecurrenceSchedule *schedule, double scheduleDate);
QString FormatScheduleText(const RecurrenceSchedule *schedule, const QDateTime &scheduleDate);

// The same over the contract's QVDeploymentSchedule (Frequency, StartDate, EndDate), null for none.
template <typename Schedule, typename Date>
QString FormatScheduleText(const std::shared_ptr<Schedule> &schedule, const Date &scheduleDate)
{
    if (!schedule)
        return FormatScheduleText(static_cast<const RecurrenceSchedule *>(nullptr), scheduleDate);
    const auto toDateTime = [](const auto &value) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(value)>>)
            return DateTimeFromValue(double(value));
        else
            return QDateTime(value);
    };
    const RecurrenceSchedule plain{static_cast<int>(schedule->Frequency), toDateTime(schedule->StartDate),
                                   toDateTime(schedule->EndDate)};
    return FormatScheduleText(&plain, scheduleDate);
}

// Whether the whole text is one e-mail address: a local part of the allowed characters with single
// dots between runs, "@", and two or more labels of letters and digits with single inner hyphens.
bool IsValidEmail(const QString &address);

// The lower-cased name of the character set of an HTML text: its "charset=" declaration, else
// "windows-1252" for pure ASCII text, else "utf-8".
QString DetectCharsetName(const QString &html);

// The entry of the server's encodings (QVEncodingInfo: CodePage, WebName) for an HTML text: the one
// whose WebName matches DetectCharsetName in any case, else the UTF-8 one (code page 65001), else null.
template <typename Encoding>
std::shared_ptr<Encoding> DetectCharset(const QString &html,
                                        const QList<std::shared_ptr<Encoding>> &encodings)
{
    const QString name = DetectCharsetName(html);
    for (const auto &encoding : encodings) {
        if (encoding && QString(encoding->WebName).toLower() == name)
            return encoding;
    }
    for (const auto &encoding : encodings) {
        if (encoding && encoding->CodePage == 65001)
            return encoding;
    }
    return nullptr;
}

namespace QVWebServices {
struct QVEncodingInfo;
}
// The same over the session's AvailableEncodings, which the first call fills from the creative
// builder service (GetAvailableEncodings with the session token). Server faults pass to the caller.
std::shared_ptr<QVWebServices::QVEncodingInfo> DetectCharset(const QString &html);

// "<" becomes "&lt" and ">" becomes "&gt" (no semicolon: the pages that show the result read them so);
// with stripSlashAndDot every "/" and "." is removed too.
QString EscapeAngleBrackets(const QString &text, bool stripSlashAndDot);

// The node under which the item named by a "\"-separated path belongs: the part after the last "\" is
// dropped, the rest is matched against node texts level by level from the first root node (exactly,
// case-sensitive). Null for an empty path or when a part is not found; a path without "\" gives the
// first root node.
QTreeWidgetItem *FindTreeNodeByPath(QTreeWidget *treeView, const QString &path);
// The same over column 0 of a model; an invalid index for none.
QModelIndex FindTreeNodeByPath(const QAbstractItemModel *model, const QString &path);
