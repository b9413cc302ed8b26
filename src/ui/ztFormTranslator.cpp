#include "ztFormTranslator.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariant>

#include "ztBaseFrm.h"
#include "ztUIUtils.h"

namespace tessera {
namespace {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

class TQtSystemInfo final : public IztSystemInfo {
 public:
  TztFont GetMenuFont() const override {
    const QFont Font = QApplication::font("QMenu");
    TztFont Result;
    Result.Name = S(Font.family());
    Result.Size = Font.pointSize() > 0 ? Font.pointSize() : 9;
    return Result;
  }
  bool HasDoubleByteOrMiddleEastSupport() const override { return TztDefaultSystemInfo().HasDoubleByteOrMiddleEastSupport(); }
};

// The base window a component belongs to (its nearest enclosing base window).
const QObject* OwningForm(const QObject* Object) {
  for (const QObject* O = Object->parent(); O; O = O->parent())
    if (qobject_cast<const TztBaseForm*>(O)) return O;
  return nullptr;
}

}  // namespace

QString QtClassName(const QObject* Object) {
  QString Name = QString::fromLatin1(Object->metaObject()->className());
  const int Colon = Name.lastIndexOf(':');
  return Colon >= 0 ? Name.mid(Colon + 1) : Name;
}

TQtTranslatable::TQtTranslatable(QObject* Object, bool Window) : FObject(Object), FWindow(Window) {}
TQtTranslatable::~TQtTranslatable() = default;

std::string TQtTranslatable::ClassName() const { return S(QtClassName(FObject)); }
std::string TQtTranslatable::Name() const { return S(FObject->objectName()); }

TztComponentKind TQtTranslatable::Kind() const {
  if (FWindow) return TztComponentKind::ckOther;
  if (qobject_cast<QAction*>(FObject)) return TztComponentKind::ckAction;
  if (qobject_cast<QMenu*>(FObject)) return TztComponentKind::ckSubmenuItem;
  if (qobject_cast<QTreeWidget*>(FObject)) return TztComponentKind::ckListView;
  if (qobject_cast<QComboBox*>(FObject)) return TztComponentKind::ckComboBox;
  if (FObject->isWidgetType()) return TztComponentKind::ckControl;
  return TztComponentKind::ckOther;
}

bool TQtTranslatable::IsBoundToAction() const {
  if (FObject->property("ztAction").value<QObject*>()) return true;
  if (auto* Tool = qobject_cast<QToolButton*>(FObject)) return Tool->defaultAction() != nullptr;
  return false;
}

std::vector<IztTranslatable*> TQtTranslatable::Components() {
  FChildren.clear();
  std::vector<IztTranslatable*> Result;
  if (!FWindow) return Result;
  const QList<QObject*> All = FObject->findChildren<QObject*>();
  for (QObject* Child : All) {
    const QString Name = Child->objectName();
    if (Name.isEmpty() || Name.startsWith("qt_")) continue;
    if (OwningForm(Child) != FObject) continue;
    FChildren.push_back(std::make_unique<TQtTranslatable>(Child, false));
    Result.push_back(FChildren.back().get());
  }
  return Result;
}

std::string TQtTranslatable::Text() const {
  if (FWindow && FObject->isWidgetType()) return S(static_cast<QWidget*>(FObject)->windowTitle());
  if (auto* Action = qobject_cast<QAction*>(FObject)) return S(Action->text());
  if (auto* Menu = qobject_cast<QMenu*>(FObject)) return S(Menu->title());
  if (auto* Group = qobject_cast<QGroupBox*>(FObject)) return S(Group->title());
  const QVariant Value = FObject->property("text");
  return Value.isValid() ? S(Value.toString()) : std::string();
}

void TQtTranslatable::SetText(const std::string& Value) {
  const QString Text = Q(Value);
  if (FWindow && FObject->isWidgetType()) {
    static_cast<QWidget*>(FObject)->setWindowTitle(Text);
  } else if (auto* Action = qobject_cast<QAction*>(FObject)) {
    Action->setText(Text);
    Action->setIconText(TUIWindowUtils::StripAccelerators(Text));
  } else if (auto* Menu = qobject_cast<QMenu*>(FObject)) {
    Menu->setTitle(Text);
  } else if (auto* Group = qobject_cast<QGroupBox*>(FObject)) {
    Group->setTitle(Text);
  } else {
    // The engine decides whether a control takes a text (not for edit boxes, not when empty).
    FObject->setProperty("text", Text);
  }
}

std::string TQtTranslatable::Hint() const { return S(TUIWindowUtils::Hint(FObject)); }
void TQtTranslatable::SetHint(const std::string& Value) { TUIWindowUtils::SetHint(FObject, Q(Value)); }

int TQtTranslatable::ColumnCount() const {
  auto* Tree = qobject_cast<QTreeWidget*>(FObject);
  return Tree ? Tree->columnCount() : 0;
}

void TQtTranslatable::SetColumnCaption(int Index, const std::string& Caption) {
  if (auto* Tree = qobject_cast<QTreeWidget*>(FObject)) Tree->headerItem()->setText(Index, Q(Caption));
}

int TQtTranslatable::ItemCount() const {
  if (auto* Tree = qobject_cast<QTreeWidget*>(FObject)) return Tree->topLevelItemCount();
  if (auto* Combo = qobject_cast<QComboBox*>(FObject)) return Combo->count();
  return 0;
}

int TQtTranslatable::SubItemCount(int) const {
  auto* Tree = qobject_cast<QTreeWidget*>(FObject);
  return Tree ? std::max(0, Tree->columnCount() - 1) : 0;
}

void TQtTranslatable::SetItemText(int Item, const std::string& Text) {
  if (auto* Tree = qobject_cast<QTreeWidget*>(FObject))
    Tree->topLevelItem(Item)->setText(0, Q(Text));
  else if (auto* Combo = qobject_cast<QComboBox*>(FObject))
    Combo->setItemText(Item, Q(Text));
}

void TQtTranslatable::SetSubItemText(int Item, int SubItem, const std::string& Text) {
  if (auto* Tree = qobject_cast<QTreeWidget*>(FObject)) Tree->topLevelItem(Item)->setText(SubItem + 1, Q(Text));
}

void TQtTranslatable::SuspendItemEvents() { FWasBlocked = FObject->blockSignals(true); }
void TQtTranslatable::ResumeItemEvents() { FObject->blockSignals(FWasBlocked); }

void TQtTranslatable::SetFont(const TztFont& Font) {
  if (!FObject->isWidgetType()) return;
  QFont QtFont(Q(Font.Name));
  QtFont.setPointSize(Font.Size > 0 ? Font.Size : 9);
  static_cast<QWidget*>(FObject)->setFont(QtFont);
}

IztLanguageListener* TQtTranslatable::AsLanguageListener() { return dynamic_cast<IztLanguageListener*>(FObject); }

void InstallQtTranslationSupport() {
  static bool Installed = false;
  if (Installed) return;
  Installed = true;
  TztMultiLang& Engine = TztMultiLang::Instance();
  Engine.SetSystemInfo(std::make_shared<TQtSystemInfo>());
  Engine.SetOpenWindowsProvider([] {
    // Adapters live until the next re-translation.
    static std::vector<std::unique_ptr<TQtTranslatable>> Adapters;
    Adapters.clear();
    std::vector<IztTranslatable*> Result;
    for (TztBaseForm* Form : TztBaseForm::AllForms()) {
      Adapters.push_back(std::make_unique<TQtTranslatable>(Form));
      Result.push_back(Adapters.back().get());
    }
    return Result;
  });
}

}  // namespace tessera
