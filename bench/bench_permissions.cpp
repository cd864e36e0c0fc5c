// The permission model and its grid at size: 1,000 entities (50 groups, 950 users) x 500 resources x 30
// permission types, with 1% of the cells held by the server.
// - Load: LoadPermissions from the server's answer (already on the wire), beside its peer, reading
//   the same answer into the contract's records alone; the heap held by the cells is reported.
// - Click: one cell's step and the recalculation of its inherited flags over the tree, beside a plain
//   walk of the same tree.
// - Paint: a full screen of the grid (1280 x 800) beside the same rows and columns of plain text in a
//   standard tree view.
// QV_BENCH_QUICK runs a tenth of the size.

#include "HeapPeak.h"

#include "admin/model/UserManager.h"
#include "admin/users/PermissionGrid.h"
#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapTransport.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace QVWebServices;
using UM = QVUserManagerSoap;

namespace {

bool quick()
{
    return std::getenv("QV_BENCH_QUICK") != nullptr;
}

struct Size
{
    int groups, users, resources, types;
};

// The values follow the member order of Size. Entities and resources both shrink to a tenth while
// the types stay at 30, so the quick run has 100 x 50 x 30 = 150,000 cells against 15,000,000.
Size size()
{
    return quick() ? Size{10, 90, 50, 30} : Size{50, 950, 500, 30};
}

// The server's answers, written once.
struct Answers
{
    // Keyed by the operation's bare name, such as GetUsers; each value is a whole response body.
    QHash<QByteArray, QByteArray> byOperation;
};

// Takes the place of the network: a request is answered from the map at once, so a timed load
// covers the client's work and no waiting for a server.
class CannedTransport : public qv::soap::SoapTransport
{
public:
    explicit CannedTransport(const Answers &answers) : m_answers(answers) {}
    qv::soap::HttpResponse post(const qv::soap::HttpRequest &request,
                                const qv::soap::TransportSettings &) override
    {
        // Keeps what follows the last slash of the SOAP action; without a slash, lastIndexOf gives
        // -1 and the whole text is the name. A name that is not in the map gets status 200 with an
        // empty body.
        const QByteArray op = request.soapAction.mid(request.soapAction.lastIndexOf('/') + 1);
        return {200, "OK", {}, m_answers.byOperation.value(op)};
    }

private:
    // Only a reference, so the answers have to stay alive while the transport is in use; loaded()
    // passes the static of answers().
    const Answers &m_answers;
};

// Builds the responses on the first call, from a fixed seed, so each run gets the same tree and
// cells. The IDs have to agree between the answers: groups and resources count from 1, users from
// 1000, types from 100.
Answers &answers()
{
    static Answers made = [] {
        Answers a;
        const Size s = size();
        QRandomGenerator random(7);
        UM::GetGroupsResponse groups;
        QList<qint32> parents;
        for (int g = 1; g <= s.groups; ++g) {
            auto group = std::make_shared<QVGroup>();
            group->ID = g;
            // A parent is drawn from the groups with lower IDs, so there are no cycles and each
            // group leads up to group 1: for g = 4 the draw is 0 to 2 and the parent 1 to 3. Group
            // 1 is set apart because it has no lower group to draw.
            group->ParentID = g == 1 ? 0 : 1 + random.bounded(g - 1);
            group->Name = QStringLiteral("Group %1").arg(g);
            parents.append(group->ParentID);
            groups.result.append(group);
        }
        // A std::function, because the lambda calls itself by name. Each node scans all the
        // parents for its children, and the recursion ends because a child's ID is higher than its
        // parent's.
        const std::function<std::shared_ptr<QVNestedGroup>(qint32)> nest = [&](qint32 id) {
            auto node = std::make_shared<QVNestedGroup>();
            node->ID = id;
            for (int g = 0; g < s.groups; ++g) {
                if (parents.at(g) == id)
                    node->Children.append(nest(g + 1));
            }
            return node;
        };
        groups.Nested.append(nest(1));
        a.byOperation.insert("GetGroups", qv::soap::writeResponse(groups));
        UM::GetUsersResponse users;
        for (int u = 0; u < s.users; ++u) {
            auto user = std::make_shared<QVUser>();
            user->ID = 1000 + u;
            user->FirstName = QStringLiteral("User");
            user->LastName = QString::number(u);
            user->MemberOf = {1 + random.bounded(s.groups)};
            // The first user alone is the administrator, and the same record is returned below as
            // the current user.
            user->Admin = u == 0;
            users.result.append(user);
        }
        a.byOperation.insert("GetUsers", qv::soap::writeResponse(users));
        UM::GetCurrentUserInfoResponse current;
        current.result = users.result.first();
        a.byOperation.insert("GetCurrentUserInfo", qv::soap::writeResponse(current));
        QVSendMessageSoap::GetListCategoriesResponse categories;
        for (int r = 0; r < s.resources; ++r) {
            auto category = std::make_shared<QVCategory>();
            category->ID = 1 + r;
            category->Name = QStringLiteral("Resource %1").arg(r);
            categories.result.append(category);
        }
        a.byOperation.insert("GetListCategories", qv::soap::writeResponse(categories));
        UM::GetResourcePermissionsResponse permissions;
        for (int t = 0; t < s.types; ++t) {
            auto type = std::make_shared<QVPermissionType>();
            type->ID = 100 + t;
            type->Name = QStringLiteral("Type %1").arg(t);
            type->ResourceType = QVResourceType::QVRT_LISTCAT;
            permissions.PermissionTypes.append(type);
        }
        const auto flags = [&](ArrayOfQVResourcePermission &entries) {
            for (int r = 0; r < s.resources; ++r) {
                std::shared_ptr<QVResourcePermission> entry;
                for (int t = 0; t < s.types; ++t) {
                    // One draw in 100 passes, so an entity holds about 150 of its 15,000 cells at
                    // full size.
                    if (random.bounded(100) != 0)
                        continue;
                    // Made at the first cell that passes, so a resource without cells gets no
                    // entry. With 30 types about 26% of the resources get one, as 1 - 0.99^30 is
                    // 0.26.
                    if (!entry) {
                        entry = std::make_shared<QVResourcePermission>();
                        entry->ResourceID = 1 + r;
                        entries.append(entry);
                    }
                    auto flag = std::make_shared<QVPermission>();
                    flag->PermissionTypeID = 100 + t;
                    // The draw of 0 to 2 is raised by one, so an entry never carries the flag
                    // value 0.
                    flag->Flag = QVPermissionFlag(1 + random.bounded(3));
                    entry->Permissions.append(flag);
                }
            }
        };
        for (int g = 1; g <= s.groups; ++g) {
            auto record = std::make_shared<QVGroupResourcePermissions>();
            record->GroupID = g;
            flags(record->ResourcePermissions);
            permissions.GroupPermissions.append(record);
        }
        for (int u = 0; u < s.users; ++u) {
            auto record = std::make_shared<QVUserResourcePermissions>();
            record->UserID = 1000 + u;
            flags(record->ResourcePermissions);
            permissions.UserPermissions.append(record);
        }
        a.byOperation.insert("GetResourcePermissions", qv::soap::writeResponse(permissions));
        // An empty list, but a well-formed response, where a name missing from the map would get
        // an empty body.
        a.byOperation.insert("GetEffectiveResourcePermissions",
                             qv::soap::writeResponse(UM::GetEffectiveResourcePermissionsResponse{}));
        return a;
    }();
    return made;
}

struct Loaded
{
    std::unique_ptr<TUserManager> manager;
    TUMCategories categories;
    TPermissionTypes types;
};

// Loads once and shares the result. The order matters: the transport is set before the manager
// makes its first call, and the resources are fetched before the permissions, which take them.
// What one benchmark changes in the manager stays for those that run after it.
Loaded &loaded()
{
    static Loaded l = [] {
        qv::soap::setDefaultTransport(std::make_shared<CannedTransport>(answers()));
        Session().WebServiceBasePath = QStringLiteral("http://127.0.0.1:1/qvws");
        Loaded made;
        made.manager = std::make_unique<TUserManager>(QStringLiteral("TOKEN"));
        made.manager->LoadGroups();
        made.manager->LoadUsers();
        made.categories = made.manager->GetResources(QVResourceType::QVRT_LISTCAT);
        made.types = made.manager->LoadPermissions(made.categories, QVResourceType::QVRT_LISTCAT);
        return made;
    }();
    return l;
}

// Each pass loads again into the manager that loaded() has already filled, so these are repeat
// loads and not the first one.
void LoadPermissions(benchmark::State &state)
{
    Loaded &l = loaded();
    for (auto _ : state)
        benchmark::DoNotOptimize(l.manager->LoadPermissions(l.categories, QVResourceType::QVRT_LISTCAT));
    const long long peak = peakOf([&] {
        benchmark::DoNotOptimize(l.manager->LoadPermissions(l.categories, QVResourceType::QVRT_LISTCAT));
    });
    state.counters["peak_MB"] = double(peak) / (1024.0 * 1024.0);
    // Counts the places in the grid, whether the server holds them or not: 500 x 30 x 1,000 =
    // 15,000,000 at full size.
    state.counters["cells"] = double(l.manager->resourceCount() * l.manager->permissionTypeCount() *
                                     qsizetype(l.manager->Groups().size() + l.manager->Users().size()));
}
BENCHMARK(LoadPermissions)->Unit(benchmark::kMillisecond);

// The peer: the same answer read into the contract's records, nothing more.
void ReadAnswerOnly(benchmark::State &state)
{
    const QByteArray body = answers().byOperation.value("GetResourcePermissions");
    for (auto _ : state) {
        // Declared inside the loop, so building and releasing the records are both timed. The body
        // is implicitly shared, so handing it over copies no text.
        UM::GetResourcePermissionsResponse response;
        qv::soap::readResponse(*UM::GetResourcePermissionsResponse::soapType().operation,
                               qv::soap::HttpResponse{200, "OK", {}, body}, QStringLiteral("bench"),
                               &response);
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(ReadAnswerOnly)->Unit(benchmark::kMillisecond);

void ClickRecalculate(benchmark::State &state)
{
    Loaded &l = loaded();
    QRandomGenerator random(3);
    QList<TEntity *> entities;
    // Collected before the loop, so that picking an entity costs one index and no walk of the
    // tree.
    l.manager->ForEachEntity([&](TEntity *entity, TGroup *) { entities.append(entity); });
    for (auto _ : state) {
        // The three draws are part of the time. The upper bound is excluded, so the indexes stay
        // below the counts.
        TEntity *entity = entities.at(random.bounded(int(entities.size())));
        const qsizetype r = random.bounded(int(l.manager->resourceCount()));
        const qsizetype p = random.bounded(int(l.manager->permissionTypeCount()));
        entity->CyclePermission(r, p);
        // Comes after the step and takes the same resource and type, so the inherited flags follow
        // from the cell's new value.
        l.manager->RecalculateInherited(r, p);
    }
}
BENCHMARK(ClickRecalculate)->Unit(benchmark::kMicrosecond);

// The peer: one walk of the tree that touches every entity.
void TreeWalk(benchmark::State &state)
{
    Loaded &l = loaded();
    for (auto _ : state) {
        qint64 sum = 0;
        l.manager->ForEachEntity([&](TEntity *entity, TGroup *) { sum += entity->ID; });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(TreeWalk)->Unit(benchmark::kMicrosecond);

// Shared by the grid and its peer, so both get the same window size and the same way of painting.
// Only the viewport is rendered, so the header is not in the time.
template <class View> void paintLoop(benchmark::State &state, View &view)
{
    view.resize(1280, 800);
    view.show();
    // The size is read after the view is shown and laid out, as header and scroll bars take their
    // part of the window.
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        view.viewport()->render(&painter);
    }
}

void PaintGrid(benchmark::State &state)
{
    Loaded &l = loaded();
    EntityTreeModel model;
    model.rebuild(l.manager.get());
    QList<qsizetype> columns;
    QStringList names;
    for (qsizetype p = 0; p < l.manager->permissionTypeCount(); ++p) {
        columns.append(p);
        names.append(l.types.at(p)->Name);
        // Worked out for resource 0, the one setCells shows, before the first paint, so that no
        // recalculation is timed.
        l.manager->RecalculateInherited(0, p);
    }
    model.setCells(0, columns, names);
    EntityGrid grid;
    grid.setModel(&model);
    // Opens all levels, so that nested groups and their users give rows to paint.
    grid.expandAll();
    // With 30 types the widths add up to 225 + 30 x 34 = 1,245 pixels, so all columns fit into the
    // window's 1,280.
    grid.header()->resizeSection(0, 225);
    for (int c = 1; c < model.columnCount(); ++c)
        grid.header()->resizeSection(c, 34);
    paintLoop(state, grid);
}
BENCHMARK(PaintGrid)->Unit(benchmark::kMillisecond);

// The peer: the same rows and columns as plain text items in a standard tree view.
void PaintPlainTree(benchmark::State &state)
{
    const Size s = size();
    QStandardItemModel model(0, 1 + s.types);
    // The 60 rows fill the height of 800 pixels when a row takes 14 or more, as 60 x 14 = 840;
    // rows below the edge are not painted.
    for (int row = 0; row < 60; ++row) {
        QList<QStandardItem *> items;
        for (int c = 0; c <= s.types; ++c)
            items.append(
                new QStandardItem(c == 0 ? QStringLiteral("User %1").arg(row) : QStringLiteral("x")));
        // The model takes ownership of the items, so they are not deleted here.
        model.appendRow(items);
    }
    QTreeView view;
    view.setModel(&model);
    view.header()->resizeSection(0, 225);
    for (int c = 1; c <= s.types; ++c)
        view.header()->resizeSection(c, 34);
    paintLoop(state, view);
}
BENCHMARK(PaintPlainTree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before any widget. loaded() is first called from a benchmark, so the manager is
    // made after it too.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
