// The info dialog: product name, version, the maker's credit, and links to the maker's web
// page and to a new e-mail. Created hidden once and shown modally from the main window; its
// layout is gui/MainFormLayout's, shared with the Windows dialog.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace brenvik {

class TLinkLabel;

class TBRENVIK_InfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TBRENVIK_InfoDialog(QWidget* parent = nullptr);

  QLabel* Label4;  // the product name
  QLabel* Label_Version;
  QLabel* Image1;
  QLabel* Label_CopyRight;
  QLabel* Label_www_1;
  TLinkLabel* Label_www_2;
  QLabel* Label_Email_1;
  TLinkLabel* Label_Email_2;
  QPushButton* Btn_OK;

  // Event handlers.
  void FormShow();
  void Btn_OKClick();
  void Label_www_2Click();
  void Label_Email_2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool placed_ = false;  // the first showing centres the dialog; later ones keep its place
};

}  // namespace brenvik
