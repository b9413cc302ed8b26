#pragma once
// Qt's own texts (file dialogs, message box buttons, key names such as "Strg+A") in the program's
// language: qtbase_<code>.qm from Qt's translations folder for the language file's LangID, installed
// at start and again whenever the language changes. The built-in English needs none.
//
// Threading: window thread.
#include <QString>
#include <memory>

#include "ztMultiLang.h"

class QTranslator;

namespace tessera {

// ISO 639-1 code of a language id's primary language ("de" for 0x07, "fr" for 0x0C); empty if unknown.
QString LanguageCodeOfLangID(int LangID);

class TQtTranslations : public IztLanguageListener {
 public:
  TQtTranslations();  // installs the current language's translation and listens for changes
  ~TQtTranslations();
  void LanguageChanged() override;
  // The code of the installed translation; empty when none is.
  const QString& Installed() const { return FInstalled; }

 private:
  std::unique_ptr<QTranslator> FTranslator;
  QString FInstalled;
};

}  // namespace tessera
