#include "sending/wizard/frmSendMsg.h"

#include "server/QVUtils.h"

#include "foundation/AppExceptionHandler.h"

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

// The send wizard's category tree: 500 categories of 10 creatives each, an eighth of them listed before
// their parents, built into the shown page, fully expanded and laid out, then also painted, as the user
// gets it.
// The peer puts the same nodes, parents first, one by one into the model while the view watches. The
// quick mode that ctest runs uses a tenth of the size.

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

qvws::ArrayOfQVCreativeCategory makeCategories(int count, int creativesEach)
{
    qvws::ArrayOfQVCreativeCategory categories;
    quint32 x = 11;
    for (int i = 1; i <= count; ++i) {
        x = x * 1664525u + 1013904223u;
        auto c = std::make_shared<qvws::QVCreativeCategory>();
        c->ID = i;
        c->Name = QStringLiteral("Creative category %1").arg(i);
        // A parent of a lower ID, or none.
        c->ParentID = (i == 1 || int(x >> 24) % 8 == 0) ? 0 : 1 + int((x >> 8) % quint32(i - 1));
        for (int k = 1; k <= creativesEach; ++k) {
            auto creative = std::make_shared<qvws::QVCreative>();
            creative->ID = i * 100 + k;
            creative->Name = QStringLiteral("Creative %1 of %2").arg(k).arg(i);
            creative->CategoryID = i;
            c->Creatives.append(creative);
        }
        categories.append(c);
    }
    // Every eighth category goes a few places down the list, often behind its children.
    for (int i = 0; i + 3 < count; i += 8)
        categories.swapItemsAt(i, i + 3);
    return categories;
}

void showAt(QWidget &window, const QSize &size)
{
    window.resize(size);
    window.show();
    QCoreApplication::processEvents();
}

void paint(QWidget &window, QImage &image)
{
    if (image.size() != window.size())
        image = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_SendCategoryTree(benchmark::State &state)
{
    // The page's own show finds no server; only the tree is measured.
    setAppExceptionHandler([](std::exception_ptr) {});
    Session().WebServiceBasePath = QStringLiteral("http://127.0.0.1:9/");
    TfrmSendMsg window;
    showAt(window, QSize(760, 560));
    Session().CreativeCategories = makeCategories(int(state.range(0)), 10);
    QImage image;
    for (auto _ : state) {
        window.LoadCategoryTree();
        window.tvCategories()->expandAll();
        window.tvCategories()->doItemsLayout();
        if (state.range(1))
            paint(window, image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    window.close();
    setAppExceptionHandler({});
}

// The peer: each node appended to the live model, parents first, while the view watches.
void BM_SendCategoryTreeNodeByNode(benchmark::State &state)
{
    const auto categories = makeCategories(int(state.range(0)), 10);
    // The parent-first order, worked out once and outside the measurement.
    QStandardItemModel shape;
    auto *shapeRoot = new QStandardItem;
    shape.appendRow(shapeRoot);
    buildCreativeCategoryTree(shapeRoot, categories);
    struct Node
    {
        QString name;
        qint32 id;
        int parent;
    };
    QList<Node> nodes;
    std::function<void(QStandardItem *, int)> walk = [&](QStandardItem *item, int parent) {
        for (int r = 0; r < item->rowCount(); ++r) {
            QStandardItem *child = item->child(r);
            nodes.append({child->text(), child->data(CreativeCategoryIdRole).toInt(), parent});
            walk(child, int(nodes.size() - 1));
        }
    };
    walk(shapeRoot, -1);

    QStandardItemModel model;
    QTreeView view;
    view.setModel(&model);
    showAt(view, QSize(760, 560));
    QImage image;
    QList<QStandardItem *> items;
    for (auto _ : state) {
        model.clear();
        items.clear();
        auto *root = new QStandardItem(QStringLiteral("Categories"));
        model.appendRow(root);
        for (const Node &node : std::as_const(nodes)) {
            auto *item = new QStandardItem(node.name);
            item->setData(node.id, CreativeCategoryIdRole);
            (node.parent < 0 ? root : items.at(node.parent))->appendRow(item);
            items.append(item);
        }
        view.expandAll();
        view.doItemsLayout();
        if (state.range(1))
            paint(view, image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Second argument: 1 when the shown window is painted as well.
BENCHMARK(BM_SendCategoryTree)->Args({sized(500), 0})->Args({sized(500), 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendCategoryTreeNodeByNode)
    ->Args({sized(500), 0})
    ->Args({sized(500), 1})
    ->Unit(benchmark::kMillisecond);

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
