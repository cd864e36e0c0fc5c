#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QString>

// The spam score report page: the report's score and broken rules as an HTML table, every text from
// the server escaped, UTF-8 and saying so.
QString spamReportHtml(const QVWebServices::SAReport &report, const QDateTime &now);

// A score or a rule's points as the server wrote it: read with a full stop as the decimal mark, or
// with a comma when that fails, and written back in the shortest form with that mark. A text that is
// neither stays as it came.
QString spamReportNumber(const QString &text);

// "SAreport.htm" in the per-user "temp" folder (made when missing), written anew; the file's path, or
// an empty text when it could not be written.
QString writeSpamReport(const QVWebServices::SAReport &report, const QString &tempFolder);
