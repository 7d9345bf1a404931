#pragma once

#include "Support/FilmFixture.h"

#include <QImage>

namespace velmora::test {

// The frame number a fixture film drew into a decoded ARGB32 picture; -1 for none or unreadable.
inline int frameNumberOf(const QImage& image)
{
    if (image.isNull())
        return -1;
    return frameNumberOf(reinterpret_cast<const unsigned*>(image.constBits()), image.width(), image.height(),
                         static_cast<int>(image.bytesPerLine() / 4));
}

} // namespace velmora::test
