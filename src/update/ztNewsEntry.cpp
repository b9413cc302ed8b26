#include "ztNewsEntry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ztCheckForSoftUpdates.h"
#include "ztInternet.h"
#include "ztNewsFiles.h"
#include "ztUtils.h"

namespace tessera {

namespace {

template <class TGet, class TSet>
TPropInfo StringProp(const char* Name, TGet Get, TSet Set) {
  TPropInfo P;
  P.Name = Name;
  P.Kind = TPropKind::pkString;
  P.GetString = [Get](const TSerializable& O) { return Get(static_cast<const TztNewsEntry&>(O)); };
  P.SetString = [Set](TSerializable& O, const std::string& V) { Set(static_cast<TztNewsEntry&>(O), V); };
  return P;
}

template <class TGet, class TSet>
TPropInfo OrdinalProp(const char* Name, TPropKind Kind, TGet Get, TSet Set) {
  TPropInfo P;
  P.Name = Name;
  P.Kind = Kind;
  P.GetOrdinal = [Get](const TSerializable& O) { return int64_t(Get(static_cast<const TztNewsEntry&>(O))); };
  P.SetOrdinal = [Set](TSerializable& O, int64_t V) { Set(static_cast<TztNewsEntry&>(O), V); };
  return P;
}

TPropInfo DateProp(const char* Name, double TztNewsEntry::*Field) {
  TPropInfo P;
  P.Name = Name;
  P.Kind = TPropKind::pkFloat;
  P.GetFloat = [Field](const TSerializable& O) { return static_cast<const TztNewsEntry&>(O).*Field; };
  P.SetFloat = [Field](TSerializable& O, double V) { static_cast<TztNewsEntry&>(O).*Field = V; };
  return P;
}

#define ZT_STRING_PROP(Field) \
  StringProp(#Field, [](const TztNewsEntry& E) { return E.Field; }, [](TztNewsEntry& E, const std::string& V) { E.Field = V; })

int ClampToInt(int64_t V) { return V < INT32_MIN ? INT32_MIN : V > INT32_MAX ? INT32_MAX : static_cast<int>(V); }

// A "MaxAppVer" part as a whole number; false for anything else.
bool ParseNumber(const std::string& Text, int& Value) { return TryParseVersionInteger(Text, Value); }

}  // namespace

int DayOfDate(double Date) {
  // Day numbers of years 1 to 9999; anything else (NaN, infinities, absurd values) counts as unset.
  if (!std::isfinite(Date) || Date < -693593.0 || Date >= NullDate) return static_cast<int>(NullDate);
  return static_cast<int>(std::floor(Date));
}

TztNewsEntry::TztNewsEntry(int Today) : PublishDate(Today), StartDate(NullDate), EndDate(NullDate) {
  int Year = 0, Month = 0, Day = 0;
  DateFromDayNumber(Today, Year, Month, Day);
  ID = ClampToInt((int64_t(Year) * 10000 + Month * 100 + Day) * 100 + 1);
}

const TPropTable& TztNewsEntry::PublishedProps() const {
  static const TPropTable Table = [] {
    TPropTable T;
    T.push_back(OrdinalProp(
        "NewsKind", TPropKind::pkEnumeration, [](const TztNewsEntry& E) { return int(E.NewsKind); },
        [](TztNewsEntry& E, int64_t V) {
          if (V < nkGeneralNews || V > nkSalesPromotion) throw EXmlSerializerError("NewsKind out of range");
          E.NewsKind = TztNewsKind(V);
        }));
    T.push_back(ZT_STRING_PROP(ExcludeProducts));
    T.push_back(OrdinalProp(
        "ExcludeAllFreeProducts", TPropKind::pkEnumeration, [](const TztNewsEntry& E) { return E.ExcludeAllFreeProducts; },
        [](TztNewsEntry& E, int64_t V) { E.ExcludeAllFreeProducts = V != 0; }));
    T.push_back(OrdinalProp(
        "ExcludeAllTollProducts", TPropKind::pkEnumeration, [](const TztNewsEntry& E) { return E.ExcludeAllTollProducts; },
        [](TztNewsEntry& E, int64_t V) { E.ExcludeAllTollProducts = V != 0; }));
    T.push_back(OrdinalProp(
        "ID", TPropKind::pkInteger, [](const TztNewsEntry& E) { return E.ID; },
        [](TztNewsEntry& E, int64_t V) { E.ID = ClampToInt(V); }));
    T.push_back(DateProp("PublishDate", &TztNewsEntry::PublishDate));
    T.push_back(DateProp("StartDate", &TztNewsEntry::StartDate));
    T.push_back(DateProp("EndDate", &TztNewsEntry::EndDate));
    T.push_back(ZT_STRING_PROP(Title));
    T.push_back(ZT_STRING_PROP(Content));
    T.push_back(ZT_STRING_PROP(URLTitle));
    T.push_back(ZT_STRING_PROP(URL));
    T.push_back(ZT_STRING_PROP(RelatedProducts));
    T.push_back(ZT_STRING_PROP(OriginalPrice));
    T.push_back(ZT_STRING_PROP(MaxAppVer));
    return T;
  }();
  return Table;
}

bool TztNewsEntry::IsRelatedToThisProduct(const std::string& ProductCode) const {
  return RelatedProducts.empty() || (RelatedProducts + ",").find(ProductCode + ",") != std::string::npos;
}

void TztNewsEntry::Remove() const {
  TztLocalNewsIniFile().RemoveItem(StoredAs != 0 ? StoredAs : ID, TztNewsUtils::GetNewsFolder());
}

bool TztNewsEntry::IsApplicable(const TztNewsProduct& Product, int Today) const {
  if (!Product.IsFree &&
      !TStrUtils::SameText(TInternetUtils::URLFolder(URL), TInternetUtils::URLFolder(Product.SiteURL)))
    return false;
  if (Product.IsFree ? ExcludeAllFreeProducts : ExcludeAllTollProducts) return false;
  if (!Product.IsFree && IsSalesPromotion() && IsRelatedToThisProduct(Product.Code)) return false;
  for (const std::string& Item : TStrUtils::Split(ExcludeProducts, ",")) {
    // A product code followed by one flag character; the flag does not matter here.
    if (Item.size() > 1 && TStrUtils::SameText(std::string_view(Item).substr(0, Item.size() - 1), Product.Code))
      return false;
  }
  std::vector<std::string> Parts = TStrUtils::Split(MaxAppVer, ".");
  int MaxMajor = 0;
  if (Parts.size() == 2 && ParseNumber(Parts[0], MaxMajor) && MaxMajor > 0 && Product.HasVersionInfo) {
    int MaxMinor = 0;
    if (!ParseNumber(Parts[1], MaxMinor)) MaxMinor = 0;
    if (MaxMajor < Product.MajorVer || (MaxMajor == Product.MajorVer && MaxMinor < Product.MinorVer)) return false;
  }
  const int Start = DayOfDate(StartDate), End = DayOfDate(EndDate);
  if (Start == int(NullDate) || End == int(NullDate)) return false;
  return Start <= Today && Today <= End;
}

void TztNewsEntryMapper::LoadEntry(TztNewsEntry& Entry, const std::filesystem::path& Path) {
  TFileHandle File = TFileUtils::OpenFileWithRetry(Path, TFileOpenMode::fomRead);
  try {
    std::string Data;
    char Buffer[65536];
    for (size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, File.get())) > 0;) {
      Data.append(Buffer, N);
      if (Data.size() > TXmlSerializer::MaxFileSize) return;
    }
    std::string_view Text = Data;
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
    if (!TStrUtils::IsValidUTF8(Text)) return;
    TXmlSerializer::LoadFromString(Entry, std::string(Text));
  } catch (const std::exception&) {
    // A malformed file keeps what was read before the fault.
  }
}

}  // namespace tessera
