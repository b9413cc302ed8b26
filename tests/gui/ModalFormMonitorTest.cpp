// The modal form monitor: which activations bring the open modal thing back to the front, and what
// comes forward.
#include <QEvent>
#include <QMessageBox>

#include "GuiTestUtils.h"
#include "ztAppWindowBaseFrm.h"
#include "ztBaseFrm.h"
#include "ztModalFormMonitor.h"

using namespace tessera;
using namespace tessera::gui_test;

namespace {

class Monitor : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    Main = new TztBaseForm();
    TztBaseForm::SetMainForm(Main);
    Dialog = new TztBaseForm(Main);        // a modal dialog owned by the main window
    Inner = new TztBaseForm(Dialog);       // a dialog opened from that dialog
    News = new TztAppWindowBaseForm(Main);  // own task-bar button, no owner
    Other = new TztBaseForm(Main);          // an ordinary owned window
    FileDialog = new QWidget(Main, Qt::Window);
    M().OnBringToFront = [this](QWidget* W) { Fronted.push_back(W); };
    M().OnSetForeground = [this](QWidget* W) { Foreground.push_back(W); };
  }
  void TearDown() override {
    M().SetMessageBoxOwner(nullptr);
    M().SetDialog(nullptr);
    while (M().TopModalForm()) M().PopModalForm(M().TopModalForm());
    TztBaseForm::SetMainForm(nullptr);
    delete News;
    delete Main;
    TGuiTest::TearDown();
  }
  static TModalFormMonitor& M() { return TModalFormMonitor::Instance(); }

  TztBaseForm *Main, *Dialog, *Inner, *Other;
  TztAppWindowBaseForm* News;
  QWidget* FileDialog;
  std::vector<QWidget*> Fronted, Foreground;
};

enum class TOpen { None, ModalDialog, InnerModal, MessageBoxOnDialog, FileDialogOfMain };

TEST_F(Monitor, ActivationsThatBringTheModalThingForward) {
  struct TRow {
    const char* Case;
    TOpen Open;
    int Activated;  // 0 main, 1 news, 2 other owned window, 3 the dialog itself
    bool Expected;
  } Rows[] = {
      {"nothing modal", TOpen::None, 0, false},
      {"main owns the modal dialog", TOpen::ModalDialog, 0, false},
      {"the modal dialog itself", TOpen::ModalDialog, 3, false},
      {"news window over a modal dialog", TOpen::ModalDialog, 1, true},
      {"an ordinary owned window never checks", TOpen::ModalDialog, 2, false},
      {"main owns the dialog that owns the inner one", TOpen::InnerModal, 0, false},
      {"news window over nested modal dialogs", TOpen::InnerModal, 1, true},
      {"message box owned by the dialog, main activated", TOpen::MessageBoxOnDialog, 0, false},
      {"message box, news activated", TOpen::MessageBoxOnDialog, 1, true},
      {"file dialog of main, main activated", TOpen::FileDialogOfMain, 0, false},
      {"file dialog of main, news activated", TOpen::FileDialogOfMain, 1, true},
  };
  for (const TRow& Row : Rows) {
    switch (Row.Open) {
      case TOpen::None: break;
      case TOpen::ModalDialog: M().PushModalForm(Dialog); break;
      case TOpen::InnerModal: M().PushModalForm(Dialog); M().PushModalForm(Inner); break;
      case TOpen::MessageBoxOnDialog: M().PushModalForm(Dialog); M().SetMessageBoxOwner(Dialog); break;
      case TOpen::FileDialogOfMain: M().SetDialog(FileDialog, Main); break;
    }
    QWidget* Windows[] = {Main, News, Other, Dialog};
    auto* Activated = static_cast<TztBaseForm*>(Windows[Row.Activated]);
    EXPECT_EQ(M().ShouldBringModalForward(Activated, Activated->IsMainOrAppWindow()), Row.Expected) << Row.Case;
    M().SetMessageBoxOwner(nullptr);
    M().SetDialog(nullptr);
    while (M().TopModalForm()) M().PopModalForm(M().TopModalForm());
  }
}

TEST_F(Monitor, BringsForwardTheOwnersWindowAndMakesTheModalThingForeground) {
  M().PushModalForm(Dialog);
  M().PushModalForm(Inner);
  // The modal count comes from the windows the application shows modally.
  Inner->setWindowModality(Qt::ApplicationModal);
  Inner->show();
  ASSERT_TRUE(M().HasModalForm());
  M().BringModalToFront();
  EXPECT_EQ(Fronted, std::vector<QWidget*>{Inner});
  EXPECT_TRUE(Foreground.empty());

  Fronted.clear();
  M().SetDialog(FileDialog, Dialog);
  M().BringModalToFront();
  EXPECT_EQ(Fronted, std::vector<QWidget*>{Main}) << "the outermost window of the dialog's owner";
  EXPECT_EQ(Foreground, std::vector<QWidget*>{FileDialog});

  Fronted.clear();
  Foreground.clear();
  M().SetMessageBoxOwner(Inner);
  M().BringModalToFront();
  EXPECT_EQ(Fronted, std::vector<QWidget*>{Main});
  EXPECT_EQ(Foreground, std::vector<QWidget*>{Inner});
  Inner->hide();
  M().PopModalForm(Inner);
  M().PopModalForm(Dialog);
  EXPECT_FALSE(M().HasModalForm());
}

TEST_F(Monitor, ActivatingTheNewsWindowBringsTheModalDialogBackAfterTheActivation) {
  M().PushModalForm(Dialog);
  QEvent Activate(QEvent::WindowActivate);
  QApplication::sendEvent(News, &Activate);
  EXPECT_TRUE(Fronted.empty()) << "deferred until the activation has finished";
  QApplication::processEvents();
  EXPECT_EQ(Fronted, std::vector<QWidget*>{Dialog});

  Fronted.clear();
  QApplication::sendEvent(Main, &Activate);
  QApplication::processEvents();
  EXPECT_TRUE(Fronted.empty()) << "the main window owns the dialog";
}

}  // namespace
