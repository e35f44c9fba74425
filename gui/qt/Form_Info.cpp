/*
 * Builds the info dialog from the shared layout tables and handles its events. The constructor
 * creates the controls with fixed places and connects the button and the two links to their
 * handlers. Each showing by the program passes through showEvent, which centres the dialog once,
 * refreshes the version text through FormShow and gives the OK button the focus. The links hand
 * their addresses to the GUI services, while the button closes the dialog.
 */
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
#include "gui/MainFormLayout.h"
#include "gui/qt/AppIcon.h"
#include "gui/qt/Controls.h"
#include "gui/qt/GuiServices.h"

namespace brenvik {

namespace {

QString FromConstant(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const layout::Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// The label type is a parameter so that plain and link labels are built by the same steps. Text
// and font must be set before adjustSize, which measures both.
template <typename Label>
Label* MakeLabel(QWidget* parent, const layout::Control& place, const QFont& font) {
  auto* label = new Label(parent);
  label->setObjectName(FromConstant(place.name));
  label->setText(FromConstant(place.caption));
  label->setFont(font);
  label->move(place.at.left, place.at.top);
  label->adjustSize();  // sized to its text from its left and top edge
  return label;
}

// The two headings keep their size and centre their text vertically.
QLabel* MakeHeading(QWidget* parent, const layout::Control& place, const QFont& font) {
  auto* label = new QLabel(FromConstant(place.caption), parent);
  label->setObjectName(FromConstant(place.name));
  label->setFont(font);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setGeometry(ToQRect(place.at));
  return label;
}

}  // namespace

TBRENVIK_InfoDialog::TBRENVIK_InfoDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(FromConstant(layout::kInfoDialogName));
  setWindowTitle(FromConstant(layout::kInfoDialogCaption));
  setFixedSize(layout::kInfoClientWidth, layout::kInfoClientHeight);
  setSizeGripEnabled(false);
  // Children without a font of their own inherit this one; the OK button's caption relies on it,
  // while the text labels below get theirs explicitly.
  setFont(DialogFont(layout::kInfoFontPixels));

  Label4 = MakeHeading(this, layout::kInfoLabel4, DialogFont(layout::kInfoTitlePixels, true));
  // Changes one colour in a copy of the label's palette, so its other colours stay those of the
  // desktop theme.
  QPalette black = Label4->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  Label4->setPalette(black);
  Label_Version = MakeHeading(this, layout::kInfoLabelVersion, DialogFont(layout::kInfoTextPixels));

  Image1 = new QLabel(this);
  Image1->setObjectName(FromConstant(layout::kInfoImage1.name));
  Image1->setPixmap(QPixmap::fromImage(AppIconImage(layout::kInfoPicturePixels)));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setGeometry(ToQRect(layout::kInfoImage1.at));

  const QFont text_font = DialogFont(layout::kInfoTextPixels);
  // A copy, so that underlining the links leaves the plain labels' font alone; the blue colour and
  // hand pointer come from TLinkLabel.
  QFont link_font = text_font;
  link_font.setUnderline(true);
  Label_CopyRight = MakeLabel<QLabel>(this, layout::kInfoLabelCopyRight, text_font);
  Label_www_1 = MakeLabel<QLabel>(this, layout::kInfoLabelWww1, text_font);
  Label_www_2 = MakeLabel<TLinkLabel>(this, layout::kInfoLabelWww2, link_font);
  Label_Email_1 = MakeLabel<QLabel>(this, layout::kInfoLabelEmail1, text_font);
  Label_Email_2 = MakeLabel<TLinkLabel>(this, layout::kInfoLabelEmail2, link_font);

  Btn_OK = new QPushButton(FromConstant(layout::kInfoBtnOK.caption), this);
  Btn_OK->setObjectName(FromConstant(layout::kInfoBtnOK.name));
  QIcon ok_icon;
  ok_icon.addPixmap(QPixmap::fromImage(OkGlyphImage(true)), QIcon::Normal);
  ok_icon.addPixmap(QPixmap::fromImage(OkGlyphImage(false)), QIcon::Disabled);
  Btn_OK->setIcon(ok_icon);
  Btn_OK->setIconSize(QSize(layout::kInfoGlyphPixels, layout::kInfoGlyphPixels));
  // Enter clicks it while it has the focus, which it always has: it is the only control that
  // takes the focus. It is no default button of its own and no cancel button.
  Btn_OK->setAutoDefault(true);
  Btn_OK->setGeometry(ToQRect(layout::kInfoBtnOK.at));

  connect(Btn_OK, &QPushButton::clicked, this, &TBRENVIK_InfoDialog::Btn_OKClick);
  connect(Label_www_2, &TLinkLabel::clicked, this, &TBRENVIK_InfoDialog::Label_www_2Click);
  connect(Label_Email_2, &TLinkLabel::clicked, this, &TBRENVIK_InfoDialog::Label_Email_2Click);
}

void TBRENVIK_InfoDialog::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window; they must not move the dialog or refresh it.
  if (!event->spontaneous()) {
    if (!placed_) {
      placed_ = true;
      // Centred over the main window the first time, never above or left of the screen's origin.
      if (const QWidget* owner = parentWidget(); owner != nullptr) {
        QRect frame = geometry();
        frame.moveCenter(owner->window()->geometry().center());
        // A dialog 300 wide over a window centred at x 100 would start near x -50, so it is put at
        // 0. Just the left and top edges are limited, not the right and bottom.
        move(std::max(frame.left(), 0), std::max(frame.top(), 0));
      }
    }
    FormShow();
    Btn_OK->setFocus();
  }
  // Comes after the move: QDialog picks a position itself for a dialog that has not been moved
  // yet.
  QDialog::showEvent(event);
}

void TBRENVIK_InfoDialog::keyPressEvent(QKeyEvent* event) {
  // The dialog has no cancel button, so Escape does not close it.
  if (event->key() == Qt::Key_Escape) {
    // QDialog's own key handler would reject the dialog on Escape, so the event has to end here,
    // before the base call.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Replaces the layout's caption at each showing. The heading has a fixed size, so the new text
// needs no adjustSize, but it must fit that width.
void TBRENVIK_InfoDialog::FormShow() { Label_Version->setText(FromConstant(kVersionText)); }

// Hides the dialog and ends its modal loop; the object stays alive, so it can be shown again.
void TBRENVIK_InfoDialog::Btn_OKClick() { close(); }

void TBRENVIK_InfoDialog::Label_www_2Click() {
  Services().OpenUrl(QUrl(FromConstant(kWebAddress)));
}

void TBRENVIK_InfoDialog::Label_Email_2Click() {
  // QUrl's default parsing encodes blanks in the subject, but an '&' or '#' in kMailSubject would
  // end the subject early, so the constant must contain neither.
  Services().OpenUrl(QUrl(QStringLiteral("mailto:") + FromConstant(kEmailAddress) +
                          QStringLiteral("?subject=") + FromConstant(kMailSubject)));
}

}  // namespace brenvik
