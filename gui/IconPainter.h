// The pictures of the windowed program, painted in plain C++ so that every build can use them:
// the application icon (a page of indented KRL lines on a blue tile) and the check mark of the
// info dialog's OK button. The Qt window wraps the pixels in a QImage; the Windows build writes
// them into .ico files with a tool it builds for the build machine (gui/win32/MakeIco.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace brenvik {

// Pixels row by row from the top, each 0xAARRGGBB, not premultiplied.
struct TPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// The application icon, `size` × `size` pixels with transparency. Sizes up to 32 are drawn on a
// grid of whole pixels so that the lines stay sharp.
TPicture PaintAppIcon(int size);

// The 16 × 16 picture of the OK button; `enabled` false gives its greyed disabled state.
TPicture PaintOkGlyph(bool enabled);

}  // namespace brenvik
