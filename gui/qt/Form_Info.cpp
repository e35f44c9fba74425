#include "gui/qt/Form_Info.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <algorithm>

#include "config/U_Constants.h"
#include "gui/qt/AppIcon.h"
#include "gui/qt/Controls.h"
#include "gui/qt/GuiServices.h"

namespace brenvik {

namespace {

QString FromConstant(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename Label>
Label* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QFont& font,
                 QPoint at) {
  auto* label = new Label(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setText(caption);
  label->setFont(font);
  label->move(at);
  label->adjustSize();  // sized to its text from its left and top edge
  return label;
}

}  // namespace

TBRENVIK_InfoDialog::TBRENVIK_InfoDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("BRENVIK_InfoDialog"));
  setWindowTitle(QStringLiteral("Info"));
  setFixedSize(kClientWidth, kClientHeight);
  setSizeGripEnabled(false);
  setFont(DialogFont(12));

  // The two heading labels keep their size and centre their text vertically.
  Label4 = new QLabel(FromConstant(kProductName), this);
  Label4->setObjectName(QStringLiteral("Label4"));
  Label4->setFont(DialogFont(20, true));
  QPalette black = Label4->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  Label4->setPalette(black);
  Label4->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label4->setGeometry(13, 11, 396, 30);

  Label_Version = new QLabel(QStringLiteral("V 0.0.0"), this);
  Label_Version->setObjectName(QStringLiteral("Label_Version"));
  Label_Version->setFont(DialogFont(16));
  Label_Version->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label_Version->setGeometry(413, 11, 59, 30);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(QPixmap::fromImage(AppIconImage(48)));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setGeometry(16, 40, 65, 57);

  const QFont text_font = DialogFont(16);
  QFont link_font = text_font;
  link_font.setUnderline(true);
  Label_CopyRight = MakeLabel<QLabel>(this, "Label_CopyRight", FromConstant(kAuthorCredit),
                                      text_font, QPoint(87, 45));
  Label_www_1 =
      MakeLabel<QLabel>(this, "Label_www_1", QStringLiteral("www:"), text_font, QPoint(87, 70));
  Label_www_2 = MakeLabel<TLinkLabel>(this, "Label_www_2", FromConstant(kWebAddress), link_font,
                                      QPoint(151, 70));
  Label_Email_1 =
      MakeLabel<QLabel>(this, "Label_Email_1", QStringLiteral("Email:"), text_font, QPoint(87, 94));
  Label_Email_2 = MakeLabel<TLinkLabel>(this, "Label_Email_2", FromConstant(kEmailAddress),
                                        link_font, QPoint(151, 94));

  Btn_OK = new QPushButton(QStringLiteral("OK"), this);
  Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
  QIcon ok_icon;
  ok_icon.addPixmap(QPixmap::fromImage(OkGlyphImage(true)), QIcon::Normal);
  ok_icon.addPixmap(QPixmap::fromImage(OkGlyphImage(false)), QIcon::Disabled);
  Btn_OK->setIcon(ok_icon);
  Btn_OK->setIconSize(QSize(16, 16));
  // Enter clicks it while it has the focus, which it always has: it is the only control that
  // takes the focus. It is no default button of its own and no cancel button.
  Btn_OK->setAutoDefault(true);
  Btn_OK->setGeometry(384, 88, 91, 25);

  connect(Btn_OK, &QPushButton::clicked, this, &TBRENVIK_InfoDialog::Btn_OKClick);
  connect(Label_www_2, &TLinkLabel::clicked, this, &TBRENVIK_InfoDialog::Label_www_2Click);
  connect(Label_Email_2, &TLinkLabel::clicked, this, &TBRENVIK_InfoDialog::Label_Email_2Click);
}

void TBRENVIK_InfoDialog::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    if (!placed_) {
      placed_ = true;
      // Centred over the main window the first time, never above or left of the screen's origin.
      if (const QWidget* owner = parentWidget(); owner != nullptr) {
        QRect frame = geometry();
        frame.moveCenter(owner->window()->geometry().center());
        move(std::max(frame.left(), 0), std::max(frame.top(), 0));
      }
    }
    FormShow();
    Btn_OK->setFocus();
  }
  QDialog::showEvent(event);
}

void TBRENVIK_InfoDialog::keyPressEvent(QKeyEvent* event) {
  // The dialog has no cancel button, so Escape does not close it.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TBRENVIK_InfoDialog::FormShow() { Label_Version->setText(FromConstant(kVersionText)); }

void TBRENVIK_InfoDialog::Btn_OKClick() { close(); }

void TBRENVIK_InfoDialog::Label_www_2Click() {
  Services().OpenUrl(QUrl(FromConstant(kWebAddress)));
}

void TBRENVIK_InfoDialog::Label_Email_2Click() {
  Services().OpenUrl(QUrl(QStringLiteral("mailto:") + FromConstant(kEmailAddress) +
                          QStringLiteral("?subject=") + FromConstant(kMailSubject)));
}

}  // namespace brenvik
