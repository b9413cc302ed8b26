#pragma once
// The main window's tests: a window made as the program makes it, source files in a temporary
// folder, the open dialog answered, the list's rows read.
#include <QComboBox>
#include <QStringList>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "GuiTestUtils.h"
#include "MainFrm.h"
#include "ztDialogs.h"

namespace tessera::gui_test {

class TMainFormTest : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    Sources = Temp / "sources";
    std::filesystem::create_directories(Sources);
  }
  void TearDown() override {
    TztOpenDialog::SetOpenDialogHook(nullptr);
    TGuiTest::TearDown();
  }
  std::unique_ptr<TMainForm> MakeForm() {
    auto Form = std::make_unique<TMainForm>();
    TztBaseForm::SetMainForm(Form.get());
    return Form;
  }
  // An unreadable "media" file: the probe cannot open it.
  QString Junk(const std::string& Name) {
    std::ofstream(Sources / Name) << "not media";
    return QString::fromStdString((Sources / Name).string());
  }
  void AnswerOpenDialog(const QStringList& Files) {
    TztOpenDialog::SetOpenDialogHook([Files](const TztOpenDialog&, QStringList& Out) {
      Out = Files;
      return true;
    });
  }
  static QStringList Row(TMainForm& Form, int Index) {
    QTreeWidgetItem* Item = Form.lvFiles->topLevelItem(Index);
    return {Item->text(0), Item->text(1), Item->text(2)};
  }
  // Every duration read ("…" no more).
  static bool WaitForProbes(TMainForm& Form, int TimeoutMs = 20000) {
    return WaitFor(
        [&] {
          if (Form.ProbesPending() > 0) return false;
          for (int I = 0; I < Form.lvFiles->topLevelItemCount(); ++I)
            if (Form.lvFiles->topLevelItem(I)->text(1) == QString::fromUtf8("\u2026")) return false;
          return true;
        },
        TimeoutMs);
  }
  static QStringList Names(TMainForm& Form) {
    QStringList Result;
    for (int I = 0; I < Form.lvFiles->topLevelItemCount(); ++I) Result << Form.lvFiles->topLevelItem(I)->text(0);
    return Result;
  }
  static void SelectProfile(TMainForm& Form, const std::string& DisplayName) {
    const int Index = Form.cbProfile->findText(QString::fromStdString(DisplayName));
    ASSERT_GE(Index, 0) << DisplayName;
    Form.cbProfile->setCurrentIndex(Index);
  }
  std::filesystem::path Sources;
};

}  // namespace tessera::gui_test
