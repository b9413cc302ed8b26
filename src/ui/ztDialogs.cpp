#include "ztDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "ztBaseFrm.h"
#include "ztModalFormMonitor.h"
#include "ztUIUtils.h"

namespace tessera {
namespace {

TztOpenDialog::THook& OpenHook() {
  static TztOpenDialog::THook Hook;
  return Hook;
}
TSelectFolderHook& FolderHook() {
  static TSelectFolderHook Hook;
  return Hook;
}

QWidget* DialogParent(QWidget* Owner) {
  QWidget* Top = TUIWindowUtils::TopForm(Owner);
  return Top ? Top : QApplication::activeWindow();
}

}  // namespace

std::vector<TFilterEntry> ParseFilter(const QString& Filter) {
  std::vector<TFilterEntry> Result;
  const QStringList Parts = Filter.split('|');
  for (int I = 0; I + 1 < Parts.size(); I += 2) {
    TFilterEntry Entry{Parts[I], {}};
    for (const QString& Pattern : Parts[I + 1].split(';', Qt::SkipEmptyParts))
      if (!Pattern.trimmed().isEmpty()) Entry.Patterns << Pattern.trimmed();
    Result.push_back(Entry);
  }
  return Result;
}

// Linux file names are case-sensitive and so are the dialogs' patterns: "*.Mp4" must match "*.MP4".
QString AnyCasePattern(const QString& Pattern) {
  QString Result;
  for (const QChar C : Pattern) {
    const QChar L = C.toLower(), U = C.toUpper();
    if (L == U)
      Result += C;
    else
      Result += QString("[%1%2]").arg(L, U);
  }
  return Result;
}

QStringList QtNameFilters(const std::vector<TFilterEntry>& Entries) {
  QStringList Result;
  for (const TFilterEntry& Entry : Entries) {
    QStringList Patterns;
    for (const QString& Pattern : Entry.Patterns) Patterns << AnyCasePattern(Pattern);
    Result << QString("%1 (%2)").arg(Entry.Name, Patterns.join(' '));
  }
  return Result;
}

TztOpenDialog::TztOpenDialog(QWidget* Owner, int Options, const QString& Filter, const QString& InitialFolder)
    : QFileDialog(Owner), FOwner(Owner), FOptions(Options), FFilter(Filter), FInitialFolder(InitialFolder) {
  setFileMode(Options & ofAllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);
  // The patterns spell every case ("*.[mM][pP]4"): the names say enough.
  setOption(QFileDialog::HideNameFilterDetails);
  setNameFilters(QtNameFilters(ParseFilter(Filter)));
  if (!InitialFolder.isEmpty()) setDirectory(InitialFolder);
  setSizeGripEnabled(Options & ofEnableSizing);
}

bool TztOpenDialog::Execute() {
  TModalFormMonitor& Monitor = TModalFormMonitor::Instance();
  if (QWidget* Parent = DialogParent(FOwner); Parent && Parent != parentWidget())
    setParent(Parent, windowFlags());
  Monitor.SetDialog(this, FOwner);
  struct TClear {
    TztOpenDialog* Self;
    ~TClear() {
      if (TModalFormMonitor::Instance().Dialog() == Self) TModalFormMonitor::Instance().SetDialog(nullptr);
    }
  } Clear{this};
  FFiles.clear();
  if (OpenHook()) return OpenHook()(*this, FFiles) && !FFiles.isEmpty();
  if (exec() != QDialog::Accepted) return false;
  FFiles = selectedFiles();
  return !FFiles.isEmpty();
}

TztOpenDialog::THook TztOpenDialog::SetOpenDialogHook(THook Hook) {
  THook Old = std::move(OpenHook());
  OpenHook() = std::move(Hook);
  return Old;
}

std::unique_ptr<TztOpenDialog> TDialogFactory::CreateOpenDialog(QWidget* Owner, int Options, const QString& Filter,
                                                                const QString& InitialFolder) {
  QString Folder = InitialFolder;
  while (Folder.size() > 1 && Folder.endsWith('/')) Folder.chop(1);
  return std::make_unique<TztOpenDialog>(TUIWindowUtils::OwnerOrDefault(Owner, false), Options, Filter, Folder);
}

bool SelectFolder(QWidget* Owner, const QString& Caption, const QString& Root, QString& Folder) {
  if (!QFileInfo(Folder).isDir()) Folder.clear();
  QWidget* Parent = TUIWindowUtils::TopForm(Owner);
  if (!Parent) Parent = QApplication::activeWindow();
  if (!Parent) Parent = TztBaseForm::MainForm();
  TMessageBoxOwnerScope OwnerScope(Parent);
  QString Chosen;
  bool Picked = false;
  if (FolderHook()) {
    Picked = FolderHook()({Owner, Caption, Root, Folder}, Chosen);
  } else {
    QFileDialog Dialog(Parent, Caption, Folder.isEmpty() ? Root : Folder);
    Dialog.setFileMode(QFileDialog::Directory);
    Dialog.setOption(QFileDialog::ShowDirsOnly, true);
    Dialog.setSizeGripEnabled(true);
    Dialog.setWindowModality(Qt::ApplicationModal);  // the other windows stay disabled meanwhile
    if (!Root.isEmpty()) {
      // Only the root's tree: do not let the user leave it.
      const QString RootPath = QDir(Root).absolutePath();
      QObject::connect(&Dialog, &QFileDialog::directoryEntered, &Dialog, [&Dialog, RootPath](const QString& Dir) {
        if (!QDir(Dir).absolutePath().startsWith(RootPath)) Dialog.setDirectory(RootPath);
      });
    }
    if (Dialog.exec() == QDialog::Accepted && !Dialog.selectedFiles().isEmpty()) {
      Chosen = Dialog.selectedFiles().first();
      Picked = true;
    }
  }
  if (!Picked || Chosen.isEmpty()) return false;
  Folder = Chosen;
  return true;
}

TSelectFolderHook SetSelectFolderHook(TSelectFolderHook Hook) {
  TSelectFolderHook Old = std::move(FolderHook());
  FolderHook() = std::move(Hook);
  return Old;
}

}  // namespace tessera
