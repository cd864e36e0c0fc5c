#pragma once

#include <QImage>
#include <QList>
#include <QString>

// A small GIF89a writer: Qt reads GIF but cannot write it, and the skin's pictures must be GIF files.
namespace GifWriter {

struct Frame
{
    QImage image;
    int delayCentiseconds = 0;
};

// Writes the frames (all of the first frame's size) as one GIF with a palette shared by every frame.
// Pixels with alpha below 128 become the transparent colour; partly transparent pixels must already
// be flattened by the caller. More than 256 colours are reduced by dropping low bits of each channel.
// An animation (more than one frame) loops for ever.
bool write(const QString &fileName, const QList<Frame> &frames, QString *error = nullptr);

// The LZW-compressed raster of one image: minimum code size byte, sub-blocks, terminator.
QByteArray encodeRaster(const QList<quint8> &indices, int minCodeSize);

} // namespace GifWriter
