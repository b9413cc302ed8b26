#pragma once
// One news item of the news centre, as published in its entry file (the XML form of the
// published-property serializer: element "TztNewsEntry", one attribute per property, Booleans and
// the kind as numbers, dates as day numbers in floating-point form), and the rules that decide
// whether this program may show it.
//
// Ownership: entries are shared (IztNewsEntry) between the worker that picks them and the window
// that shows them; after loading nobody changes them.
// Threading: an entry is filled on one thread and only read afterwards.
// Failures: LoadEntry raises only when the file cannot be opened (after its retries); a malformed
// file leaves the properties read before the fault.
#include <filesystem>
#include <memory>
#include <string>

#include "XmlSerializer.h"

namespace tessera {

enum TztNewsKind : int { nkGeneralNews = 0, nkProductUpgrade = 1, nkSalesPromotion = 2 };

// What the applicability rules need to know about the program that asks.
struct TztNewsProduct {
  std::string Code;  // executable file name without folder and extension
  bool IsFree = false;
  std::string SiteURL;  // an address inside the product's folder on the web site
  bool HasVersionInfo = true;
  int MajorVer = 0, MinorVer = 0;
};

class TztNewsEntry : public TSerializable {
 public:
  // A new entry: general news, ID = today as yyyymmdd followed by 01, published today, no dates.
  explicit TztNewsEntry(int Today);

  std::string ClassName() const override { return "TztNewsEntry"; }
  const TPropTable& PublishedProps() const override;

  // Published properties, in declaration order.
  TztNewsKind NewsKind = nkGeneralNews;
  std::string ExcludeProducts;
  bool ExcludeAllFreeProducts = false;
  bool ExcludeAllTollProducts = false;
  int ID = 0;
  double PublishDate = 0;
  double StartDate;  // the null date until read
  double EndDate;
  std::string Title, Content, URLTitle, URL, RelatedProducts, OriginalPrice, MaxAppVer;

  // The number under which the entry is stored in "News.ini" and as "<number>.xml"; Remove erases
  // that one. 0 means the entry's own ID.
  int StoredAs = 0;

  int GetID() const { return ID; }
  const std::string& GetTitle() const { return Title; }
  const std::string& GetContent() const { return Content; }
  const std::string& GetURLTitle() const { return URLTitle; }
  const std::string& GetURL() const { return URL; }
  const std::string& GetOriginalPrice() const { return OriginalPrice; }
  bool IsSalesPromotion() const { return NewsKind == nkSalesPromotion; }
  // RelatedProducts is empty, or "<code>," occurs in RelatedProducts + "," (case-sensitive).
  bool IsRelatedToThisProduct(const std::string& ProductCode) const;
  // Erases the entry's section from "News.ini" and its entry file in the news folder.
  void Remove() const;

  // The rules, in order: the link must lie in the product's site folder (paid products), the
  // exclusion flags, sales promotions of this very product (paid products), ExcludeProducts,
  // MaxAppVer, and Today between StartDate and EndDate (both days included).
  bool IsApplicable(const TztNewsProduct& Product, int Today) const;
};

using IztNewsEntry = std::shared_ptr<TztNewsEntry>;

// A stored date as a whole day number; the null date for unset, non-finite or absurd values.
int DayOfDate(double Date);

class TztNewsEntryMapper {
 public:
  // Opens Path with OpenFileWithRetry (its failure is raised) and reads the entry from it; a
  // malformed file, one that is not UTF-8 or an unreadable value ends the reading silently.
  static void LoadEntry(TztNewsEntry& Entry, const std::filesystem::path& Path);
};

}  // namespace tessera
