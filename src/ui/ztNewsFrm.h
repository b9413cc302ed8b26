#pragma once
// TNewsForm: the news window. Caption = the item's title, a read-only text with its content and one
// link below it; clicking the link opens its address in the system's browser (web addresses only)
// and closes the window. Not modal, sizeable, its own task-bar button; at most one exists.
//
// TztMemo: a read-only multi-line text that hides its caret while it has the focus.
//
// Threading: user-interface thread only.
#include <QPlainTextEdit>
#include <QPointer>

#include "ztAppWindowBaseFrm.h"
#include "ztMultiLang.h"
#include "ztNewsEntry.h"

namespace tessera {

class TztLinkLabel;

class TztMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TztMemo(QWidget* Parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* Event) override;
};

class TNewsForm : public TztAppWindowBaseForm, public IztLanguageListener {
  Q_OBJECT

 public:
  explicit TNewsForm(QWidget* Owner = nullptr);
  ~TNewsForm() override;

  // Creates the window (owned by Owner, else the main window) or restores and brings forward the one
  // there is, and gives it Entry. The entry leaves local storage unless the news centre keeps it.
  static TNewsForm* ShowNews(const IztNewsEntry& Entry, QWidget* Owner = nullptr);
  static TNewsForm* Current();

  void SetEntry(const IztNewsEntry& Entry);
  const IztNewsEntry& Entry() const { return FEntry; }

  void LanguageChanged() override;

  TztMemo* mmContent = nullptr;
  TztLinkLabel* lblURL = nullptr;

 private:
  void SetFonts();
  void lblURLClick();

  IztNewsEntry FEntry;
  static QPointer<TNewsForm> FCurrent;
};

}  // namespace tessera
