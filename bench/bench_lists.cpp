#include "lists/manager/ListsLogic.h"
#include "lists/manager/ListsModels.h"
#include "lists/manager/frmListMan.h"

#include "server/QVUtils.h"

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdlib>

// The list manager's two big builds: the category tree (1,000 categories, a quarter of them listed
// before their parents) and the lists view (5,000 lists), each with the view laid out and the shown
// window painted, as the user gets it. The peer's view is shown and painted the same way. The quick
// mode that ctest runs uses a tenth of the sizes.

namespace qvws = QVWebServices;

namespace {

bool quick()
{
    static const bool q = std::getenv("QV_BENCH_QUICK") != nullptr;
    return q;
}

int sized(int n)
{
    return quick() ? n / 10 : n;
}

qvws::ArrayOfQVListCategory makeCategories(int count)
{
    qvws::ArrayOfQVListCategory categories;
    quint32 x = 7;
    for (int i = 1; i <= count; ++i) {
        x = x * 1664525u + 1013904223u;
        auto c = std::make_shared<qvws::QVListCategory>();
        c->ID = i;
        c->Name = QStringLiteral("Category %1").arg(i);
        // Mostly a parent listed earlier, sometimes one listed later, some at the top.
        const int pick = int(x >> 24) % 8;
        if (pick == 0 || i == 1)
            c->ParentID = 0;
        else if (pick == 1 && i + 5 <= count)
            c->ParentID = i + 1 + int(x % 4);
        else
            c->ParentID = 1 + int((x >> 8) % quint32(i - 1));
        categories.append(c);
    }
    return categories;
}

qvws::ArrayOfQVList makeLists(int count)
{
    qvws::ArrayOfQVList lists;
    for (int i = 1; i <= count; ++i) {
        auto l = std::make_shared<qvws::QVList>();
        l->ID = i;
        l->Name = QStringLiteral("List number %1").arg(i);
        l->ListType = qvws::QVListType(i % 4);
        l->RecordCount = i * 3;
        lists.append(l);
    }
    return lists;
}

// Shows the window at the size the benchmarks use and lets it come up.
void showAt(QWidget &window, const QSize &size)
{
    window.resize(size);
    window.show();
    QCoreApplication::processEvents();
}

// Paints the whole window, children and all, as a repaint of the screen would.
void paint(QWidget &window, QImage &image)
{
    if (image.size() != window.size())
        image = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_CategoryNodes(benchmark::State &state)
{
    const auto categories = makeCategories(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildCategoryNodes(categories));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CategoryTree(benchmark::State &state)
{
    Session().ListCategoriesEx = makeCategories(int(state.range(0)));
    TfrmListMan window;
    showAt(window, QSize(700, 560));
    QImage image;
    for (auto _ : state) {
        window.LoadCategoryTree();
        window.ExpandAllNodes1Click();
        window.tvCategories()->doItemsLayout();
        paint(window, image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListsView(benchmark::State &state)
{
    Session().CategoryLists = makeLists(int(state.range(0)));
    TfrmListMan window;
    showAt(window, QSize(700, 560));
    QImage image;
    for (auto _ : state) {
        window.FillListView();
        window.lvLists()->doItemsLayout();
        paint(window, image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The peer: the same lists put into a standard item model row by row while the view watches.
void BM_ListsViewItemPerRow(benchmark::State &state)
{
    const auto lists = makeLists(int(state.range(0)));
    QStandardItemModel model;
    QTreeView view;
    view.setModel(&model);
    showAt(view, QSize(700, 560));
    QImage image;
    for (auto _ : state) {
        model.clear();
        for (const auto &l : lists)
            model.appendRow({new QStandardItem(), new QStandardItem(l->Name)});
        view.doItemsLayout();
        paint(view, image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_CategoryNodes)->Arg(sized(1000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CategoryTree)->Arg(sized(1000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListsView)->Arg(sized(5000))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListsViewItemPerRow)->Arg(sized(5000))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
