#pragma once

#include "SandboxState.h"

#include <QDateTime>
#include <QList>

#include <vector>

namespace qv::sandbox {

// What a list query found: recipients of recipient lists, or entries of suppression lists (each with
// its list and its value). The result stays with the session until the next query.
struct SandboxQueryResult
{
    bool suppression = false;
    QList<qint32> includedLists;
    std::vector<qint32> ids;          // recipient IDs, or entry IDs
    std::vector<QString> entryValues; // suppression: the value of each entry, aligned with ids
};

// Runs the criteria over the account. Recipients of the included recipient lists (each once, in the
// order they are met) stay unless an excluded list holds them: an excluded recipient list by
// membership, an excluded suppression list by the address (or its domain, or the MD5 of the address
// for the hashed kind). The field rows, the preference rows and the event rows each form one
// expression (parentheses first, then AND before OR, as SQL reads them), and a recipient must satisfy
// all three. A suppression query takes the entries of the included suppression lists, less those
// whose value an excluded suppression list also holds, and applies the field rows to the value.
// Bad criteria (an unknown list, parentheses that do not match) are a fault.
SandboxQueryResult runListQuery(SandboxState &state, const qvws::QVListCriteria &criteria, bool suppression,
                                const QDateTime &now);

// A recipient that was removed from lists leaves the session's result when none of the lists the
// result was drawn from still holds it, as the results grid's row deletion expects.
void forgetRemovedRecipient(SandboxState &state, const QString &token, qint32 recipientId);

// The address a recipient is known by: the value of the first e-mail field it has, else empty.
QString recipientAddress(const SandboxState &state, const SandboxRecipient &recipient);

// How a suppression list of the type recognises an address: the address itself, its domain, or the
// MD5 of the address in lower case, compared with the list's entries trimmed and case-folded.
QString suppressionKey(qvws::QVListType type, const QString &address);

// RFC 4180 text of one row: fields quoted when they hold a comma, a quote, CR or LF.
QString csvLine(const QStringList &fields);

} // namespace qv::sandbox
