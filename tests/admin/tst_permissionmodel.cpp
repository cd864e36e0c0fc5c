// Permissions of groups and users on one kind of resource: loading, who may change what, inheritance
// through the group tree, the click cycle and saving only what changed.

#include "AdminFixture.h"

#include <QTest>

using namespace adminfixture;
using qv::test::TestSoapServer;
using ws::QVPermissionFlag;
using ws::QVResourceType;
using SM = ws::QVSendMessageSoap;

namespace {

// Returned by shared pointer because the response arrays hold pointers, so a helper's result can
// go straight into a braced list such as the one in Flags::script.
std::shared_ptr<ws::QVCategory> category(qint32 id, const QString &name)
{
    auto c = std::make_shared<ws::QVCategory>();
    c->ID = id;
    c->Name = name;
    return c;
}

// Takes the ID of a permission type, not its column. With the types scripted in Flags::script, ID
// 100 is read back as p = 0 and ID 101 as p = 1.
std::shared_ptr<ws::QVPermission> flag(qint32 type, QVPermissionFlag value)
{
    auto p = std::make_shared<ws::QVPermission>();
    p->PermissionTypeID = type;
    p->Flag = value;
    return p;
}

// One resource's row of flags. It names the resource by ID, while the tests read the cell back by
// index: ID 7 is r = 0 and ID 8 is r = 1.
std::shared_ptr<ws::QVResourcePermission> entry(qint32 resource, ws::ArrayOfQVPermission flags)
{
    auto e = std::make_shared<ws::QVResourcePermission>();
    e->ResourceID = resource;
    e->Permissions = std::move(flags);
    return e;
}

std::shared_ptr<ws::QVGroupResourcePermissions> groupFlags(qint32 group,
                                                           ws::ArrayOfQVResourcePermission entries)
{
    auto r = std::make_shared<ws::QVGroupResourcePermissions>();
    r->GroupID = group;
    r->ResourcePermissions = std::move(entries);
    return r;
}

std::shared_ptr<ws::QVUserResourcePermissions> userFlags(qint32 user, ws::ArrayOfQVResourcePermission entries)
{
    auto r = std::make_shared<ws::QVUserResourcePermissions>();
    r->UserID = user;
    r->ResourcePermissions = std::move(entries);
    return r;
}

std::shared_ptr<ws::QVPermissionType> type(qint32 id, const QString &name)
{
    auto t = std::make_shared<ws::QVPermissionType>();
    t->ID = id;
    t->Name = name;
    t->ResourceType = QVResourceType::QVRT_LISTCAT;
    return t;
}

// The flags as the service messages carry them, used to build responses and to check what was
// sent. Values read from the model are compared with the quint8 Pf constants instead. As numbers
// they run from no access 0 through deny 1 and allow 2 to allow all 3, which the cycle strings in
// clickCycles_data rely on.
constexpr auto None = QVPermissionFlag::QVPF_NOACCESS;
constexpr auto Deny = QVPermissionFlag::QVPF_DENY;
constexpr auto Allow = QVPermissionFlag::QVPF_ALLOW;
constexpr auto AllowAll = QVPermissionFlag::QVPF_ALLOWALL;

// The flags the server holds, the list categories 7 and 8 as resources, types 100 "View" and 101 "Edit".
struct Flags
{
    ws::ArrayOfQVGroupResourcePermissions groups;
    ws::ArrayOfQVUserResourcePermissions users;
    // What the logged-in user holds, which decides what may be edited and is separate from the
    // flags shown for groups and users. Left empty, it means a user without any record.
    ws::ArrayOfQVResourcePermission effective;

    // Sets up the answers for the three calls that loading a list-category grid makes. It has to
    // run before GetResources and LoadPermissions, and a test that wants a different answer for
    // one of them must register it afterwards.
    void script(TestSoapServer &server) const
    {
        SM::GetListCategoriesResponse categories;
        categories.result = {category(7, QStringLiteral("Newsletters")),
                             category(8, QStringLiteral("Events"))};
        server.on(QStringLiteral("GetListCategories")).respondWith(categories);
        UM::GetResourcePermissionsResponse permissions;
        permissions.GroupPermissions = groups;
        permissions.UserPermissions = users;
        // The order here fixes the column index p: View is 0 and Edit is 1 throughout the tests.
        permissions.PermissionTypes = {type(100, QStringLiteral("View")), type(101, QStringLiteral("Edit"))};
        server.on(QStringLiteral("GetResourcePermissions")).respondWith(permissions);
        UM::GetEffectiveResourcePermissionsResponse mine;
        mine.result = effective;
        server.on(QStringLiteral("GetEffectiveResourcePermissions")).respondWith(mine);
    }
};

// A loaded manager with its grid. The struct owns the manager, and the entity pointers handed out
// by group() and user() are borrowed from it, so keep the struct alive while using them. Cells are
// addressed by r, the resource index, and p, the permission type index.
struct Loaded
{
    std::unique_ptr<TUserManager> manager;
    TUMCategories categories;
    TPermissionTypes types;

    TEntity *group(qint32 id) const { return manager->groupById(id); }
    TEntity *user(qint32 id) const { return userById(*manager, id); }
    // The flag after inheritance, as opposed to GetPermission(r, p).Flag(), which is the entity's
    // own. A sub-group with own flag 0 under a parent with allow all shows 3 here.
    quint8 shown(TEntity *entity, qsizetype r = 0, qsizetype p = 0) const
    {
        return entity->EffectiveFlag(entity->GetPermission(r, p));
    }
    // A click changes one entity's own flag, but that can alter what others inherit in the same
    // cell, so the cell is recalculated right after. Other cells do not depend on it and are left
    // alone.
    void click(TEntity *entity, qsizetype r = 0, qsizetype p = 0) const
    {
        entity->CyclePermission(r, p);
        manager->RecalculateInherited(r, p);
    }
};

// Runs the load in the order it needs: the tree first, then the scripted answers, the resources,
// the permissions of those resources, and last the inheritance.
Loaded loadFlags(TestSoapServer &server, const Flags &flags, const Tree &tree = {})
{
    Loaded loaded;
    loaded.manager = loadedManager(server, tree);
    flags.script(server);
    loaded.categories = loaded.manager->GetResources(QVResourceType::QVRT_LISTCAT);
    loaded.types = loaded.manager->LoadPermissions(loaded.categories, QVResourceType::QVRT_LISTCAT);
    // Inheritance is worked out one cell at a time, so a full load needs a pass over resources
    // times types, here 2 x 2 = 4 calls. Without it shown() would not reflect the flags just
    // loaded.
    for (qsizetype r = 0; r < loaded.manager->resourceCount(); ++r) {
        for (qsizetype p = 0; p < loaded.manager->permissionTypeCount(); ++p)
            loaded.manager->RecalculateInherited(r, p);
    }
    // Forgets the requests made by loading, so a test can count its own from zero.
    server.clearRequests();
    return loaded;
}

} // namespace

class TestPermissionModel : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = std::make_unique<TestSoapServer>();
        // The session outlives a single test while the server does not, so a service kept from an
        // earlier test must not be reused with the new server.
        Session().ListManagerService.reset();
    }
    void cleanup() { m_server.reset(); }

    void resourcesOfEveryKind()
    {
        auto manager = loadedManager(*m_server);
        SM::GetListCategoriesResponse listCategories;
        listCategories.result = {category(7, "Newsletters"), category(8, "Events")};
        m_server->on("GetListCategories").respondWith(listCategories);
        ws::QVListManagerSoap::GetListsResponse lists;
        auto list = std::make_shared<ws::QVList>();
        list->ID = 70;
        list->Name = QStringLiteral("Monthly");
        lists.result = {list};
        // Lists are fetched once per category, in category order: the first answer goes to
        // category 7 and the empty one to category 8.
        m_server->on("GetLists")
            .respondWith(lists)
            .then()
            .respondWith(ws::QVListManagerSoap::GetListsResponse{});
        TUMCategories got = manager->GetResources(QVResourceType::QVRT_LIST);
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0]->ID, 7);
        QCOMPARE(got[0]->Resources.size(), 1);
        QCOMPARE(got[0]->Resources[0]->Name, QStringLiteral("Monthly"));
        QVERIFY(got[1]->Resources.isEmpty());
        const auto asked = m_server->requests("GetLists");
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[1].requestAs<ws::QVListManagerSoap::GetListsRequest>().CategoryID, 8);
        QCOMPARE(asked[0].requestAs<ws::QVListManagerSoap::GetListsRequest>().Token, QStringLiteral("TOKEN"));
        // No list-type filter: every type is asked for.
        QVERIFY(asked[0].requestAs<ws::QVListManagerSoap::GetListsRequest>().ListTypes.size() > 1);

        // Creatives by their category; one whose category is not there is dropped.
        SM::GetCreativeCategoriesResponse creativeCategories;
        creativeCategories.result = {category(3, "Promotions")};
        m_server->on("GetCreativeCategories").respondWith(creativeCategories);
        SM::GetAllCreativesResponse creatives;
        // Creative 31 names category 9, which was not returned. Only 30 and 32 remain under
        // category 3, so index 1 is 32 and not 31.
        for (auto [id, cat] : {std::pair{30, 3}, std::pair{31, 9}, std::pair{32, 3}}) {
            auto creative = std::make_shared<ws::QVCreative>();
            creative->ID = id;
            creative->CategoryID = cat;
            creative->Name = QStringLiteral("C%1").arg(id);
            creatives.result.append(creative);
        }
        m_server->on("GetAllCreatives").respondWith(creatives);
        got = manager->GetResources(QVResourceType::QVRT_CREATIVE);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0]->Resources.size(), 2);
        QCOMPARE(got[0]->Resources[1]->ID, 32);

        // The category kinds and mailboxes sit under one category of ID 0.
        got = manager->GetResources(QVResourceType::QVRT_CREATIVECAT);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0]->ID, 0);
        QCOMPARE(got[0]->Name, QStringLiteral("Categories"));
        QCOMPARE(got[0]->Resources[0]->ID, 3);
        SM::GetInboundAddressesResponse mailboxes;
        auto mailbox = std::make_shared<ws::QVInboundAddress>();
        mailbox->ID = 5;
        mailbox->Email = QStringLiteral("replies@demo.example");
        mailboxes.result = {mailbox};
        m_server->on("GetInboundAddresses").respondWith(mailboxes);
        got = manager->GetResources(QVResourceType::QVRT_MAILBOX);
        QCOMPARE(got[0]->Name, QStringLiteral("Mailboxes"));
        QCOMPARE(got[0]->Resources[0]->Name, QStringLiteral("replies@demo.example"));

        // Attachments and drop folders have no resources here: refused before any call.
        m_server->clearRequests();
        try {
            manager->GetResources(QVResourceType::QVRT_ATTACHMENT);
            QFAIL("no assertion");
        } catch (const EUserManagerAssertion &error) {
            // The message carries the number of the enum value, not its name.
            QCOMPARE(QString::fromStdString(error.what()),
                     QStringLiteral("Unrecognized ResourceType(2) passed to TUserManager.GetResources."));
        }
        QCOMPARE(m_server->requestCount(), 0);
    }

    void flagsLoadPerEntityAndUnknownOnesAreDropped()
    {
        Flags flags;
        // Mixes one good flag with three kinds of unknown ID: type 999, resource 55 and group 777.
        // Only deny for resource 8 and type 101 can land in a cell of group 2, at r = 1, p = 1.
        flags.groups = {
            groupFlags(2, {entry(8, {flag(101, Deny), flag(999, Allow)}), entry(55, {flag(100, Allow)})}),
            groupFlags(777, {entry(7, {flag(100, Allow)})})};
        flags.users = {userFlags(11, {entry(7, {flag(100, AllowAll)})})};
        Loaded l = loadFlags(*m_server, flags);
        QCOMPARE(l.types.size(), 2);
        QCOMPARE(l.types[1]->Name, QStringLiteral("Edit"));
        QCOMPARE(l.manager->resourceCount(), 2);
        QCOMPARE(l.group(2)->GetPermission(1, 1).Flag(), quint8(PfDeny));
        // A type the server does not mention for a loaded resource reads as no access.
        QCOMPARE(l.group(2)->GetPermission(1, 0).Flag(), quint8(PfNoAccess));
        QCOMPARE(l.user(11)->GetPermission(0, 0).Flag(), quint8(PfAllowAll));
        // The entry of a resource not loaded is not kept.
        QCOMPARE(l.manager->ServerGroupPermissions[0]->ResourcePermissions.size(), 1);
        // Even the unreachable user gets its cells.
        QCOMPARE(l.user(13)->permissionCount(), 2);
    }

    void whoMayChangeWhat_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("effectiveRecord");
        QTest::addColumn<qint32>("entity"); // > 0 group, < 0 user
        QTest::addColumn<bool>("editable");
        QTest::newRow("admin, no record") << true << false << 2 << true;
        QTest::newRow("admin, record, root group") << true << true << 1 << true;
        // A user who holds nothing on a resource may not hand out rights on it.
        QTest::newRow("not admin, no record") << false << false << 2 << false;
        QTest::newRow("not admin, record, sub-group") << false << true << 2 << true;
        QTest::newRow("not admin, record, root group") << false << true << 1 << false;
        QTest::newRow("not admin, record, user in root group") << false << true << -10 << false;
        QTest::newRow("not admin, record, user below") << false << true << -11 << true;
    }
    // Checks three cells for each row: the one the effective record lists, another type on the
    // same resource, and a resource without a record. An administrator may edit all three; anyone
    // else needs the record and an entity below the root group.
    void whoMayChangeWhat()
    {
        QFETCH(bool, admin);
        QFETCH(bool, effectiveRecord);
        QFETCH(qint32, entity);
        Tree tree;
        // The first user of the tree is the one logged in, so this must be set before the tree is
        // loaded.
        tree.users[0]->Admin = admin;
        Flags flags;
        // The logged-in user holds type 100 on resource 7 (whatever the flag), nothing on 8.
        if (effectiveRecord)
            flags.effective = {entry(7, {flag(100, Deny)})};
        Loaded l = loadFlags(*m_server, flags, tree);
        TEntity *subject = entity > 0 ? l.group(entity) : l.user(-entity);
        QTEST(subject->GetPermission(0, 0).Editable(), "editable");
        // A type the record does not list is editable for an administrator only.
        QCOMPARE(subject->GetPermission(0, 1).Editable(), admin);
        // Resource 8 has no record in any row, so only the administrator flag can make this cell
        // editable.
        QCOMPARE(subject->GetPermission(1, 0).Editable(), admin);
    }

    // The group and user flags are stored before the effective permissions are asked for. If that
    // second call fails, the exception reaches the caller, the flags stay readable and the cells
    // stay locked.
    void aFaultOfTheEffectiveCallLeavesFlagsButNothingEditable()
    {
        auto manager = loadedManager(*m_server);
        Flags flags;
        flags.groups = {groupFlags(1, {entry(7, {flag(100, Allow)})})};
        flags.script(*m_server);
        // Must follow script(), which registers a normal answer for the same call.
        m_server->on("GetEffectiveResourcePermissions").fault("down", 5);
        const TUMCategories categories = manager->GetResources(QVResourceType::QVRT_LISTCAT);
        QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException,
                                 manager->LoadPermissions(categories, QVResourceType::QVRT_LISTCAT));
        QCOMPARE(manager->groupById(1)->GetPermission(0, 0).Flag(), quint8(PfAllow));
        QVERIFY(!manager->groupById(1)->GetPermission(0, 0).Editable());
    }

    // Allow all on the root reaches sub-groups at any depth, until a group on the way holds its
    // own deny.
    void allowAllPassesDownUntilADeny()
    {
        Flags flags;
        flags.groups = {groupFlags(1, {entry(7, {flag(100, AllowAll)})})};
        Loaded l = loadFlags(*m_server, flags);
        TEntity *sales = l.group(2);
        TEntity *east = l.group(4);
        TEntity *cy = l.user(12); // only in Sales
        QCOMPARE(l.shown(sales), quint8(PfAllowAll));
        QCOMPARE(l.shown(east), quint8(PfAllowAll));
        QCOMPARE(l.shown(cy), quint8(PfAllow)); // users never inherit Allow all
        l.click(sales);
        QCOMPARE(sales->GetPermission(0, 0).Flag(), quint8(PfDeny));
        // An own flag replaces the inherited one even when it is smaller: deny is 1 and the
        // inherited allow all is 3, yet 1 is shown. Taking the larger applies between the several
        // groups of a user.
        QCOMPARE(l.shown(sales), quint8(PfDeny));
        QCOMPARE(l.shown(cy), quint8(PfDeny));
        QCOMPARE(l.shown(east), quint8(PfDeny));
        // Bob is also in Support, which still passes Allow: the larger wins.
        QCOMPARE(l.shown(l.user(11)), quint8(PfAllow));
        // Checks the whole cell for entities the lines above do not name, and prints the faults
        // found if there are any.
        QVERIFY2(inheritedFlagFaults(*l.manager, 0, 0).isEmpty(),
                 qPrintable(inheritedFlagFaults(*l.manager, 0, 0).join('\n')));
    }

    // Inheritance also runs upwards: allow on East (4) makes Sales (2) and then the root (1) show
    // allow, and their direct users follow. It does not come down again into Support (3).
    void anAllowedSubGroupMakesItsParentAllowed()
    {
        Flags flags;
        flags.groups = {groupFlags(4, {entry(7, {flag(100, Allow)})})};
        Loaded l = loadFlags(*m_server, flags);
        QCOMPARE(l.shown(l.group(2)), quint8(PfAllow)); // East's parent
        QCOMPARE(l.shown(l.user(12)), quint8(PfAllow)); // and so its own users
        QCOMPARE(l.shown(l.group(1)), quint8(PfAllow));
        QCOMPARE(l.shown(l.user(10)), quint8(PfAllow));
        QCOMPARE(l.shown(l.group(3)), quint8(PfNoAccess));       // a plain Allow reaches no sibling
        QCOMPARE(l.shown(l.group(4), 1, 0), quint8(PfNoAccess)); // other cells untouched
    }

    // Each cycle string lists the own flag before the first click and after each one, so "0 2 3 0"
    // means none, allow, allow all, none. What is inherited picks the cycle: with nothing
    // inherited a click grants, under an inherited grant that reaches the entity it denies. Users
    // have no allow all step.
    void clickCycles_data()
    {
        QTest::addColumn<qint32>("rootFlag"); // what Head office holds, to give Sales or Cy an inherited flag
        QTest::addColumn<qint32>("entity");
        QTest::addColumn<QString>("cycle");
        QTest::newRow("group, nothing inherited") << int(None) << 2 << "0 2 3 0";
        QTest::newRow("group under Allow all") << int(AllowAll) << 2 << "0 1 0";
        QTest::newRow("user, nothing inherited") << int(None) << -12 << "0 2 0";
        QTest::newRow("user under Allow") << int(Allow) << -10 << "0 1 0";
    }
    void clickCycles()
    {
        QFETCH(qint32, rootFlag);
        QFETCH(qint32, entity);
        Flags flags;
        flags.groups = {groupFlags(1, {entry(7, {flag(100, QVPermissionFlag(rootFlag))})})};
        Loaded l = loadFlags(*m_server, flags);
        TEntity *subject = entity > 0 ? l.group(entity) : l.user(-entity);
        // Reads the own flag, not the effective one, which is why Sales starts at 0 even under an
        // inherited allow all.
        QStringList seen{QString::number(subject->GetPermission(0, 0).Flag())};
        QFETCH(QString, cycle);
        // One click per space in the string: "0 2 3 0" has three spaces, so i runs from 1 to 3 and
        // four values are collected.
        for (int i = 1; i < cycle.count(QLatin1Char(' ')) + 1; ++i) {
            l.click(subject);
            seen << QString::number(subject->GetPermission(0, 0).Flag());
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), cycle);
    }

    // An allow that came up from a sub-group leads to a different cycle from an allow all that
    // came down: the own flag goes 0, 3, 0, with neither plain allow nor deny in between.
    void aGroupUnderAnInheritedAllowTogglesAllowAll()
    {
        // Sales inherits Allow when East below it is allowed.
        Flags flags;
        flags.groups = {groupFlags(4, {entry(7, {flag(100, Allow)})})};
        Loaded l = loadFlags(*m_server, flags);
        TEntity *sales = l.group(2);
        l.click(sales);
        QCOMPARE(sales->GetPermission(0, 0).Flag(), quint8(PfAllowAll));
        l.click(sales);
        QCOMPARE(sales->GetPermission(0, 0).Flag(), quint8(PfNoAccess));
    }

    // Clicking never gives a user allow all, but the server may hold it. Such a cell ignores the
    // click and keeps 3, where a user's usual cycle would move on.
    void aUserHoldingAllowAllCannotBeChanged()
    {
        Flags flags;
        flags.users = {userFlags(12, {entry(7, {flag(100, AllowAll)})})};
        Loaded l = loadFlags(*m_server, flags);
        l.click(l.user(12));
        QCOMPARE(l.user(12)->GetPermission(0, 0).Flag(), quint8(PfAllowAll));
    }

    // Saving compares the current own flags with those the server sent at load time and groups the
    // differences by entity, then resource, then type. With no difference there is no call at all.
    void savingSendsOnlyTheDifferences()
    {
        Flags flags;
        flags.groups = {groupFlags(2, {entry(7, {flag(100, Allow), flag(101, Deny)})})};
        Loaded l = loadFlags(*m_server, flags);
        m_server->on("SetResourcePermissions").respond({});

        l.manager->SavePermissions();
        QCOMPARE(m_server->requestCount(), 0); // nothing changed, nothing sent

        // Changed and changed back: not sent. Cleared: sent as no access. New: sent.
        TEntity *sales = l.group(2);
        l.click(sales, 0, 0); // Allow -> Allow all
        l.click(sales, 0, 0); // Allow all -> none
        l.click(sales, 0, 0); // none -> Allow, as the server holds it
        QCOMPARE(sales->GetPermission(0, 0).Flag(), quint8(PfAllow));
        // Set directly instead of by clicks, so the test does not depend on where the cycle goes
        // from deny.
        sales->GetPermission(0, 1).setFlag(PfNoAccess);
        // Cy goes from none to allow for View on resource 8, a cell the server had no entry for.
        l.click(l.user(12), 1, 0);
        l.manager->SavePermissions();
        QCOMPARE(m_server->requestCount(), 1);
        const auto sent = m_server->lastRequest().requestAs<UM::SetResourcePermissionsRequest>();
        QCOMPARE(sent.GroupPermissions.size(), 1);
        QCOMPARE(sent.GroupPermissions[0]->GroupID, 2);
        QCOMPARE(sent.GroupPermissions[0]->ResourcePermissions.size(), 1);
        const auto cleared = sent.GroupPermissions[0]->ResourcePermissions[0];
        QCOMPARE(cleared->ResourceID, 7);
        // One entry only: View is back at the loaded value and drops out, leaving Edit. The
        // removed deny has to travel as an explicit no access, since leaving it out would look the
        // same as unchanged.
        QCOMPARE(cleared->Permissions.size(), 1);
        QCOMPARE(cleared->Permissions[0]->PermissionTypeID, 101);
        QCOMPARE(cleared->Permissions[0]->Flag, None);
        QCOMPARE(sent.UserPermissions.size(), 1);
        QCOMPARE(sent.UserPermissions[0]->UserID, 12);
        QCOMPARE(sent.UserPermissions[0]->ResourcePermissions[0]->ResourceID, 8);
        QCOMPARE(sent.UserPermissions[0]->ResourcePermissions[0]->Permissions[0]->Flag, Allow);

        // The server's copy is not read again: saving again sends the same.
        l.manager->SavePermissions();
        // The count includes the first save, as the log was not cleared in between.
        QCOMPARE(m_server->requestCount(), 2);
        // The comparison still uses the flags from loading, so both saves find the same two
        // differences and the bodies match exactly.
        QCOMPARE(m_server->lastRequest().body, m_server->requests().first().body);
    }

private:
    // Made new in init() and dropped in cleanup(). Managers are locals of the tests, so they are
    // gone before their server is.
    std::unique_ptr<TestSoapServer> m_server;
};

QTEST_MAIN(TestPermissionModel)
#include "tst_permissionmodel.moc"
