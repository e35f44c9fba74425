#include "gui/AppIcon.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace brenvik {

namespace {

const QColor kTileTop(0x2e, 0x75, 0xb6);
const QColor kTileBottom(0x1b, 0x3f, 0x6b);
const QColor kPage(0xfb, 0xfb, 0xf8);
const QColor kFold(0xc9, 0xd3, 0xde);
const QColor kKeyword(0xf0, 0x8a, 0x1c);  // the capitalized first word of a line
const QColor kCode(0x5a, 0x6b, 0x7d);

// One line of code on the page: where it starts (its indentation), how long the keyword is and
// how long the rest, in units of the 64-pixel design grid.
struct CodeLine {
  qreal indent;
  qreal keyword;
  qreal rest;
};

// DEF / IF / statement / ENDIF / END: the block structure the formatter indents.
constexpr CodeLine kLines[] = {{0, 7, 12}, {5, 4, 12}, {10, 8, 7}, {5, 9, 0}, {0, 6, 0}};

void PaintTile(QPainter& p, qreal s) {
  QLinearGradient gradient(0, 0, 0, s);
  gradient.setColorAt(0, kTileTop);
  gradient.setColorAt(1, kTileBottom);
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  const qreal margin = s / 32;
  p.drawRoundedRect(QRectF(margin, margin, s - 2 * margin, s - 2 * margin), s / 6, s / 6);
}

// The design on a 64-unit grid, scaled to the image.
void PaintLarge(QPainter& p, int size) {
  const qreal u = size / 64.0;
  PaintTile(p, size);

  // The page with its top right corner folded down.
  const QRectF page(13 * u, 7 * u, 38 * u, 50 * u);
  const qreal fold = 10 * u;
  QPainterPath sheet;
  sheet.moveTo(page.topLeft());
  sheet.lineTo(page.right() - fold, page.top());
  sheet.lineTo(page.right(), page.top() + fold);
  sheet.lineTo(page.bottomRight());
  sheet.lineTo(page.bottomLeft());
  sheet.closeSubpath();
  p.setBrush(kPage);
  p.drawPath(sheet);
  QPainterPath corner;
  corner.moveTo(page.right() - fold, page.top());
  corner.lineTo(page.right() - fold, page.top() + fold);
  corner.lineTo(page.right(), page.top() + fold);
  corner.closeSubpath();
  p.setBrush(kFold);
  p.drawPath(corner);

  const qreal left = page.left() + 5 * u;
  const qreal height = 3.5 * u;
  qreal top = page.top() + 11 * u;
  for (const CodeLine& line : kLines) {
    const qreal x = left + line.indent * u;
    p.setBrush(kKeyword);
    p.drawRoundedRect(QRectF(x, top, line.keyword * u, height), height / 2, height / 2);
    if (line.rest > 0) {
      p.setBrush(kCode);
      p.drawRoundedRect(QRectF(x + (line.keyword + 2) * u, top, line.rest * u, height), height / 2,
                        height / 2);
    }
    top += 8 * u;
  }
}

// Small sizes: whole pixels only, three lines of one pixel each side of the indentation.
void PaintSmall(QPainter& p, int size) {
  const int u = size / 16;  // 1 for 16 pixels
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(kTileBottom);
  p.drawRect(0, 0, size, size);
  p.setBrush(kPage);
  p.drawRect(3 * u, 1 * u, 10 * u, 14 * u);
  const int tops[] = {4, 7, 10};
  const int indents[] = {0, 2, 0};
  const int keywords[] = {3, 2, 3};
  const int rests[] = {3, 2, 0};
  for (int i = 0; i < 3; ++i) {
    const int x = (5 + indents[i]) * u;
    p.setBrush(kKeyword);
    p.drawRect(x, tops[i] * u, keywords[i] * u, 2 * u);
    if (rests[i] > 0) {
      p.setBrush(kCode);
      p.drawRect(x + (keywords[i] + 1) * u, tops[i] * u, rests[i] * u, 2 * u);
    }
  }
}

}  // namespace

QImage AppIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  if (size <= 32) {
    PaintSmall(p, size);
  } else {
    PaintLarge(p, size);
  }
  p.end();
  return image;
}

QImage OkGlyphImage(bool enabled) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(enabled ? QColor(0x1e, 0x8c, 0x3a) : QColor(0xa0, 0xa0, 0xa0), 2.4);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  QPainterPath tick;
  tick.moveTo(3, 8.5);
  tick.lineTo(6.5, 12);
  tick.lineTo(13, 4);
  p.drawPath(tick);
  p.end();
  return image;
}

}  // namespace brenvik
