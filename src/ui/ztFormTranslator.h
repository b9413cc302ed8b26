#pragma once
// The Qt side of the multi-language engine's component walk: which widget kind takes which key of the
// window's section in the language file.
//
//   QAction            caption = key, hint (SetHint) = key.Hint; the toolbar caption follows without "&"
//   QMenu              title = key
//   QTreeWidget        column captions = key (lines), items and sub-items = key.Items (lines)
//   QComboBox          item texts = key (lines), selection kept, signals held back meanwhile
//   other widgets      text (or a group box's title) = key, unless the class name holds "Edit", "Memo"
//                      or "Combo" or the text is empty; tool tip = key.Hint when it has one;
//                      a button bound to an action (TUIWindowUtils::BindButton or a tool button's
//                      default action) is left to its action
//   the window         caption = section without its "T"; font = the language's window font
//
// Every QObject of the window with an object name takes part, walked in creation order, except those
// inside another base window (a dialog parented to this one translates itself).
//
// InstallQtTranslationSupport (called by every base window, idempotent) tells the engine the desktop's
// menu font and lets SetLanguage re-translate every open base window.
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "ztMultiLang.h"

namespace tessera {

// The class name without namespace: "TMainForm" for tessera::TMainForm.
QString QtClassName(const QObject* Object);

class TQtTranslatable : public IztTranslatable {
 public:
  // Window: the top object (its components are all named descendants). Otherwise one component.
  explicit TQtTranslatable(QObject* Object, bool Window = true);
  ~TQtTranslatable() override;

  std::string ClassName() const override;
  std::string Name() const override;
  TztComponentKind Kind() const override;
  bool IsWindow() const override { return FWindow; }
  bool IsBoundToAction() const override;
  std::vector<IztTranslatable*> Components() override;

  std::string Text() const override;
  void SetText(const std::string& Value) override;
  std::string Hint() const override;
  void SetHint(const std::string& Value) override;

  int ColumnCount() const override;
  void SetColumnCaption(int Index, const std::string& Caption) override;
  int ItemCount() const override;
  int SubItemCount(int Item) const override;
  void SetItemText(int Item, const std::string& Text) override;
  void SetSubItemText(int Item, int SubItem, const std::string& Text) override;
  void SuspendItemEvents() override;
  void ResumeItemEvents() override;

  void SetFont(const TztFont& Font) override;
  IztLanguageListener* AsLanguageListener() override;

 private:
  QObject* FObject;
  bool FWindow;
  bool FWasBlocked = false;
  std::vector<std::unique_ptr<TQtTranslatable>> FChildren;
};

void InstallQtTranslationSupport();

}  // namespace tessera
