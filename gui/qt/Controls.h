// The two controls the window toolkit has no exact match for: a spin edit that reads its whole
// text by the settings file's integer rule, and a label that acts as a link.
#pragma once

#include <QLabel>
#include <QSpinBox>
#include <cstdint>
#include <string_view>

#include "gui/MainFormLayout.h"  // the spin edit's rules

namespace brenvik {

// A whole-number entry field with up and down buttons.
// - Value() reads the text as typed (SpinEditValue), even a number outside the range.
// - Setting a value shows the nearest bound when it lies outside the range; leaving the field
//   corrects a number typed outside the range to the nearest bound, and text that is no number
//   to the minimum.
// - Typing is limited to what SpinEditTakesCharacter takes and control keys; other keys, Enter
//   included, are refused with a beep. Pasting takes any text.
class TSpinEdit : public QSpinBox {
  Q_OBJECT
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  std::int32_t Value() const;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  int valueFromText(const QString& text) const override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A label that reacts to a mouse click like a link: blue, underlined, with a hand pointer.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace brenvik
