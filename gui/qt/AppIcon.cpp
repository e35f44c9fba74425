/*
 * Turns the pixel arrays made by the icon painter into Qt images.
 */
#include "gui/qt/AppIcon.h"

#include "gui/IconPainter.h"

namespace brenvik {

namespace {

QImage ToImage(const TPicture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < picture.width; ++x) {
      // The picture's rows follow each other without gaps: at width 16, x 3 of row 2 is pixel 2 *
      // 16 + 3 = 35.
      line[x] = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
    }
  }
  return image;
}

}  // namespace

QImage AppIconImage(int size) { return ToImage(PaintAppIcon(size)); }

QImage OkGlyphImage(bool enabled) { return ToImage(PaintOkGlyph(enabled)); }

}  // namespace brenvik
