#pragma once
// TAboutForm: product name and version, copyright, the website and e-mail links and the translator
// line, laid out from the texts (the window widens for long translations).
//
// The links are blue; under the mouse they turn red and underlined. A click on the website opens it
// with TShellUtils::Open, a click on the e-mail address starts a mail with TShellUtils::SendMail.
// LanguageChanged (after a re-translation) re-applies the fonts, the translator line and the layout.
//
//   TAboutForm::Execute(Owner);
//
// Threading: user-interface thread only.
#include <string>

#include "ztBaseFrm.h"
#include "ztMultiLang.h"

class QLabel;
class QPushButton;

namespace tessera {

class TztSepLine;

class TAboutForm : public TztBaseForm, public IztLanguageListener {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* Owner);
  static void Execute(QWidget* Owner);

  void LanguageChanged() override;

  // The translator line: Name is the translator, else the company. A title the language file left
  // in English becomes "<language name> localization:" for a language other than the built-in one.
  struct TTranslatorLine {
    std::string Title, Name;
  };
  static TTranslatorLine TranslatorLine(const std::string& Title, const std::string& TranslatorName,
                                        const std::string& CompanyName, bool BuiltInLanguage,
                                        const std::string& LanguageName);

  QLabel *lblProductName = nullptr, *lblProductVersion = nullptr, *lblCopyright = nullptr;
  QLabel *lblWebsiteTitle = nullptr, *lblWebsite = nullptr;
  QLabel *lblEmailTitle = nullptr, *lblEmail = nullptr;
  QLabel *lblTranslatorTitle = nullptr, *lblTranslator = nullptr;
  TztSepLine* slLocalization = nullptr;
  QPushButton* btnOk = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildControls();
  void ShowTexts();
  void ApplyLayout();
  static void SetLinkHot(QLabel* Link, bool Hot);

  bool FHasVersionInfo = false;
};

}  // namespace tessera
