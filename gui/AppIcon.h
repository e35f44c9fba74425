// The pictures of the windowed program, painted in code: the application icon (a page of
// indented KRL lines on a blue tile) and the check mark of the info dialog's OK button. Painting
// needs no running application, so the build can write the icon files with the same code.
#pragma once

#include <QImage>

namespace brenvik {

// The application icon, `size` × `size` pixels with transparency. Sizes up to 32 are drawn on a
// simpler grid so that the lines stay sharp.
QImage AppIconImage(int size);

// The 16 × 16 picture of the OK button; `enabled` false gives its greyed disabled state.
QImage OkGlyphImage(bool enabled);

}  // namespace brenvik
