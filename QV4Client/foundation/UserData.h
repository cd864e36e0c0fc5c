#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The user's own data on the server: byte values addressed by a category and a name within it, kept
// per user so that they follow the user to any workstation. The session implements it over the
// creative-builder service (with the session token); server faults leave these calls as exceptions.
class UserDataStore
{
public:
    virtual ~UserDataStore() = default;

    // The stored bytes; what comes back for a name never stored is the server's choice.
    virtual QByteArray getUserData(const QString &category, const QString &name) = 0;
    // The names stored in the category.
    virtual QStringList getUserDataCategory(const QString &category) = 0;
    // Stores or replaces the value.
    virtual void setUserData(const QString &category, const QString &name, const QByteArray &stuff) = 0;
    virtual void deleteUserData(const QString &category, const QString &name) = 0;
};

// Filled by the session once it can reach the server; null until then (nothing is read or stored).
void setUserDataStore(std::shared_ptr<UserDataStore> store);
std::shared_ptr<UserDataStore> userDataStore();
