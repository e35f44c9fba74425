#include "gui/IconPainter.h"

#include <algorithm>
#include <cmath>

namespace brenvik {

namespace {

struct Rgb {
  double r, g, b;
};

constexpr Rgb kTileTop{0x2e, 0x75, 0xb6};
constexpr Rgb kTileBottom{0x1b, 0x3f, 0x6b};
constexpr Rgb kPage{0xfb, 0xfb, 0xf8};
constexpr Rgb kFold{0xc9, 0xd3, 0xde};
constexpr Rgb kKeyword{0xf0, 0x8a, 0x1c};  // the capitalized first word of a line
constexpr Rgb kCode{0x5a, 0x6b, 0x7d};

// A canvas of colours with coverage, composited source-over shape by shape.
class Canvas {
 public:
  explicit Canvas(int size)
      : size_(size), r_(size * size), g_(size * size), b_(size * size), a_(size * size) {}

  // Paints every pixel by the coverage `inside` gives at 4 × 4 sample points, in colour `at`.
  template <typename Inside, typename Colour>
  void Fill(Inside inside, Colour at) {
    constexpr int kSamples = 4;
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        int hits = 0;
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
          }
        }
        if (hits == 0) continue;
        const double cover = static_cast<double>(hits) / (kSamples * kSamples);
        const Rgb c = at(x + 0.5, y + 0.5);
        const std::size_t i = static_cast<std::size_t>(y) * size_ + x;
        r_[i] = c.r * cover + r_[i] * (1 - cover);
        g_[i] = c.g * cover + g_[i] * (1 - cover);
        b_[i] = c.b * cover + b_[i] * (1 - cover);
        a_[i] = cover + a_[i] * (1 - cover);
      }
    }
  }
  template <typename Inside>
  void Fill(Inside inside, Rgb colour) {
    Fill(inside, [colour](double, double) { return colour; });
  }

  TPicture Picture() const {
    TPicture p{size_, size_, std::vector<std::uint32_t>(static_cast<std::size_t>(size_) * size_)};
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
      if (a_[i] <= 0) continue;
      // Colours were blended over black: divide the coverage back out.
      const auto channel = [&](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::lround(v / a_[i]), 0L, 255L));
      };
      const auto alpha = static_cast<std::uint32_t>(std::clamp(std::lround(a_[i] * 255), 0L, 255L));
      p.pixels[i] = alpha << 24 | channel(r_[i]) << 16 | channel(g_[i]) << 8 | channel(b_[i]);
    }
    return p;
  }

 private:
  int size_;
  std::vector<double> r_, g_, b_, a_;
};

// Inside a rectangle with corners rounded by `radius`.
auto RoundedRect(double left, double top, double width, double height, double radius) {
  return [=](double x, double y) {
    if (x < left || y < top || x > left + width || y > top + height) return false;
    const double cx = std::clamp(x, left + radius, left + width - radius);
    const double cy = std::clamp(y, top + radius, top + height - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}

auto Rect(double left, double top, double width, double height) {
  return RoundedRect(left, top, width, height, 0);
}

// One line of code on the page: where it starts (its indentation), how long the keyword is and
// how long the rest, in units of the 64-pixel design grid.
struct CodeLine {
  double indent;
  double keyword;
  double rest;
};

// DEF / IF / statement / ENDIF / END: the block structure the formatter indents.
constexpr CodeLine kLines[] = {{0, 7, 12}, {5, 4, 12}, {10, 8, 7}, {5, 9, 0}, {0, 6, 0}};

void PaintLarge(Canvas& canvas, int size) {
  const double u = size / 64.0;
  const double margin = size / 32.0;
  canvas.Fill(RoundedRect(margin, margin, size - 2 * margin, size - 2 * margin, size / 6.0),
              [size](double, double y) {
                const double t = std::clamp(y / size, 0.0, 1.0);
                return Rgb{kTileTop.r + (kTileBottom.r - kTileTop.r) * t,
                           kTileTop.g + (kTileBottom.g - kTileTop.g) * t,
                           kTileTop.b + (kTileBottom.b - kTileTop.b) * t};
              });

  // The page with its top right corner folded down.
  const double left = 13 * u, top = 7 * u, right = 51 * u, bottom = 57 * u, fold = 10 * u;
  canvas.Fill(
      [=](double x, double y) {
        if (x < left || x > right || y < top || y > bottom) return false;
        return x - (right - fold) <= y - top;  // below the diagonal of the cut corner
      },
      kPage);
  canvas.Fill(
      [=](double x, double y) {
        return x >= right - fold && y <= top + fold && x - (right - fold) <= y - top;
      },
      kFold);

  const double text_left = left + 5 * u;
  const double height = 3.5 * u;
  double line_top = top + 11 * u;
  for (const CodeLine& line : kLines) {
    const double x = text_left + line.indent * u;
    canvas.Fill(RoundedRect(x, line_top, line.keyword * u, height, height / 2), kKeyword);
    if (line.rest > 0) {
      canvas.Fill(
          RoundedRect(x + (line.keyword + 2) * u, line_top, line.rest * u, height, height / 2),
          kCode);
    }
    line_top += 8 * u;
  }
}

// Small sizes: whole pixels only, three lines of one pixel each side of the indentation.
void PaintSmall(Canvas& canvas, int size) {
  const int u = size / 16;  // 1 for 16 pixels
  canvas.Fill(Rect(0, 0, size, size), kTileBottom);
  canvas.Fill(Rect(3 * u, 1 * u, 10 * u, 14 * u), kPage);
  const int tops[] = {4, 7, 10};
  const int indents[] = {0, 2, 0};
  const int keywords[] = {3, 2, 3};
  const int rests[] = {3, 2, 0};
  for (int i = 0; i < 3; ++i) {
    const int x = (5 + indents[i]) * u;
    canvas.Fill(Rect(x, tops[i] * u, keywords[i] * u, 2 * u), kKeyword);
    if (rests[i] > 0) {
      canvas.Fill(Rect(x + (keywords[i] + 1) * u, tops[i] * u, rests[i] * u, 2 * u), kCode);
    }
  }
}

// Distance from (x, y) to the segment from (ax, ay) to (bx, by).
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double px = ax + t * dx - x, py = ay + t * dy - y;
  return std::sqrt(px * px + py * py);
}

}  // namespace

TPicture PaintAppIcon(int size) {
  Canvas canvas(size);
  if (size <= 32) {
    PaintSmall(canvas, size);
  } else {
    PaintLarge(canvas, size);
  }
  return canvas.Picture();
}

TPicture PaintOkGlyph(bool enabled) {
  Canvas canvas(16);
  constexpr double kHalfWidth = 1.2;
  canvas.Fill(
      [](double x, double y) {
        return SegmentDistance(x, y, 3, 8.5, 6.5, 12) <= kHalfWidth ||
               SegmentDistance(x, y, 6.5, 12, 13, 4) <= kHalfWidth;
      },
      enabled ? Rgb{0x1e, 0x8c, 0x3a} : Rgb{0xa0, 0xa0, 0xa0});
  return canvas.Picture();
}

}  // namespace brenvik
