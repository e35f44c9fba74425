// The pictures of the windowed program as Qt images: the application icon and the check mark of
// the info dialog's OK button, painted by gui/IconPainter (which the Windows build uses too).
// Painting needs no running application, so the build can write the icon files with it.
#pragma once

#include <QImage>

namespace brenvik {

// The application icon, `size` × `size` pixels with transparency.
QImage AppIconImage(int size);

// The 16 × 16 picture of the OK button; `enabled` false gives its greyed disabled state.
QImage OkGlyphImage(bool enabled);

}  // namespace brenvik
