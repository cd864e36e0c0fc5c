#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <cstdlib>

// Chart images compared with reference pictures under the subsystem's test data folder (charts/).
// Rendering differs slightly between Qt builds, so a channel may differ by a few levels and a few
// pixels may differ more. To write the references anew, run the test with QV_REGENERATE_GOLDENS=1 and
// look at the pictures before committing them.
namespace golden {

inline QString path(const QString &name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("QV_TEST_DATA")))
        .filePath(QStringLiteral("charts/%1.png").arg(name));
}

// Empty when the image matches its reference, else why not.
inline QString compare(const QImage &actual, const QString &name, int tolerance = 24,
                       double maxOffFraction = 0.003)
{
    const QString file = path(name);
    const QImage image = actual.convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIntValue("QV_REGENERATE_GOLDENS") == 1) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        return image.save(file) ? QString() : QStringLiteral("cannot write %1").arg(file);
    }
    QImage expected(file);
    if (expected.isNull())
        return QStringLiteral("no reference %1 (set QV_REGENERATE_GOLDENS=1 to write it)").arg(file);
    expected = expected.convertToFormat(QImage::Format_RGB32);
    if (expected.size() != image.size())
        return QStringLiteral("size %1x%2, reference %3x%4")
            .arg(image.width())
            .arg(image.height())
            .arg(expected.width())
            .arg(expected.height());
    qint64 off = 0;
    int worst = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x]))});
            worst = std::max(worst, d);
            if (d > tolerance)
                ++off;
        }
    }
    const qint64 allowed = qint64(maxOffFraction * image.width() * image.height());
    if (off > allowed) {
        image.save(QFileInfo(file).completeBaseName() + QStringLiteral("-actual.png"));
        return QStringLiteral("%1 pixels differ by more than %2 (largest %3), %4 allowed; the image is in %5")
            .arg(off)
            .arg(tolerance)
            .arg(worst)
            .arg(allowed)
            .arg(QFileInfo(file).completeBaseName() + QStringLiteral("-actual.png"));
    }
    return {};
}

} // namespace golden
