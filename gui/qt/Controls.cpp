/*
 * Adapts two Qt widgets. The spin edit replaces Qt's number parsing with the shared spin edit
 * rules: keys are filtered first, validation tolerates unfinished text, and the correction is
 * applied when editing ends. The link label pairs a left press with a release inside it and then
 * emits its signal.
 */
#include "gui/qt/Controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>

#include "config/U_Config.h"

namespace brenvik {

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

std::int32_t TSpinEdit::Value() const { return SpinEditValue(text().toStdString(), minimum()); }

QValidator::State TSpinEdit::validate(QString& input, int&) const {
  // Anything may stand in the field while it is being edited (pasting takes any text); only a
  // whole number in range is a finished value.
  std::int32_t value = 0;
  if (TryStrToInt(input.toStdString(), value) && value >= minimum() && value <= maximum()) {
    return QValidator::Acceptable;
  }
  return QValidator::Intermediate;
}

void TSpinEdit::fixup(QString& input) const {
  // Qt calls this for text that validate left Intermediate when the edit ends, so the result must
  // itself be a number in range.
  input = QString::number(SpinEditCorrected(input.toStdString(), minimum(), maximum()));
}

int TSpinEdit::valueFromText(const QString& text) const {
  return SpinEditValue(text.toStdString(), minimum());
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  bool refused = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Keys such as Backspace or the arrows yield no single printable character and pass on to
  // QSpinBox.
  if (!refused && typed.size() == 1 && typed[0].isPrint()) {
    refused =
        !SpinEditTakesCharacter(typed[0].unicode(), locale().decimalPoint().front().unicode());
  }
  if (refused) {
    QApplication::beep();
    event->accept();
    return;
  }
  QSpinBox::keyPressEvent(event);
}

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  setPalette(pal);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
  // Pressing another button while the left one is held clears the flag, so that press ends without
  // a click.
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  // Emitted last, when the label's own state is settled, because a connected handler may run for
  // long.
  if (click) emit clicked();
}

}  // namespace brenvik
