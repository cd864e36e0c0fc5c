/*
 * Holds the process-wide user data store behind a mutex; callers get a shared pointer that
 * outlives a later replacement.
 */
#include "foundation/UserData.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::shared_ptr<UserDataStore> g_store;

} // namespace

void setUserDataStore(std::shared_ptr<UserDataStore> store)
{
    std::lock_guard lock(g_mutex);
    g_store = std::move(store);
}

std::shared_ptr<UserDataStore> userDataStore()
{
    std::lock_guard lock(g_mutex);
    return g_store;
}
