#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <string>

namespace velmora::test {

// The bytes of a PNG file of a `width` x `height` picture filled with `colour`.
inline std::string pngBytes(int width, int height, Qt::GlobalColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace velmora::test
