#pragma once
// Common dialogs that report themselves to the modal form monitor, the dialog factory and the folder
// chooser.
//
//   std::unique_ptr<TztOpenDialog> Dialog = TDialogFactory::CreateOpenDialog(this, Options, Filter, "");
//   if (Dialog->Execute()) for (const QString& File : Dialog->Files()) ...
//
//   QString Folder = CurrentFolder;
//   if (SelectFolder(this, Caption, "", Folder)) ...   // Folder now holds the chosen folder
//
// Filters use the classic form "Name|*.A;*.B|Name 2|*.C" (patterns without regard to case).
// Tests answer the dialogs with SetOpenDialogHook / SetSelectFolderHook instead of showing them.
//
// Threading: user-interface thread only.
#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tessera {

// Open-dialog options (subset that matters here).
enum TOpenOption : int {
  ofHideReadOnly = 1,
  ofAllowMultiSelect = 2,
  ofPathMustExist = 4,
  ofFileMustExist = 8,
  ofEnableSizing = 16,
};

struct TFilterEntry {
  QString Name;
  QStringList Patterns;  // "*.AVI", ...
};
// "Name|*.A;*.B|..." into entries; empty patterns are dropped.
std::vector<TFilterEntry> ParseFilter(const QString& Filter);
// "*.Avi" as a pattern that matches any case: "*.[aA][vV][iI]".
QString AnyCasePattern(const QString& Pattern);
// Name filters as QFileDialog takes them, each pattern in any case: "Video Files (*.[aA][vV][iI] ...)".
QStringList QtNameFilters(const std::vector<TFilterEntry>& Entries);

class TztOpenDialog : public QFileDialog {
  Q_OBJECT

 public:
  TztOpenDialog(QWidget* Owner, int Options, const QString& Filter, const QString& InitialFolder);

  int Options() const { return FOptions; }
  const QString& Filter() const { return FFilter; }
  const QString& InitialFolder() const { return FInitialFolder; }
  QWidget* OwnerComponent() const { return FOwner; }

  // Shows the dialog (owned by the outermost window of its owner, registered with the monitor);
  // true when the user chose files.
  bool Execute();
  QStringList Files() const { return FFiles; }

  // Tests: the hook answers instead of the dialog (fill Files, return true for OK).
  using THook = std::function<bool(const TztOpenDialog& Dialog, QStringList& Files)>;
  static THook SetOpenDialogHook(THook Hook);

 private:
  QWidget* FOwner;
  int FOptions;
  QString FFilter, FInitialFolder;
  QStringList FFiles;
};

class TDialogFactory {
 public:
  // Owned by Owner, else the active window. InitialFolder is passed without a trailing separator.
  static std::unique_ptr<TztOpenDialog> CreateOpenDialog(QWidget* Owner, int Options, const QString& Filter,
                                                         const QString& InitialFolder);
};

struct TSelectFolderRequest {
  QWidget* Owner;
  QString Caption;
  QString Root;
  QString Folder;  // after the existence check (empty when it did not exist)
};

// The folder chooser. A Folder that does not exist becomes empty; true (and Folder replaced) when the
// user picked one.
bool SelectFolder(QWidget* Owner, const QString& Caption, const QString& Root, QString& Folder);
using TSelectFolderHook = std::function<bool(const TSelectFolderRequest& Request, QString& Chosen)>;
TSelectFolderHook SetSelectFolderHook(TSelectFolderHook Hook);

}  // namespace tessera
