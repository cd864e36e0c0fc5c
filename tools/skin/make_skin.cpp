// Renders the console's skin pictures into a folder (by default QV4Client/skin of this checkout).
// Run by hand after a change to the look; the output is kept in the repository.

#include "GifWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

// A neutral blue and grey palette.
const QColor Navy(0x23, 0x40, 0x5E);
const QColor Blue(0x3D, 0x6A, 0x96);
const QColor Sky(0xDC, 0xE7, 0xF2);
const QColor Pale(0xF2, 0xF5, 0xF8);
const QColor Line(0xC9, 0xD1, 0xDA);
const QColor Ink(0x23, 0x31, 0x40);
const QColor Muted(0x6B, 0x78, 0x87);
// The default matte: saveGif blends edge pixels with it unless told otherwise, and the JPEG logo
// and the loading frames use it as their ground.
const QColor FormColour(0xF4, 0xF2, 0xF0);
const QColor White(Qt::white);

// Drawn whole in the small logo and the loading frames. The panel picture, the large logo and the
// badge draw its two words as separate literals in different sizes and colours, so a new name has
// to be entered there too.
const QString ProductName = QStringLiteral("Korvanta Mailhouse");

// The checklist main compares with the output folder. It does not drive the drawing: a name added
// to the list needs a drawing step as well, or the run ends with "not produced".
const QStringList SkinFiles = {
#include "../../QV4Client/server/SkinFileNames.inc"
};

// Sizes follow the places the pictures are shown: the navigation panel is 170 wide with entries
// every 23 pixels and headers 25 high, the banner 49 high, the logo spot on it 177 x 29, the
// loading and installation windows' logo spot 240 x 50, the login window's arrow spot 31 x 31.
constexpr int PanelWidth = 170;
constexpr int EntryHeight = 23;
constexpr int HeaderHeight = 25;
constexpr int BannerHeight = 49;

// The stem is not a whole file name: menuEntries appends the state digit and ".gif". Both strings
// are decoded as Latin-1.
struct MenuEntry
{
    const char *stem;
    const char *label;
};

const MenuEntry MenuEntries[] = {
    {"menu-btnsam", "Send a Message"},
    {"menu-btnlm", "Lists"},
    {"menu-btncb", "Creative Builder"},
    {"menu-btnum", "Users"},
    {"menu-btnqt", "Quick Totals"},
    {"menu-btnmt", "Message Tracking"},
    {"menu-btndp", "Delivery Performance"},
    {"menu-btntut", "Tutorial"},
    {"menu-btnlog", "Logout"},
    {"menu-btnclog", "Client Login"},
    {"menu-btncbil", "Billing"},
    {"menu-btncman", "Client Manager"},
    {"menu-deployman", "Deployments"},
    {"menu-dropfolder", "Drop Folders"},
    {"menu-btnvm", "VMTAs and IPs"},
    {"menu-btnjx", "Integration JX"},
    {"menu-btnxk2", "Integration XK2"},
    {"menu-btnsnd", "Send"},
};

// Unlike a menu entry's stem, file is the complete name, since a header has one picture and no
// states.
struct Header
{
    const char *file;
    const char *label;
};

const Header Headers[] = {
    {"menu-administration.gif", "ADMINISTRATION"}, {"menu-services.gif", "SERVICES"},
    {"menu-reporting.gif", "REPORTING"},           {"menu-system.gif", "SYSTEM"},
    {"menu-integrations.gif", "INTEGRATIONS"},
};

// Set once in main before anything is drawn; outPath resolves each output name against it.
QString g_outDir;
// Failures gather here instead of stopping the run, so one run reports them all. A single entry
// makes the exit code 1.
QStringList g_failures;

// Sizes are in pixels, not points, so the text fits the fixed picture sizes whatever resolution
// the platform reports. If the family is not installed Qt substitutes another, and text widths
// change with it.
QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QImage canvas(int w, int h, const QColor &fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so the fill is needed even for a transparent
    // ground.
    img.fill(fill);
    return img;
}

// GIF has one-bit transparency: edge pixels are blended with the colour the picture usually sits on.
QImage flatten(const QImage &src, const QColor &matte)
{
    // Straight alpha is needed here: the mix below multiplies by alpha itself, and premultiplied
    // channels would be scaled twice and come out too dark.
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Fully transparent pixels stay so and become the GIF's transparent colour; opaque
            // ones are already final.
            if (a == 0 || a == 255)
                continue;
            // Weighted mean of picture and matte; the 127 rounds to the nearest value. For c = 35,
            // m = 244, a = 128: (4480 + 30988 + 127) / 255 = 139.
            auto mix = [a](int c, int m) { return (c * a + m * (255 - a) + 127) / 255; };
            // qRgb sets alpha to 255, so even a faint edge pixel ends up opaque and close to the
            // matte, rather than being cut off by the writer's threshold of 128.
            line[x] = qRgb(mix(qRed(line[x]), matte.red()), mix(qGreen(line[x]), matte.green()),
                           mix(qBlue(line[x]), matte.blue()));
        }
    }
    return img;
}

QString outPath(const QString &name)
{
    return QDir(g_outDir).filePath(name);
}

// Frames go to the writer as they are, so partly transparent pixels must be gone before this call.
// The overload below takes care of that for single pictures.
void saveGif(const QString &name, const QList<GifWriter::Frame> &frames)
{
    QString error;
    if (!GifWriter::write(outPath(name), frames, &error))
        g_failures << name + ": " + error;
}

void saveGif(const QString &name, const QImage &img, const QColor &matte = FormColour)
{
    // The explicit list type selects the overload above. One frame means no animation, so the
    // delay of 0 has no effect.
    saveGif(name, QList<GifWriter::Frame>{{flatten(img, matte), 0}});
}

// For formats other than GIF. Nothing is flattened here, so a PNG keeps its smooth alpha edges. A
// quality of -1 leaves the choice to Qt.
void saveImage(const QString &name, const QImage &img, const char *format, int quality = -1)
{
    if (!img.save(outPath(name), format, quality))
        g_failures << name + ": cannot write";
}

// The product's mark: a rounded square holding an envelope.
void drawEmblem(QPainter &p, const QRectF &r, const QColor &bg, const QColor &fg)
{
    // Paired with the restore at the end, so the caller's pen, brush and render hints survive the
    // call.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    const qreal radius = r.width() * 0.18;
    p.drawRoundedRect(r, radius, radius);
    // The envelope is inset by 20% at the sides and 30% at top and bottom. For the 40 x 40 emblem
    // at (4, 5) that gives a 24 x 16 rectangle at (12, 17).
    const QRectF env = r.adjusted(r.width() * 0.2, r.height() * 0.3, -r.width() * 0.2, -r.height() * 0.3);
    // The stroke grows with the emblem: about 2.9 pixels at width 40 and 1.5 at 21. Below width 14
    // it stays at 1 so that the outline does not fade.
    QPen pen(fg, std::max(1.0, r.width() / 14.0));
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(env);
    QPainterPath flap;
    flap.moveTo(env.topLeft());
    flap.lineTo(env.center().x(), env.top() + env.height() * 0.6);
    flap.lineTo(env.topRight());
    p.drawPath(flap);
    p.restore();
}

void buttons()
{
    // The button control keeps the left and right 8 columns and repeats one column of 6..20,
    // so the faces are uniform across that band: vertical shading only, small corners.
    struct Face
    {
        const char *file;
        QColor top, bottom, border;
    };
    const Face faces[] = {
        {"button.gif", QColor(0xFB, 0xFC, 0xFD), QColor(0xDD, 0xE4, 0xEB), QColor(0x8F, 0xA0, 0xB2)},
        {"buttonover.gif", QColor(0xEE, 0xF5, 0xFC), QColor(0xC8, 0xDB, 0xEE), Blue},
        {"buttondown.gif", QColor(0xB9, 0xCC, 0xE0), QColor(0xD6, 0xE2, 0xEE), Navy},
        {"buttondisabled.gif", QColor(0xEE, 0xEF, 0xF0), QColor(0xEE, 0xEF, 0xF0), QColor(0xC4, 0xC8, 0xCC)},
    };
    for (const Face &face : faces) {
        QImage img = canvas(75, 23);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 23);
        g.setColorAt(0, face.top);
        g.setColorAt(1, face.bottom);
        p.setPen(QPen(face.border, 1));
        p.setBrush(g);
        // The half-pixel offset centres the 1-pixel border on pixel centres, so it fills columns 0
        // and 74 and rows 0 and 22 exactly. On whole coordinates antialiasing would smear it over
        // two pixels. The radius of 3 keeps the corners inside the 8 columns that are not
        // repeated.
        p.drawRoundedRect(QRectF(0.5, 0.5, 74, 22), 3, 3);
        // The painter is still in scope, so painting is ended explicitly before the image is read
        // for saving.
        p.end();
        saveGif(face.file, img);
    }
}

void titles()
{
    for (int n = 1; n <= 7; ++n) {
        QImage img = canvas(400, 32);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Line);
        // The rule starts 5 pixels right of the disc, which ends at 29, and runs to the right edge
        // at 400. Rows 15 and 16 are the middle of the 32.
        p.drawRect(QRectF(34, 15, 366, 2));
        p.setBrush(Navy);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(White);
        p.setFont(font(15, true));
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QString::number(n));
        p.end();
        saveGif(QStringLiteral("title%1.gif").arg(n), img);
    }

    QImage arrow = canvas(31, 31);
    QPainter p(&arrow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Blue);
    p.drawEllipse(QRectF(3, 3, 25, 25));
    QPainterPath head;
    head.moveTo(12.5, 9.5);
    // The tip lies at y = 15.5, the centre of both the 31-pixel canvas and the disc.
    head.lineTo(21.5, 15.5);
    head.lineTo(12.5, 21.5);
    head.closeSubpath();
    p.setBrush(White);
    p.drawPath(head);
    p.end();
    saveGif(QStringLiteral("titlearrow.gif"), arrow);
}

void menuHeaders()
{
    for (const Header &h : Headers) {
        QImage img = canvas(PanelWidth, HeaderHeight, Navy);
        QPainter p(&img);
        p.fillRect(QRect(0, HeaderHeight - 2, PanelWidth, 2), Blue);
        p.setPen(White);
        p.setFont(font(11, true));
        // The two rows of the blue band are left out of the text box, so the label is centred in
        // the area above them.
        p.drawText(QRect(12, 0, PanelWidth - 16, HeaderHeight - 2), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(h.label));
        p.end();
        saveGif(QString::fromLatin1(h.file), img);
    }
}

void menuEntries()
{
    // Suffix 1 is the open module, 2 an ordinary entry, 3 the entry under the mouse.
    for (const MenuEntry &e : MenuEntries) {
        // The digit becomes part of the file name, so the order of the states is fixed by the
        // names and not free to change.
        for (int state = 1; state <= 3; ++state) {
            const bool current = state == 1;
            const bool hover = state == 3;
            const QColor bg = current ? Blue : hover ? Sky : Pale;
            QImage img = canvas(PanelWidth, EntryHeight, bg);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillRect(QRect(0, EntryHeight - 1, PanelWidth, 1), current ? Navy : Line);
            // The marker bar stops one row short so that the dividing line drawn above stays
            // unbroken.
            if (current)
                p.fillRect(QRect(0, 0, 4, EntryHeight - 1), Navy);
            else if (hover)
                p.fillRect(QRect(0, 0, 4, EntryHeight - 1), Blue);
            p.setPen(Qt::NoPen);
            p.setBrush(current ? White : hover ? Navy : Blue);
            QPainterPath mark;
            mark.moveTo(14, 7);
            mark.lineTo(19, 11);
            mark.lineTo(14, 15);
            mark.closeSubpath();
            p.drawPath(mark);
            p.setPen(current ? White : hover ? Navy : Ink);
            p.setFont(font(11, current));
            p.drawText(QRect(29, 0, PanelWidth - 31, EntryHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromLatin1(e.label));
            p.end();
            // For example menu-btnlm with state 2 becomes menu-btnlm2.gif. The 18 entries give 54
            // pictures.
            saveGif(QStringLiteral("%1%2.gif").arg(QString::fromLatin1(e.stem)).arg(state), img, bg);
        }
    }
}

void panelsAndBanner()
{
    QImage back = canvas(PanelWidth, 773, Pale);
    {
        QPainter p(&back);
        p.fillRect(QRect(PanelWidth - 1, 0, 1, 773), Line);
    }
    saveGif(QStringLiteral("leftback.gif"), back);

    QImage banner = canvas(1100, BannerHeight);
    {
        QPainter p(&banner);
        QLinearGradient g(0, 0, 1100, 0);
        g.setColorAt(0, Navy);
        g.setColorAt(1, Blue);
        // From Navy to Blue the channels move by only 26, 42 and 56 steps, so about 125 shades at
        // most arise, below the 256 at which the writer starts dropping low bits.
        p.fillRect(banner.rect(), g);
        p.fillRect(QRect(0, BannerHeight - 2, 1100, 2), Sky);
    }
    saveGif(QStringLiteral("topbanner.gif"), banner);

    // Top of the navigation panel, beside the banner: same height and colour at that end.
    QImage client = canvas(PanelWidth, BannerHeight, Navy);
    {
        QPainter p(&client);
        p.fillRect(QRect(0, BannerHeight - 2, PanelWidth, 2), Sky);
        drawEmblem(p, QRectF(10, 9, 29, 29), Sky, Navy);
        p.setPen(Sky);
        p.setFont(font(10));
        p.drawText(QRect(47, 8, 120, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Korvanta"));
        p.setPen(White);
        p.setFont(font(15, true));
        p.drawText(QRect(47, 20, 120, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Mailhouse"));
    }
    saveImage(QStringLiteral("mailhouse.png"), client, "PNG");
}

void logos()
{
    // Sits on the banner's right end, so white on a transparent ground.
    QImage small = canvas(177, 29);
    {
        QPainter p(&small);
        p.setRenderHint(QPainter::Antialiasing);
        drawEmblem(p, QRectF(2, 4, 21, 21), Sky, Navy);
        p.setPen(White);
        p.setFont(font(12, true));
        p.drawText(QRect(29, 0, 148, 29), Qt::AlignLeft | Qt::AlignVCenter, ProductName);
    }
    // PNG rather than GIF: the banner's shade varies from left to right, so no single matte would
    // suit the soft edges of the white text.
    saveImage(QStringLiteral("Applogo.png"), small, "PNG");

    // The ground is a parameter because the same drawing is saved twice: transparent as PNG, and
    // on the form colour as JPEG, which has no transparency.
    auto large = [](const QColor &ground) {
        QImage img = canvas(240, 50, ground);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawEmblem(p, QRectF(4, 5, 40, 40), Navy, White);
        p.setPen(Navy);
        p.setFont(font(20, true));
        p.drawText(QRect(54, 3, 186, 25), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Korvanta"));
        p.setPen(Blue);
        p.setFont(font(16));
        p.drawText(QRect(54, 26, 186, 21), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Mailhouse"));
        return img;
    };
    saveImage(QStringLiteral("productLogo.png"), large(Qt::transparent), "PNG");
    saveImage(QStringLiteral("Applogo.jpg"), large(FormColour), "JPG", 92);

    QImage badge = canvas(106, 95);
    {
        QPainter p(&badge);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Line, 1));
        p.setBrush(Pale);
        p.drawRoundedRect(QRectF(0.5, 0.5, 105, 94), 8, 8);
        drawEmblem(p, QRectF(30, 10, 46, 46), Navy, White);
        p.setPen(Navy);
        p.setFont(font(11, true));
        p.drawText(QRect(0, 62, 106, 16), Qt::AlignCenter, QStringLiteral("Korvanta"));
        p.setPen(Blue);
        p.setFont(font(11));
        p.drawText(QRect(0, 76, 106, 14), Qt::AlignCenter, QStringLiteral("Mailhouse"));
    }
    saveGif(QStringLiteral("dotnetlogo.gif"), badge);
}

void loading()
{
    // The loading window's logo: the name and a row of blocks with one lit block moving along.
    constexpr int Blocks = 10;
    QList<GifWriter::Frame> frames;
    for (int f = 0; f < Blocks; ++f) {
        QImage img = canvas(240, 50, FormColour);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont nameFont = font(16, true);
        const int textWidth = QFontMetrics(nameFont).horizontalAdvance(ProductName);
        // Centres emblem (28), gap (8) and name as one group. With a text width of 160 the group
        // is 196 wide and starts at 22, and the text at 58. A name wider than 204 would push the
        // start below zero.
        const int left = (240 - (28 + 8 + textWidth)) / 2;
        drawEmblem(p, QRectF(left, 3, 28, 28), Navy, White);
        p.setPen(Navy);
        p.setFont(nameFont);
        p.drawText(QRect(left + 36, 2, textWidth + 4, 30), Qt::AlignLeft | Qt::AlignVCenter, ProductName);
        p.setPen(Qt::NoPen);
        for (int b = 0; b < Blocks; ++b) {
            // How many frames ago this block was lit. Adding Blocks keeps the left side of %
            // positive, since C++ would give a negative remainder. In frame 0, block 9 yields (0 -
            // 9 + 10) % 10 = 1, so the fading tail wraps round and the loop has no visible seam.
            const int distance = (f - b + Blocks) % Blocks;
            const QColor c = distance == 0   ? Navy
                             : distance == 1 ? Blue
                             : distance == 2 ? QColor(0x9D, 0xB5, 0xCD)
                                             : Line;
            p.setBrush(c);
            // The last block spans 204.5 to 219.5, which leaves about 20 pixels free at either
            // side.
            p.drawRoundedRect(QRectF(20 + b * 20.5, 39, 15, 7), 2, 2);
        }
        p.end();
        // The canvas was filled with an opaque colour, so flatten is not needed. Ten frames of 10
        // centiseconds make one round last a second.
        frames.append({img.convertToFormat(QImage::Format_ARGB32), 10});
    }
    saveGif(QStringLiteral("appLoading.gif"), frames);
}

void textFiles()
{
    QFile ini(outPath(QStringLiteral("translation.ini")));
    // Opened without the Text flag, so the \r\n line ends are written unchanged on every platform.
    if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ini.write("; Language of the texts shown with this skin\r\n[Translation]\r\nLanguage=English\r\n");
    else
        g_failures << QStringLiteral("translation.ini: cannot write");

    QFile version(outPath(QStringLiteral("skinversion.txt")));
    if (version.open(QIODevice::WriteOnly | QIODevice::Truncate))
        version.write("1.0\r\n");
    else
        g_failures << QStringLiteral("skinversion.txt: cannot write");
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed.
    // Offscreen lets the tool run without a display; a value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts and text drawing need a QGuiApplication, so it has to exist before the first picture
    // is drawn.
    QGuiApplication app(argc, argv);

    const QStringList args = app.arguments();
    // The first argument, if given, replaces the default folder. SKIN_DEFAULT_OUTPUT must be
    // defined by the build as a string literal, because QStringLiteral accepts nothing else.
    g_outDir = args.size() > 1 ? args.at(1) : QStringLiteral(SKIN_DEFAULT_OUTPUT);
    // mkpath also succeeds when the folder already exists, so repeated runs into the same place
    // work.
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(g_outDir));
        return 1;
    }

    buttons();
    titles();
    menuHeaders();
    menuEntries();
    panelsAndBanner();
    logos();
    loading();
    textFiles();

    const QStringList present = QDir(g_outDir).entryList(QDir::Files);
    const QSet<QString> presentSet(present.begin(), present.end());
    for (const QString &name : SkinFiles) {
        // The comparison is case-sensitive on every platform, so a name must match the list
        // exactly, as with Applogo.png.
        if (!presentSet.contains(name))
            g_failures << name + ": not produced";
    }
    for (const QString &failure : g_failures)
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    // The number is the length of the checklist, not a count of files written, and it is printed
    // after failures too. Scripts should go by the exit code.
    std::printf("%lld skin files in %s\n", static_cast<long long>(SkinFiles.size()), qPrintable(g_outDir));
    return g_failures.isEmpty() ? 0 : 1;
}
