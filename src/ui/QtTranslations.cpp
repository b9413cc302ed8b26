#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tessera {

QString LanguageCodeOfLangID(int LangID) {
  struct TCode {
    int Primary;
    const char* Code;
  };
  static constexpr TCode Codes[] = {{0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh_CN"}, {0x05, "cs"},
                                    {0x06, "da"}, {0x07, "de"}, {0x08, "el"}, {0x09, "en"},    {0x0A, "es"},
                                    {0x0B, "fi"}, {0x0C, "fr"}, {0x0D, "he"}, {0x0E, "hu"},    {0x10, "it"},
                                    {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"}, {0x14, "nb"},    {0x15, "pl"},
                                    {0x16, "pt_BR"}, {0x19, "ru"}, {0x1B, "sk"}, {0x1D, "sv"}, {0x1F, "tr"},
                                    {0x22, "uk"}, {0x24, "sl"}, {0x2A, "vi"}};
  const int Primary = PrimaryLangID(LangID);
  for (const TCode& C : Codes)
    if (C.Primary == Primary) return C.Code;
  return {};
}

TQtTranslations::TQtTranslations() {
  TztMultiLang::Instance().AddListener(this);
  LanguageChanged();
}

TQtTranslations::~TQtTranslations() {
  TztMultiLang::Instance().RemoveListener(this);
  if (FTranslator) QCoreApplication::removeTranslator(FTranslator.get());
}

void TQtTranslations::LanguageChanged() {
  const TztMultiLang& Lang = TztMultiLang::Instance();
  const QString Code = Lang.IsBuiltInLanguage() ? QString("en") : LanguageCodeOfLangID(Lang.GetLangID());
  if (Code == FInstalled && (FTranslator || Code == "en")) return;
  if (FTranslator) {
    QCoreApplication::removeTranslator(FTranslator.get());
    FTranslator.reset();
  }
  FInstalled.clear();
  QLocale::setDefault(Code.isEmpty() ? QLocale::system() : QLocale(Code));
  if (Code.isEmpty() || Code == "en") return;
  auto Translator = std::make_unique<QTranslator>();
  if (!Translator->load("qtbase_" + Code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  QCoreApplication::installTranslator(Translator.get());
  FTranslator = std::move(Translator);
  FInstalled = Code;
}

}  // namespace tessera
