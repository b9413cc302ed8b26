// Base windows and their helpers: translation of a window's controls by object name, modal showing,
// signal suspension, busy cursor, message boxes, the common dialogs and the main-thread hand-over.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <thread>

#include "GuiTestUtils.h"
#include "QtMainThread.h"
#include "ztAppWindowBaseFrm.h"
#include "ztBaseFrm.h"
#include "ztDialogs.h"
#include "ztFormTranslator.h"
#include "ztModalFormMonitor.h"
#include "ztUIUtils.h"

using namespace tessera;
using namespace tessera::gui_test;
namespace fs = std::filesystem;

namespace tessera {

// A window with one control of every kind the translation tells apart.
class TSampleForm : public TztBaseForm, public IztLanguageListener {
  Q_OBJECT

 public:
  explicit TSampleForm(QWidget* Owner = nullptr) : TztBaseForm(Owner) {
    setWindowTitle("Sample");
    actSave = new QAction("&Save", this);
    actSave->setObjectName("actSave");
    TUIWindowUtils::SetHint(actSave, "Save it");
    itmFile = new QMenu("&File", this);
    itmFile->setObjectName("itmFile");
    lvItems = new QTreeWidget(this);
    lvItems->setObjectName("lvItems");
    lvItems->setHeaderLabels({"Name", "Size"});
    new QTreeWidgetItem(lvItems, QStringList{"a", "1"});
    new QTreeWidgetItem(lvItems, QStringList{"b", "2"});
    cbKind = new QComboBox(this);
    cbKind->setObjectName("cbKind");
    cbKind->addItems({"One", "Two", "Three"});
    cbKind->setCurrentIndex(2);
    lblName = new QLabel("Name:", this);
    lblName->setObjectName("lblName");
    lblEmpty = new QLabel("", this);
    lblEmpty->setObjectName("lblEmpty");
    edtName = new QLineEdit("typed", this);
    edtName->setObjectName("edtName");
    edtName->setToolTip("Your name");
    btnSave = new QPushButton(this);
    btnSave->setObjectName("btnSave");
    TUIWindowUtils::BindButton(btnSave, actSave);
    gbBox = new QGroupBox("Box", this);
    gbBox->setObjectName("gbBox");
    TranslateForm();
    lblSetLater = new QLabel("own", this);
  }
  void LanguageChanged() override { ++Changes; }

  QAction* actSave;
  QMenu* itmFile;
  QTreeWidget* lvItems;
  QComboBox* cbKind;
  QLabel *lblName, *lblEmpty, *lblSetLater;
  QLineEdit* edtName;
  QPushButton* btnSave;
  QGroupBox* gbBox;
  int Changes = 0;
};

}  // namespace tessera

namespace {

class BaseForm : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    LanguageFolder = Temp / "Language";
    fs::create_directories(LanguageFolder);
    TztMultiLang::Instance().SetLanguageFolder(LanguageFolder);
  }
  void WriteLanguage(const std::string& Name, const std::string& Body) {
    std::ofstream(LanguageFolder / Name, std::ios::binary) << "\xEF\xBB\xBF" << Body;
  }
  fs::path LanguageFolder;
};

const char* kGerman =
    "[General]\nLangID=07\nUseSystemFont=0\nFontName=Serif\nFontSize=13\n"
    "[TSampleForm]\nSampleForm=Beispiel\nactSave=&Speichern\nactSave.Hint=Speichert es\nitmFile=&Datei\n"
    "lvItems=Name{CrLf}Größe{CrLf}Extra\nlvItems.Items=A{CrLf}eins{CrLf}B\ncbKind=Eins{CrLf}Zwei\n"
    "lblName=Name:x\nlblEmpty=Leer\nedtName=getippt\nedtName.Hint=Dein Name\nbtnSave=Knopf\ngbBox=Kasten\n";

TEST_F(BaseForm, TranslatesEveryControlKindByObjectName) {
  WriteLanguage("German.lng", kGerman);
  SwitchLanguage("German.lng");
  TSampleForm Form;
  EXPECT_EQ(Form.windowTitle(), "Beispiel");
  EXPECT_EQ(Form.font().family(), "Serif");
  EXPECT_EQ(Form.font().pointSize(), 13);
  EXPECT_EQ(Form.actSave->text(), "&Speichern");
  EXPECT_EQ(Form.actSave->iconText(), "Speichern");
  EXPECT_EQ(Form.actSave->toolTip(), "Speichert es");
  EXPECT_EQ(Form.itmFile->title(), "&Datei");
  // Columns: as many as both have; items: caption then sub-items until the lines run out.
  EXPECT_EQ(Form.lvItems->headerItem()->text(1), "Größe");
  EXPECT_EQ(Form.lvItems->topLevelItem(0)->text(0), "A");
  EXPECT_EQ(Form.lvItems->topLevelItem(0)->text(1), "eins");
  EXPECT_EQ(Form.lvItems->topLevelItem(1)->text(0), "B");
  EXPECT_EQ(Form.lvItems->topLevelItem(1)->text(1), "2");
  // Two lines for three items: the third keeps its text, the selection stays.
  EXPECT_EQ(Form.cbKind->itemText(0), "Eins");
  EXPECT_EQ(Form.cbKind->itemText(2), "Three");
  EXPECT_EQ(Form.cbKind->currentIndex(), 2);
  EXPECT_EQ(Form.lblName->text(), "Name:x");
  EXPECT_EQ(Form.lblEmpty->text(), "") << "an empty caption stays empty";
  EXPECT_EQ(Form.edtName->text(), "typed") << "edit boxes keep their text";
  EXPECT_EQ(Form.edtName->toolTip(), "Dein Name");
  EXPECT_EQ(Form.btnSave->text(), "&Speichern") << "a button bound to an action shows the action's caption";
  EXPECT_EQ(Form.gbBox->title(), "Kasten");
  EXPECT_EQ(Form.lblSetLater->text(), "own") << "texts set after the translation stay";
  EXPECT_EQ(Form.Changes, 0) << "no notification while the window is built";
}

TEST_F(BaseForm, LanguageChangeAtRunTimeRetranslatesOpenWindowsAndNotifiesThem) {
  WriteLanguage("German.lng", kGerman);
  WriteLanguage("English.lng", "[TSampleForm]\nSampleForm=Sample\nactSave=&Save\nlblName=Name:\nitmFile=&File\n");
  TSampleForm Form;
  EXPECT_EQ(Form.lblName->text(), "Name:");
  SwitchLanguage("German.lng");
  EXPECT_EQ(Form.lblName->text(), "Name:x");
  EXPECT_EQ(Form.windowTitle(), "Beispiel");
  EXPECT_EQ(Form.Changes, 1);
  SwitchLanguage("English.lng");
  EXPECT_EQ(Form.lblName->text(), "Name:");
  EXPECT_EQ(Form.itmFile->title(), "&File");
  EXPECT_EQ(Form.windowTitle(), "Sample");
  EXPECT_EQ(Form.Changes, 2);
}

TEST_F(BaseForm, ComponentsOfANestedBaseWindowBelongToIt) {
  WriteLanguage("German.lng", kGerman);
  SwitchLanguage("German.lng");
  TSampleForm Outer;
  auto* Inner = new TztBaseForm(&Outer);
  auto* Label = new QLabel("Name:", Inner);
  Label->setObjectName("lblName");
  TQtTranslatable Adapter(&Outer);
  TztMultiLang::Instance().TranslateForm(Adapter, false);
  EXPECT_EQ(Label->text(), "Name:") << "the dialog's own section applies to it, not the owner's";
}

TEST_F(BaseForm, ShowModalKeepsTheWindowOnTheMonitorStackWhileItRuns) {
  TSampleForm Main;
  auto* Dialog = new TSampleForm(&Main);
  TModalFormMonitor& Monitor = TModalFormMonitor::Instance();
  bool SeenOnTop = false, SeenCounted = false;
  QTimer::singleShot(0, Dialog, [&] {
    SeenOnTop = Monitor.TopModalForm() == Dialog;
    SeenCounted = Monitor.HasModalForm();
    Dialog->accept();
  });
  EXPECT_EQ(Dialog->ShowModal(), QDialog::Accepted);
  EXPECT_TRUE(SeenOnTop);
  EXPECT_TRUE(SeenCounted);
  EXPECT_EQ(Monitor.TopModalForm(), nullptr);
  EXPECT_FALSE(Monitor.HasModalForm());

  Monitor.PushModalForm(&Main);
  Monitor.PushModalForm(Dialog);
  EXPECT_THROW(Monitor.PopModalForm(&Main), EztAssertionFailed) << "only the top window may pop";
  Monitor.PopModalForm(Dialog);
  Monitor.PopModalForm(&Main);
}

TEST_F(BaseForm, OwnedWindowsStayWithTheirOwnerAndAppWindowsStandAlone) {
  TSampleForm Main;
  TztBaseForm Owned(&Main);
  TztAppWindowBaseForm News(&Main);
  EXPECT_EQ(Owned.parentWidget(), &Main);
  EXPECT_TRUE(Owned.isWindow());
  EXPECT_EQ(News.parentWidget(), nullptr);
  EXPECT_TRUE(News.IsMainOrAppWindow());
  EXPECT_FALSE(Owned.IsMainOrAppWindow());
  EXPECT_TRUE(Owned.QueryEndSession()) << "the session may end by default";
}

TEST_F(BaseForm, SuspendedSignalsComeBackInReverseOrder) {
  QComboBox Combo;
  Combo.addItems({"a", "b"});
  int Changes = 0;
  QObject::connect(&Combo, &QComboBox::currentIndexChanged, [&] { ++Changes; });
  EXPECT_THROW(TUIWindowUtils::SuspendEvent(&Combo, "noSuchSignal"), EztAssertionFailed);
  TUIWindowUtils::SuspendEvent(&Combo, "currentIndexChanged");
  TUIWindowUtils::SuspendEvent(&Combo, "activated");
  Combo.setCurrentIndex(1);
  EXPECT_THROW(TUIWindowUtils::ResumeEvent(&Combo, "currentIndexChanged"), EztAssertionFailed);
  TUIWindowUtils::ResumeEvent(&Combo, "activated");
  Combo.setCurrentIndex(0);
  EXPECT_EQ(Changes, 0) << "still suspended by the outer call";
  TUIWindowUtils::ResumeEvent(&Combo, "currentIndexChanged");
  Combo.setCurrentIndex(1);
  EXPECT_EQ(Changes, 1);
}

TEST_F(BaseForm, FocusControlShowsTheTabPageHoldingTheControl) {
  TSampleForm Form;
  auto* Tabs = new QTabWidget(&Form);
  auto* Second = new QWidget();
  Tabs->addTab(new QWidget(), "One");
  Tabs->addTab(Second, "Two");
  auto* Edit = new QLineEdit("text", Second);
  TUIWindowUtils::FocusAndSelectAll(Edit);
  EXPECT_EQ(Tabs->currentIndex(), 1);
  EXPECT_EQ(Edit->selectedText(), "text");
}

TEST_F(BaseForm, BusyCursorNestsAndRestoresTheMainWindowsCursor) {
  TSampleForm Main;
  TztBaseForm::SetMainForm(&Main);
  Main.setCursor(Qt::CrossCursor);
  {
    TBusyCursor Outer;
    TBusyCursor Inner;
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(Main.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(TUIWindowUtils::BusyDepth(), 2);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Main.cursor().shape(), Qt::CrossCursor);
  TztBaseForm::SetMainForm(nullptr);
}

TEST_F(BaseForm, MessageBoxesCarryTheTitleAndRecordTheirOwnerWhileUp) {
  QApplication::setApplicationDisplayName("Tessera Video Converter");
  TSampleForm Main;
  TztBaseForm::SetMainForm(&Main);
  QWidget* OwnerWhileUp = nullptr;
  TMsgBoxUtils::SetMsgBoxHandler([&](const TMsgBoxRequest& Request) {
    Boxes.push_back(Request);
    OwnerWhileUp = TModalFormMonitor::Instance().MessageBoxOwner();
    return false;
  });
  EXPECT_FALSE(TMsgBoxUtils::AskYesNo("Sure?"));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Kind, TMsgBoxKind::mbkYesNo);
  EXPECT_EQ(Boxes[0].Caption, "Tessera Video Converter");
  EXPECT_EQ(Boxes[0].Text, "Sure?");
  EXPECT_EQ(Boxes[0].Owner, &Main) << "no active window: the main window owns the box";
  EXPECT_EQ(Boxes[0].DefaultButton, 1);
  EXPECT_EQ(OwnerWhileUp, &Main);
  EXPECT_FALSE(TModalFormMonitor::Instance().HasMessageBox()) << "cleared when the box closes";
  EXPECT_THROW(TMsgBoxUtils::AskYesNo("?", 4), EztAssertionFailed);
  TMsgBoxUtils::ShowMessage("Done.");
  EXPECT_EQ(Boxes.back().Kind, TMsgBoxKind::mbkInformation);
  TztBaseForm::SetMainForm(nullptr);
}

TEST_F(BaseForm, SelectFolderStartsAtAnExistingFolderAndKeepsItOnCancel) {
  TSampleForm Main;
  TztBaseForm::SetMainForm(&Main);
  const QString Existing = QString::fromStdString(Temp.Path().string());
  struct TRow {
    QString Given;
    bool Pick;
    QString ExpectStart, ExpectAfter;
    bool ExpectResult;
  } Rows[] = {
      {Existing, false, Existing, Existing, false},
      {"/no/such/folder", false, "", "", false},
      {"/no/such/folder", true, "", "/picked", true},
  };
  for (const TRow& Row : Rows) {
    QString Start;
    bool OwnerRecorded = false;
    SetSelectFolderHook([&](const TSelectFolderRequest& Request, QString& Chosen) {
      Start = Request.Folder;
      OwnerRecorded = TModalFormMonitor::Instance().MessageBoxOwner() == &Main;
      if (Row.Pick) Chosen = "/picked";
      return Row.Pick;
    });
    QString Folder = Row.Given;
    EXPECT_EQ(SelectFolder(&Main, "Pick", "", Folder), Row.ExpectResult) << Row.Given.toStdString();
    EXPECT_EQ(Start, Row.ExpectStart);
    EXPECT_EQ(Folder, Row.ExpectAfter);
    EXPECT_TRUE(OwnerRecorded);
    EXPECT_FALSE(TModalFormMonitor::Instance().HasMessageBox());
  }
  SetSelectFolderHook(nullptr);
  TztBaseForm::SetMainForm(nullptr);
}

TEST_F(BaseForm, OpenDialogIsTheMonitorsDialogWhileShownAndTakesTheFilter) {
  TSampleForm Main;
  auto Dialog = TDialogFactory::CreateOpenDialog(&Main, ofAllowMultiSelect, "Video|*.AVI;*.MP4;|All|*.*", "/tmp/");
  EXPECT_EQ(Dialog->InitialFolder(), "/tmp") << "without the trailing separator";
  EXPECT_EQ(Dialog->nameFilters(), (QStringList{"Video (*.[aA][vV][iI] *.[mM][pP]4)", "All (*.*)"}));
  EXPECT_TRUE(Dialog->testOption(QFileDialog::HideNameFilterDetails));
  // What the dialog's patterns match: any spelling of the extension, nothing else.
  const QRegularExpression Mp4 = QRegularExpression::fromWildcard(AnyCasePattern("*.MP4"), Qt::CaseSensitive);
  for (const char* Name : {"a.mp4", "b.MP4", "c.Mp4", "d.mP4"}) EXPECT_TRUE(Mp4.match(Name).hasMatch()) << Name;
  for (const char* Name : {"a.mp3", "mp4", "a.mp4.txt"}) EXPECT_FALSE(Mp4.match(Name).hasMatch()) << Name;
  bool WasCurrent = false;
  TztOpenDialog::SetOpenDialogHook([&](const TztOpenDialog& Shown, QStringList& Files) {
    WasCurrent = TModalFormMonitor::Instance().Dialog() == &Shown;
    Files << "/a.avi" << "/b.mp4";
    return true;
  });
  ASSERT_TRUE(Dialog->Execute());
  EXPECT_TRUE(WasCurrent);
  EXPECT_EQ(Dialog->Files(), (QStringList{"/a.avi", "/b.mp4"}));
  EXPECT_FALSE(TModalFormMonitor::Instance().HasDialog());
  TztOpenDialog::SetOpenDialogHook(nullptr);
}

TEST_F(BaseForm, AnErrorNoHandlerCatchesIsShownInAnErrorBoxAndTheProgramGoesOn) {
  QApplication::setApplicationDisplayName("Tessera Video Converter");
  TSampleForm Main;
  TztBaseForm::SetMainForm(&Main);
  bool After = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("Cannot load the media libraries"); });
  QTimer::singleShot(0, [&] { After = true; });
  QApplication::processEvents();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Kind, TMsgBoxKind::mbkError);
  EXPECT_EQ(Boxes[0].Text, "Cannot load the media libraries");
  EXPECT_EQ(Boxes[0].Caption, "Tessera Video Converter");
  EXPECT_TRUE(After);
  TztBaseForm::SetMainForm(nullptr);
}

TEST_F(BaseForm, WorkerCallsRunOnTheMainThreadFromTheEventLoopAndWhileWaiting) {
  auto Dispatcher = TQtMainThreadDispatcher::Install();
  const std::thread::id Main = std::this_thread::get_id();
  std::thread::id RanOn;
  std::atomic<bool> Finished{false};
  std::string Error;
  std::thread Worker([&] {
    CallInMainThread([&] { RanOn = std::this_thread::get_id(); });
    try {
      CallInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::exception& E) {
      Error = E.what();
    }
    Finished = true;
  });
  // First served by the event loop, the second while waiting.
  QElapsedTimer Timer;
  Timer.start();
  while (RanOn == std::thread::id() && Timer.elapsed() < 5000) QApplication::processEvents();
  EXPECT_TRUE(WaitServingMainThread([&] { return Finished.load(); }, std::chrono::seconds(5)));
  Worker.join();
  EXPECT_EQ(RanOn, Main);
  EXPECT_EQ(Error, "boom");
  Dispatcher.reset();
}

}  // namespace

#include "BaseFormTest.moc"
