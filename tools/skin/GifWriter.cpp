/*
 * Writes one or more images of equal size as a GIF with a single colour table for all frames.
 * write() first scans every frame for transparency and colours, coarsening the colours until they
 * fit the table, and then turns each frame into palette indices. encodeRaster() compresses those
 * indices with LZW, and BitSink packs its codes of varying width into the length-prefixed blocks
 * the format wants. The file is opened only after all bytes are ready, so unusable input leaves an
 * existing file alone.
 */
#include "GifWriter.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <vector>

namespace GifWriter {

namespace {

// GIF codes have at most 12 bits, and 2^12 = 4096.
constexpr int MaxCodes = 4096;

// Packs codes from the lowest bit up and cuts the bytes into blocks of at most 255, each after its
// length byte. Use one sink per raster and call finish() once, at the end.
class BitSink
{
public:
    void put(int code, int bits)
    {
        // The code must fit in the given bits, as nothing is masked off. At most 7 bits wait from
        // before, so a 12-bit code makes 19 and fits the accumulator.
        m_acc |= quint32(code) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            pushByte(quint8(m_acc & 0xFF));
            m_acc >>= 8;
            m_count -= 8;
        }
    }

    QByteArray finish()
    {
        // The last byte is filled up with zero bits.
        if (m_count > 0)
            pushByte(quint8(m_acc & 0xFF));
        m_acc = 0;
        m_count = 0;
        flushBlock();
        m_out.append('\0');
        return m_out;
    }

private:
    void pushByte(quint8 byte)
    {
        m_block.append(char(byte));
        if (m_block.size() == 255)
            flushBlock();
    }

    void flushBlock()
    {
        // An empty block must not be written: its zero length would read as the end of the data.
        if (m_block.isEmpty())
            return;
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }

    QByteArray m_out;
    QByteArray m_block;
    quint32 m_acc = 0;
    int m_count = 0;
};

// GIF numbers are 16 bits with the low byte first: 300 is written as 2C 01.
void putWord(QByteArray &out, int value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Clears the low bits of each channel and adds half a step, to land mid-range: with 3 bits
// dropped, 200 to 207 all become 204. Alpha is not kept.
QRgb reduced(QRgb c, int dropBits)
{
    const int mask = (0xFF << dropBits) & 0xFF;
    const int half = dropBits > 0 ? (1 << (dropBits - 1)) : 0;
    auto ch = [&](int v) { return std::min(255, (v & mask) + half); };
    return qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
}

} // namespace

// Each index must be below 1 << minCodeSize, or it would read as a control code. With size 2,
// clear is 4, end is 5 and new strings start at 6: indices 1, 1, 1 give the codes 4, 1, 6, 5 at 3
// bits each, packed as 8C 0B.
QByteArray encodeRaster(const QList<quint8> &indices, int minCodeSize)
{
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    // Child table: code * 256 + next index -> code, 0 meaning absent (no code can be 0 as a child).
    std::vector<quint16> children(size_t(MaxCodes) * 256, 0);
    int codeSize = minCodeSize + 1;
    int lastCode = endCode;

    QByteArray out;
    out.append(char(minCodeSize));
    BitSink sink;
    sink.put(clearCode, codeSize);

    int current = -1;
    for (quint8 value : indices) {
        if (current < 0) {
            current = value;
            continue;
        }
        // A known string grows by this index and nothing is written yet; only the longest match is
        // sent.
        const size_t slot = size_t(current) * 256 + value;
        if (children[slot] != 0) {
            current = children[slot];
            continue;
        }
        sink.put(current, codeSize);
        ++lastCode;
        children[slot] = quint16(lastCode);
        // The decoder adds its entries one code later, so the width grows when the new code itself
        // no longer fits: at 3 bits, adding 7 changes nothing and adding 8 moves to 4 bits.
        if (lastCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
        // The table is full. The clear code still goes out at the old width, and only then do both
        // sides start again with short codes.
        if (lastCode == MaxCodes - 1) {
            sink.put(clearCode, codeSize);
            std::fill(children.begin(), children.end(), quint16(0));
            codeSize = minCodeSize + 1;
            lastCode = endCode;
        }
        // This index has not been written yet, so it starts the next string, also after a clear.
        current = value;
    }
    if (current >= 0)
        sink.put(current, codeSize);
    sink.put(endCode, codeSize);
    out.append(sink.finish());
    return out;
}

bool write(const QString &fileName, const QList<Frame> &frames, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Only the first image is tested for null; a later null one fails the size comparison below.
    if (frames.isEmpty() || frames.first().image.isNull())
        return fail(QStringLiteral("no image"));
    const QSize size = frames.first().image.size();

    QList<QImage> images;
    bool hasTransparency = false;
    for (const Frame &frame : frames) {
        if (frame.image.size() != size)
            return fail(QStringLiteral("frames differ in size"));
        // One 32-bit format lets the loops read each scan line as QRgb.
        QImage img = frame.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height() && !hasTransparency; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(line[x]) < 128) {
                    hasTransparency = true;
                    break;
                }
            }
        }
        images.append(img);
    }

    // Find the fewest dropped bits that keep the colours within the palette.
    const int room = hasTransparency ? 255 : 256;
    int dropBits = 0;
    QHash<QRgb, int> palette;
    QList<QRgb> colours;
    // Starts from exact colours and drops one more bit per round. It ends at 8 dropped bits at the
    // latest, where every opaque pixel becomes the same grey.
    for (;; ++dropBits) {
        palette.clear();
        colours.clear();
        bool fits = true;
        for (const QImage &img : images) {
            for (int y = 0; y < img.height() && fits; ++y) {
                const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
                for (int x = 0; x < img.width(); ++x) {
                    if (qAlpha(line[x]) < 128)
                        continue;
                    const QRgb c = reduced(line[x], dropBits);
                    if (!palette.contains(c)) {
                        if (colours.size() == room) {
                            fits = false;
                            break;
                        }
                        palette.insert(c, int(colours.size()));
                        colours.append(c);
                    }
                }
            }
        }
        if (fits)
            break;
    }
    // Transparency takes the entry after the last colour: 3 colours put it at index 3, and 4 used
    // entries need 2 bits.
    const int transparentIndex = hasTransparency ? int(colours.size()) : -1;
    const int used = int(colours.size()) + (hasTransparency ? 1 : 0);
    int tableBits = 1;
    while ((1 << tableBits) < used)
        ++tableBits;

    QByteArray out("GIF89a");
    putWord(out, size.width());
    putWord(out, size.height());
    out.append(char(0x80 | (7 << 4) | (tableBits - 1)));
    out.append('\0'); // background colour index
    out.append('\0'); // pixel aspect ratio
    // The table length is a power of two, so 5 used entries make 8. The rest, and the transparent
    // entry, are filled with black.
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb c = i < colours.size() ? colours.at(i) : qRgb(0, 0, 0);
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }

    const bool animated = images.size() > 1;
    if (animated) {
        out.append("\x21\xFF\x0B", 3);
        out.append("NETSCAPE2.0");
        out.append("\x03\x01", 2);
        putWord(out, 0); // loop for ever
        out.append('\0');
    }

    // LZW data in a GIF starts from at least 2 bits, even when the colour table has just two
    // entries.
    const int minCodeSize = std::max(2, tableBits);
    for (int f = 0; f < images.size(); ++f) {
        // A still image without transparency needs no control block.
        if (animated || hasTransparency) {
            out.append("\x21\xF9\x04", 3);
            // Disposal 2 (restore to background) so transparent frames do not pile up.
            out.append(char((animated ? (2 << 2) : 0) | (hasTransparency ? 1 : 0)));
            putWord(out, frames.at(f).delayCentiseconds);
            out.append(char(hasTransparency ? transparentIndex : 0));
            out.append('\0');
        }
        out.append(char(0x2C));
        putWord(out, 0);
        putWord(out, 0);
        putWord(out, size.width());
        putWord(out, size.height());
        out.append('\0'); // no local table, not interlaced

        const QImage &img = images.at(f);
        QList<quint8> indices;
        indices.reserve(qsizetype(size.width()) * size.height());
        // Uses the same alpha limit and dropBits as the palette search, so each opaque pixel finds
        // its colour; a different reduction would fall back to index 0 unnoticed.
        for (int y = 0; y < img.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                if (qAlpha(line[x]) < 128)
                    indices.append(quint8(transparentIndex));
                else
                    indices.append(quint8(palette.value(reduced(line[x], dropBits))));
            }
        }
        out.append(encodeRaster(indices, minCodeSize));
    }
    out.append(char(0x3B));

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());
    if (file.write(out) != out.size())
        return fail(file.errorString());
    return true;
}

} // namespace GifWriter
