#include "JobLogFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "JobLog.h"
#include "MOXRSStore.h"
#include "ztMsgBoxUtils.h"
#include "ztShellUtils.h"

namespace tessera {

namespace {
constexpr size_t kMaxShownBytes = 2 * 1024 * 1024;
}

TJobLogForm::TJobLogForm(const std::filesystem::path& File, const std::string& Name, QWidget* Owner)
    : TztBaseForm(Owner), FFile(File) {
  BuildControls();
  TranslateForm();
  setWindowTitle(QString::fromStdString(FormatMessage(TMOXRSStore::JobLogCaptionFmt(), {Name})));
  std::string Error;
  std::string Text = File.empty() ? std::string() : TRunLogs::ReadTail(File, kMaxShownBytes, Error);
  if (File.empty()) Text = TMOXRSStore::NoJobLog();
  else if (!Error.empty()) Text = File.string() + ": " + Error;
  mmLog->setPlainText(QString::fromUtf8(Text.data(), qsizetype(Text.size())));
  mmLog->moveCursor(QTextCursor::End);  // the outcome is at the end
  btnCopy->setEnabled(!File.empty() && Error.empty());
  btnOpenFolder->setEnabled(!File.empty());
}

TJobLogForm* TJobLogForm::ShowLog(const std::filesystem::path& File, const std::string& Name, QWidget* Owner) {
  auto* Form = new TJobLogForm(File, Name, Owner);
  Form->setAttribute(Qt::WA_DeleteOnClose);
  Form->show();
  Form->raise();
  Form->activateWindow();
  return Form;
}

void TJobLogForm::BuildControls() {
  setObjectName("JobLogForm");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setMinimumSize(480, 300);
  resize(640, 400);

  mmLog = new QPlainTextEdit(this);
  mmLog->setObjectName("mmLog");
  mmLog->setReadOnly(true);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  btnCopy = new QPushButton("Copy", this);
  btnCopy->setObjectName("btnCopy");
  btnOpenFolder = new QPushButton("Open Folder", this);
  btnOpenFolder->setObjectName("btnOpenFolder");
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  btnClose->setDefault(true);
  for (QPushButton* Button : {btnCopy, btnOpenFolder, btnClose}) Button->setMinimumSize(88, 27);
  connect(btnCopy, &QPushButton::clicked, this, &TJobLogForm::btnCopyClick);
  connect(btnOpenFolder, &QPushButton::clicked, this, &TJobLogForm::btnOpenFolderClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(btnCopy);
  Buttons->addWidget(btnOpenFolder);
  Buttons->addStretch(1);
  Buttons->addWidget(btnClose);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(8, 8, 8, 8);
  Main->addWidget(mmLog, 1);
  Main->addLayout(Buttons);
}

void TJobLogForm::btnCopyClick() { QApplication::clipboard()->setText(mmLog->toPlainText()); }

TJobLogForm::~TJobLogForm() {
  if (FOpening.joinable()) FOpening.join();
}

void TJobLogForm::btnOpenFolderClick() {
  if (FOpening.joinable()) FOpening.join();  // the last request has answered: its button was off till then
  btnOpenFolder->setEnabled(false);
  QPointer<TJobLogForm> Guard(this);
  FOpening = std::thread([Guard, Folder = FFile.parent_path().string() + "/"] {
    std::string Error;
    if (TShellUtils::OpenFolderChecked(Folder, Error)) Error.clear();
    QMetaObject::invokeMethod(
        qApp, [Guard, Folder, Error] { if (Guard) Guard->FolderOpened(Folder, Error); }, Qt::QueuedConnection);
  });
}

void TJobLogForm::FolderOpened(const std::string& Folder, const std::string& Error) {
  btnOpenFolder->setEnabled(true);
  if (!Error.empty())
    TMsgBoxUtils::ShowMessage(FormatMessage(TMOXRSStore::CannotOpenFolderFmt(), {Folder, Error}), this, mbTopMost);
}

}  // namespace tessera
