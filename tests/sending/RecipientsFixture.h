/*
 * Builds small service objects for tests and stands in for the server behind page 2 with answers
 * held in public members. A test fills those members, hands FakeRecipientsServer to the code under
 * test, then asks count() which requests were made. Each override first records its name through
 * note() and then answers from the members or throws, so failed calls are counted too. The mutex
 * covers only the call log: fill the answer members before another thread can start calling.
 */
#pragma once

#include "sending/wizard/SendRecipients.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <memory>

// Builders of the contract objects page 2 works on, and a server held in memory that counts its calls.
namespace recipientsfixture {

namespace qvws = QVWebServices;

// Name and ParseName get the same text, and DefaultValue is an empty object rather than null, so a
// test can set its parts directly.
inline std::shared_ptr<qvws::QVSAMVariable>
variable(qint32 id, const QString &name, qvws::QVVariableType type,
         qvws::QVEditorType editor = qvws::QVEditorType::QVET_STRING)
{
    auto v = std::make_shared<qvws::QVSAMVariable>();
    v->ID = id;
    v->Name = name;
    v->ParseName = name;
    v->VariableType = type;
    v->EditorType = editor;
    v->DefaultValue = std::make_shared<qvws::QVVariableValue>();
    return v;
}

// The id list is taken by value and moved into the field, so the caller's own list is left alone
// unless it was moved in.
inline std::shared_ptr<qvws::QVCompatibleField> field(qint32 id, const QString &name, qvws::ArrayOfInt common)
{
    auto f = std::make_shared<qvws::QVCompatibleField>();
    f->ID = id;
    f->Name = name;
    f->CommonLists = std::move(common);
    return f;
}

inline std::shared_ptr<qvws::QVComboValue> comboValue(const QString &value, const QString &display)
{
    auto c = std::make_shared<qvws::QVComboValue>();
    c->Value = value;
    c->Display = display;
    return c;
}

inline std::shared_ptr<qvws::QVInboundAddress> inboundAddress(qint32 id, const QString &email)
{
    auto a = std::make_shared<qvws::QVInboundAddress>();
    a->ID = id;
    a->Email = email;
    return a;
}

class FakeRecipientsServer : public sendwizard::RecipientsServer
{
public:
    // The fields offered per variable type (the same whatever the lists).
    QHash<int, qvws::ArrayOfQVCompatibleField> fields;
    // Keyed by variable id alone; the first argument of comboValues() plays no part in the answer.
    QHash<qint32, qvws::ArrayOfQVComboValue> combos;
    qvws::ArrayOfQVSAMList lists; // what GetSelectedLists knows
    qvws::ArrayOfQVSAMAttachment attachmentList;
    qvws::ArrayOfQVSAMList suppression;
    QHash<QString, QByteArray> setups;
    bool setupFails = false;
    qvws::ArrayOfQVInboundAddress inbound; // the client's reply-to addresses
    // Handed out through the reference parameter of inboundAddresses(), and only when inboundFails
    // is false.
    qint32 inboundDefault = -1;
    bool inboundFails = false;

    // Mutable so that the const count() can lock it.
    mutable QMutex lock;
    QStringList calls;

    // A type without an entry gives an empty list, not an error.
    qvws::ArrayOfQVCompatibleField compatibleFields(qvws::QVVariableType type,
                                                    const qvws::ArrayOfInt &) override
    {
        note(QStringLiteral("GetCompatibleFields %1").arg(int(type)));
        return fields.value(int(type));
    }
    qvws::ArrayOfQVComboValue comboValues(qint32, qint32 variableId) override
    {
        note(QStringLiteral("GetVariableComboValues %1").arg(variableId));
        return combos.value(variableId);
    }
    // The result follows the order of lists, not of ids. Unknown ids are dropped, and an id given
    // twice still yields its list once.
    qvws::ArrayOfQVSAMList selectedLists(const qvws::ArrayOfInt &ids) override
    {
        note(QStringLiteral("GetSelectedLists"));
        qvws::ArrayOfQVSAMList found;
        for (const auto &list : lists) {
            if (ids.contains(list->ID))
                found.append(list);
        }
        return found;
    }
    qvws::ArrayOfQVSAMAttachment attachments() override
    {
        note(QStringLiteral("GetAttachments"));
        return attachmentList;
    }
    qvws::ArrayOfQVSAMList suppressionLists() override
    {
        note(QStringLiteral("SAMGetSuppressionLists"));
        return suppression;
    }
    // A missing name and a forced failure throw the same exception, so a caller cannot tell them
    // apart.
    QByteArray storedSetup(const QString &creativeName) override
    {
        note(QStringLiteral("GetUserData"));
        if (setupFails || !setups.contains(creativeName))
            throw std::runtime_error("no such user data");
        return setups.value(creativeName);
    }
    void storeSetup(const QString &creativeName, const QByteArray &bytes) override
    {
        note(QStringLiteral("SetUserData"));
        setups.insert(creativeName, bytes);
    }

    // When it throws, defaultId keeps the value the caller gave it.
    qvws::ArrayOfQVInboundAddress inboundAddresses(qint32 &defaultId) override
    {
        note(QStringLiteral("GetInboundAddresses"));
        if (inboundFails)
            throw std::runtime_error("reply-to addresses unavailable");
        defaultId = inboundDefault;
        return inbound;
    }

    // Matches by prefix: "GetCompatibleFields" counts the calls for all types, while
    // "GetCompatibleFields 1" would also count a call for type 12.
    int count(const QString &prefix) const
    {
        QMutexLocker guard(&lock);
        int n = 0;
        for (const QString &call : calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }
    void clearCalls()
    {
        QMutexLocker guard(&lock);
        calls.clear();
    }

private:
    void note(const QString &call)
    {
        QMutexLocker guard(&lock);
        calls.append(call);
    }
};

} // namespace recipientsfixture
