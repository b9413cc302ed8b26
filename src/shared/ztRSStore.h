#pragma once
// Message texts of the shared services. One reader per message: each asks the multi-language engine
// for its key in section "ztStrings" and passes the English default, so a language change applies
// the next time the text is shown. Readers may be called from any thread while no language is being
// set (see ztMultiLang.h).
#include <string>
#include <vector>

namespace tessera {

// A message key with its English default.
struct TRSEntry {
  const char* Key;
  const char* Default;
};

class TztRSStore {
 public:
  static TztRSStore& Instance();

  static std::string GetSoftUpdatesInfoFailure();
  static std::string NoNewSoftVersion();
  static std::string DatePopupClear();
  static std::string DatePopupNow();
  static std::string DatePopupOK();
  static std::string DatePopupToday();
  static std::string DateError();

  // Every key with its default, in the order above.
  static const std::vector<TRSEntry>& Entries();

 private:
  TztRSStore() = default;
};

}  // namespace tessera
