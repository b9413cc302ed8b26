// The file properties, options, About, profile settings and profile name dialogs, driven through
// their real widgets, and the main window commands that open them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <functional>
#include <memory>

#include "AboutFrm.h"
#include "AppInfo.h"
#include "FilePropertiesFrm.h"
#include "Fixtures.h"
#include "GuiTestUtils.h"
#include "InputProfileNameFrm.h"
#include "Local.h"
#include "MOXRSStore.h"
#include "MainFrm.h"
#include "Options.h"
#include "OptionsFrm.h"
#include "ProfileCombo.h"
#include "ProfileSettingsFrm.h"
#include "ztSepLine.h"

using namespace tessera;
using namespace tessera::gui_test;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Runs Act on the modal window of type TForm as soon as it is up (the caller then opens it). When no
// such window comes, whatever modal window is up is closed, so a failing test never hangs.
template <class TForm>
void WhenModal(std::function<void(TForm&)> Act) {
  auto Try = std::make_shared<std::function<void(int)>>();
  // The function holds itself only weakly (a strong self-reference would never be freed); the
  // pending timer keeps it alive between tries.
  *Try = [Weak = std::weak_ptr<std::function<void(int)>>(Try), Act](int Left) {
    if (auto* Form = qobject_cast<TForm*>(QApplication::activeModalWidget())) {
      Act(*Form);
      return;
    }
    if (Left > 0) {
      QTimer::singleShot(10, [Try = Weak.lock(), Left] { (*Try)(Left - 1); });
      return;
    }
    ADD_FAILURE() << "the expected modal window did not come up";
    if (QWidget* Other = QApplication::activeModalWidget()) Other->close();
  };
  QTimer::singleShot(0, [Try] { (*Try)(300); });
}

// Answers the next profile name prompt with Name (OK), or cancels it when Name is null.
void AnswerNamePrompt(const char* Name) {
  WhenModal<TInputProfileNameForm>([Name = std::string(Name ? Name : ""), Cancel = !Name](TInputProfileNameForm& F) {
    if (Cancel) {
      F.btnCancel->click();
      return;
    }
    F.edtName->setText(QString::fromStdString(Name));
    F.btnOk->click();
    if (F.isVisible()) F.btnCancel->click();  // refused: leave the prompt so the test goes on
  });
}

QStringList Items(const QComboBox* Combo) {
  QStringList Result;
  for (int I = 0; I < Combo->count(); ++I) Result << Combo->itemText(I);
  return Result;
}

class Dialogs : public TGuiTest {};

}  // namespace

// ---- File properties ----

TEST_F(Dialogs, FilePropertiesShowWhatTheFileHas) {
  const struct {
    std::string File;
    const char *Size, *VideoSize, *FrameRate, *Aspect, *SampleRate, *Channels;
    bool HasTime;
  } Cases[] = {
      {fixtures::Path(fixtures::VideoOnlyMp4.Name).string(), nullptr, "320x240", "25 fps", "16:9", "", "", true},
      {fixtures::Path(fixtures::AudioOnlyM4a.Name).string(), nullptr, "", "", "", "48000 Hz", "2", true},
      {fixtures::Path(fixtures::NotMediaMp4).string(), nullptr, "", "", "", "", "", true},
      {(Temp / "gone.avi").string(), "", "", "", "", "", "", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    TFilePropertiesForm Form(nullptr, C.File);
    EXPECT_EQ(Form.mmFileName->toPlainText().toStdString(), C.File);
    if (C.Size) EXPECT_EQ(Form.edtFileSize->text().toStdString(), C.Size);
    else EXPECT_TRUE(Form.edtFileSize->text().endsWith(" MB"));
    EXPECT_EQ(!Form.edtCreationTime->text().isEmpty(), C.HasTime);
    EXPECT_EQ(Form.edtVideoSize->text().toStdString(), C.VideoSize);
    EXPECT_EQ(Form.edtFrameRate->text().toStdString(), C.FrameRate);
    EXPECT_EQ(Form.edtAspectRatio->text().toStdString(), C.Aspect);
    EXPECT_EQ(Form.edtSampleRate->text().toStdString(), C.SampleRate);
    EXPECT_EQ(Form.edtChannels->text().toStdString(), C.Channels);
    EXPECT_EQ(Form.edtVideoCodec->text().isEmpty(), std::string(C.VideoSize).empty());
    for (QLineEdit* Edit : Form.findChildren<QLineEdit*>()) EXPECT_TRUE(Edit->isReadOnly());
  }
}

// ---- Options ----

TEST_F(Dialogs, OptionsOkWritesEverySettingAndCancelNone) {
  TOptions& Options = TOptions::Instance();
  {
    TOptionsForm Form(nullptr);
    EXPECT_TRUE(Form.cbCheckForUpdatesAtStartup->isChecked());  // the defaults
    EXPECT_EQ(Form.cbDestFileExistAction->currentIndex(), 0);
    EXPECT_EQ(Items(Form.cbDestFileExistAction), (QStringList{"Rename", "Overwrite"}));
    EXPECT_EQ(Form.edtSimultaneousConversions->text(), "Automatic");
    EXPECT_EQ(Form.edtCodecThreadsPerConversion->text(), "Automatic");
    EXPECT_TRUE(Form.cbKeepIncompleteFiles->isChecked());
    EXPECT_FALSE(Form.cbSkipExistingOutputs->isChecked());
    EXPECT_GE(Form.width(), 380);
    EXPECT_GE(Form.minimumHeight(), 264);
    Form.cbCheckForUpdatesAtStartup->setChecked(false);
    Form.cbDestFileExistAction->setCurrentIndex(1);
    Form.edtSimultaneousConversions->setValue(3);
    Form.edtCodecThreadsPerConversion->setValue(2);
    Form.btnCancel->click();
    EXPECT_EQ(Form.result(), QDialog::Rejected);
  }
  EXPECT_FALSE(fs::exists(TAppInfo::GetOptionsFile()));  // Cancel wrote nothing

  WhenModal<TOptionsForm>([](TOptionsForm& Form) {
    Form.cbCheckForUpdatesAtStartup->setChecked(false);
    Form.cbDestFileExistAction->setCurrentIndex(1);
    Form.edtSimultaneousConversions->setValue(3);
    Form.edtCodecThreadsPerConversion->setValue(2);
    Form.cbKeepIncompleteFiles->setChecked(false);
    Form.cbSkipExistingOutputs->setChecked(true);
    Form.btnOK->click();
  });
  EXPECT_TRUE(TOptionsForm::Execute(nullptr));
  EXPECT_FALSE(Options.KeepIncompleteFiles());
  EXPECT_TRUE(Options.SkipExistingOutputs());
  EXPECT_FALSE(Options.CheckForUpdatesAtStartup());
  EXPECT_EQ(Options.DestFileExistAction(), 1);
  EXPECT_EQ(Options.SimultaneousConversions(), 3);
  EXPECT_EQ(Options.CodecThreadsPerConversion(), 2);

  // The stored values come back into the controls; back to Automatic stores 0.
  WhenModal<TOptionsForm>([](TOptionsForm& Form) {
    EXPECT_FALSE(Form.cbCheckForUpdatesAtStartup->isChecked());
    EXPECT_EQ(Form.cbDestFileExistAction->currentIndex(), 1);
    EXPECT_EQ(Form.edtSimultaneousConversions->value(), 3);
    EXPECT_FALSE(Form.cbKeepIncompleteFiles->isChecked());
    EXPECT_TRUE(Form.cbSkipExistingOutputs->isChecked());
    Form.edtSimultaneousConversions->setValue(0);
    Form.btnOK->click();
  });
  EXPECT_TRUE(TOptionsForm::Execute(nullptr));
  EXPECT_EQ(Options.SimultaneousConversions(), 0);
  EXPECT_EQ(Options.CodecThreadsPerConversion(), 2);
}

// ---- About ----

TEST_F(Dialogs, AboutTranslatorLine) {
  const struct {
    const char *Title, *Translator, *Company;
    bool BuiltIn;
    const char *ExpectedTitle, *ExpectedName;
  } Cases[] = {
      {"English localization:", "", "Tessera Project", true, "English localization:", "Tessera Project"},
      {"English localization:", "Ann", "Tessera Project", true, "English localization:", "Ann"},
      {"English localization:", "Jan", "Tessera Project", false, "Deutsch localization:", "Jan"},
      {"Deutsche Übersetzung:", "Jan", "Tessera Project", false, "Deutsche Übersetzung:", "Jan"},
  };
  for (const auto& C : Cases) {
    const auto Line = TAboutForm::TranslatorLine(C.Title, C.Translator, C.Company, C.BuiltIn, "Deutsch");
    EXPECT_EQ(Line.Title, C.ExpectedTitle);
    EXPECT_EQ(Line.Name, C.ExpectedName);
  }
}

TEST_F(Dialogs, AboutShowsProductFactsLinksAndLaysItselfOut) {
  TAboutForm Form(nullptr);
  Form.show();
  EXPECT_EQ(Form.lblProductName->text().toStdString(), TAppInfo::GetProductName());
  EXPECT_EQ(Form.lblTranslator->text().toStdString(), TAppInfo::GetCompanyName());  // built-in, no translator
  EXPECT_EQ(Form.lblWebsite->text().toStdString(), TLocal::Instance().GetProductWebsiteURL());
  EXPECT_EQ(Form.lblProductName->font().pointSize(), 12);

  auto CheckLayout = [&Form] {
    const int Width = Form.width();
    for (QLabel* Label : Form.findChildren<QLabel*>())
      EXPECT_LE(Label->geometry().right() + 1, Width - 12) << Label->objectName().toStdString();
    EXPECT_EQ(Form.lblWebsite->x(),
              12 + std::max(Form.lblWebsiteTitle->width(), Form.lblEmailTitle->width()) + 8);
    EXPECT_EQ(Form.lblEmail->x(), Form.lblWebsite->x());
    EXPECT_EQ(Form.lblTranslator->x(), Form.lblTranslatorTitle->geometry().right() + 1 + 8);
    EXPECT_EQ(Form.lblProductVersion->x(), Form.lblProductName->geometry().right() + 1 + 8);
    EXPECT_EQ(Form.slLocalization->geometry().right() + 1, Width - 12);
    EXPECT_EQ(Form.btnOk->geometry().right() + 1, Width - 20);
    // The version sits on the name's baseline.
    EXPECT_EQ(Form.lblProductVersion->y() + QFontMetrics(Form.lblProductVersion->font()).ascent(),
              Form.lblProductName->y() + QFontMetrics(Form.lblProductName->font()).ascent());
  };
  CheckLayout();
  EXPECT_GE(Form.width(), 275);

  // Links: the palette's link colour, red and underlined under the mouse, a click hands the address
  // to the shell.
  auto Shown = [](QLabel* Link) { return Link->palette().color(Link->foregroundRole()); };
  EXPECT_EQ(Shown(Form.lblWebsite), QApplication::palette().color(QPalette::Link));
  QEvent Enter(QEvent::Enter);
  QApplication::sendEvent(Form.lblEmail, &Enter);
  EXPECT_EQ(Shown(Form.lblEmail), QColor(Qt::red));
  {
    // A dark desktop's link colour reaches the links, no fixed blue.
    const QPalette Before = QApplication::palette();
    QPalette Dark = Before;
    Dark.setColor(QPalette::Link, QColor(0x80, 0xB0, 0xFF));
    QApplication::setPalette(Dark);
    QApplication::processEvents();
    EXPECT_EQ(Shown(Form.lblWebsite), QColor(0x80, 0xB0, 0xFF));
    QApplication::setPalette(Before);
  }
  EXPECT_TRUE(Form.lblEmail->font().underline());
  QEvent Leave(QEvent::Leave);
  QApplication::sendEvent(Form.lblEmail, &Leave);
  EXPECT_FALSE(Form.lblEmail->font().underline());
  QTest::mouseClick(Form.lblWebsite, Qt::LeftButton);
  QTest::mouseClick(Form.lblEmail, Qt::LeftButton);
  ASSERT_EQ(Shell->Opened.size(), 2u);
  EXPECT_EQ(Shell->Opened[0], TLocal::Instance().GetProductWebsiteURL());
  EXPECT_EQ(Shell->Opened[1].rfind("mailto:" + TLocal::Instance().GetSupportEmail(), 0), 0u) << Shell->Opened[1];

  // A language switch while the box is open re-translates and re-lays it out.
  SwitchLanguage("German.lng");
  EXPECT_EQ(Form.lblTranslatorTitle->text(), QString::fromUtf8("Deutsche Übersetzung:"));
  EXPECT_EQ(Form.lblTranslator->text(), QString::fromUtf8("Tessera-Übersetzungsteam"));
  CheckLayout();
  SwitchLanguage("English.lng");
}

TEST_F(Dialogs, AboutNamesTheLanguageWhenTheTitleWasNotTranslated) {
  // A language file that translates everything but the translator title.
  const fs::path Folder = Temp / "Language";
  fs::create_directories(Folder);
  std::ofstream(Folder / "Klingon.lng") << "\xEF\xBB\xBF[General]\nLanguageName=tlhIngan\nLangID=7F\nTranslatorName=\n"
                                           "[TAboutForm]\nAboutForm=Qun\n";
  TztMultiLang::Instance().SetLanguageFolder(Folder);
  SwitchLanguage("Klingon.lng");
  TAboutForm Form(nullptr);
  EXPECT_EQ(Form.windowTitle(), "Qun");
  EXPECT_EQ(Form.lblTranslatorTitle->text(), "tlhIngan localization:");
  EXPECT_EQ(Form.lblTranslator->text().toStdString(), TAppInfo::GetCompanyName());
  TztMultiLang::Instance().SetLanguageFolder(BinFolder() / "Language");
  SwitchLanguage("English.lng");
}

// ---- Profile name prompt ----

TEST_F(Dialogs, NamePromptAcceptsOnlyNewNames) {
  TProfileList Profiles;
  Profiles.Add()->SetName("AVI");
  Profiles.Add()->SetName("\xC3\x89t\xC3\xA9");  // "Été"
  const struct {
    const char* Typed;
    const char* Message;  // nullptr: accepted
  } Cases[] = {
      {"", "Please enter the name of profile."},
      {"   ", "Please enter the name of profile."},
      {"avi", "The name of profile already exists."},
      {" \xC3\xA9T\xC3\x89 ", "The name of profile already exists."},  // "éTÉ"
      {"  My AVI ", nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    Boxes.clear();
    TInputProfileNameForm Form(nullptr, Profiles);
    Form.show();
    Form.edtName->setText(C.Typed);
    Form.btnOk->click();
    if (C.Message) {
      ASSERT_EQ(Boxes.size(), 1u);
      EXPECT_EQ(Boxes[0].Text.toStdString(), C.Message);
      EXPECT_TRUE(Form.isVisible());  // stays open
      EXPECT_EQ(Form.edtName->selectedText(), Form.edtName->text());
    } else {
      EXPECT_TRUE(Boxes.empty());
      EXPECT_EQ(Form.result(), QDialog::Accepted);
      EXPECT_EQ(Form.EnteredName(), "My AVI");
    }
  }
}

// ---- Profile settings ----

namespace {

class ProfileSettings : public TGuiTest {
 protected:
  void SetUp() override {
    TGuiTest::SetUp();
    User = TAppInfo::GetUserProfilesFolder();
    // System profiles live in memory with paths in the shipped folder: nothing may write there.
    TProfile* Avi = Profiles.Add();
    Avi->SetName("AVI");
    Avi->SetFileExt("avi");
    Avi->SetVideoCodec("mpeg4");
    Avi->SetVideoCodecCandidates("mpeg4,xvid");
    Avi->SetFrameSize("720x576");  // not among the candidates
    Avi->SetFrameSizeCandidates("320x240,640x480");
    Avi->SetVideoBitrate("1200");
    Avi->SetVideoBitrateCandidates("800,1200,2000");
    Avi->SetFrameRate("25");
    Avi->SetFrameRateCandidates("25");  // one candidate: shown, not changeable
    Avi->SetFrameAspectRatio("4:3");
    Avi->SetFrameAspectRatioCandidates("4:3,16:9");
    Avi->SetNormType("pal");
    Avi->SetNormTypeCandidates("pal,ntsc");
    Avi->SetAudioCodec("mp3");
    Avi->SetAudioCodecCandidates("mp3,ac3");
    Avi->SetAudioBitrate("128");
    Avi->SetAudioBitrateCandidates("96,128");
    Avi->SetAudioSampleRate("44100");
    Avi->SetAudioSampleRateCandidates("44100,48000");
    Avi->SetAudioChannels("2");
    Avi->SetAudioChannelsCandidates("1,2");
    Avi->FilePath = TAppInfo::GetProfilesFolder() / "avi.xml";
    TProfile* Mp3 = Profiles.Add();
    Mp3->SetName("MP3");
    Mp3->SetFileExt("mp3");
    Mp3->SetAudioCodec("mp3");
    Mp3->SetAudioCodecCandidates("mp3");
    Mp3->FilePath = TAppInfo::GetProfilesFolder() / "mp3.xml";
    // A user profile derived from AVI, in the user folder.
    auto Mine = Avi->CloneAsUserProfile();
    Mine->SetName("Mine");
    Mine->SaveToFile(User / "avi[1].xml");
    Profiles.AddProfile(std::move(Mine));
  }
  // A Matroska profile of several codecs with a constant quality and an audio language.
  TProfile* AddQualityProfile() {
    TProfile* Mkv = Profiles.Add();
    Mkv->SetName("MKV Quality");
    Mkv->SetFileExt("mkv");
    Mkv->SetVideoCodec("h264");
    Mkv->SetVideoCodecCandidates("h264,libx265,libvpx-vp9,mpeg4");
    Mkv->SetVideoBitrate("1500");
    Mkv->SetVideoBitrateCandidates("1000,1500");
    Mkv->SetVideoQuality("23");
    Mkv->SetAudioCodec("aac");
    Mkv->SetAudioCodecCandidates("aac");
    Mkv->SetAudioLanguage("deu");
    Mkv->FilePath = TAppInfo::GetProfilesFolder() / "mkv-quality.xml";
    return Mkv;
  }
  TProfile* Find(const std::string& Name) {
    for (int I = 0; I < Profiles.Count(); ++I)
      if (Profiles.Items(I)->Name() == Name) return Profiles.Items(I);
    return nullptr;
  }

  fs::path User;
  TProfileList Profiles;
};

}  // namespace

TEST_F(ProfileSettings, ShowsAProfileFromItsCandidates) {
  TProfileSettingsForm Form(nullptr, Profiles, Find("AVI"));
  EXPECT_EQ(Items(Form.cbProfile), (QStringList{"AVI (.avi)", "Mine (.avi)", "MP3 (.mp3)"}));
  EXPECT_EQ(Form.cbProfile->currentText(), "AVI (.avi)");
  // A system profile: Save As on the button, Save, Rename and Delete disabled.
  EXPECT_EQ(Form.btnAction->defaultAction(), Form.actSaveAs);
  EXPECT_EQ(Form.btnAction->text(), "Save As...");
  EXPECT_FALSE(Form.actSave->isEnabled());
  EXPECT_FALSE(Form.actRename->isEnabled());
  EXPECT_FALSE(Form.actDelete->isEnabled());
  EXPECT_EQ(Form.btnAction->menu(), Form.pmActions);

  const struct {
    QComboBox* Box;
    QStringList Items;
    QString Current;
    bool Enabled;
  } Boxes[] = {
      {Form.cbVideoCodec, {"mpeg4", "xvid"}, "mpeg4", true},
      {Form.cbVideoSize, {"720x576", "320x240", "640x480"}, "720x576", true},
      {Form.cbVideoBitrate, {"800", "1200", "2000"}, "1200", true},
      {Form.cbFrameRate, {"25"}, "25", false},
      {Form.cbAspectRatio, {"4:3", "16:9"}, "4:3", true},
      {Form.cbNormType, {"pal", "ntsc"}, "pal", true},
      {Form.cbAudioCodec, {"mp3", "ac3"}, "mp3", true},
      {Form.cbAudioBitrate, {"96", "128"}, "128", true},
      {Form.cbSampleRate, {"44100", "48000"}, "44100", true},
      {Form.cbChannels, {"1", "2"}, "2", true},
  };
  for (const auto& B : Boxes) {
    SCOPED_TRACE(B.Box->objectName().toStdString());
    EXPECT_EQ(Items(B.Box), B.Items);
    EXPECT_EQ(B.Box->currentText(), B.Current);
    EXPECT_EQ(B.Box->isEnabled(), B.Enabled);
    EXPECT_FALSE(B.Box->isEditable());
  }
  EXPECT_FALSE(Form.cbNormType->isHidden());
  EXPECT_EQ(Form.width(), 388);
  const int WithStandard = Form.height();

  // A user profile: Save on the button, every action enabled.
  Form.cbProfile->setCurrentIndex(Form.cbProfile->findText("Mine (.avi)"));
  EXPECT_EQ(Form.CurrentProfile(), Find("Mine"));
  EXPECT_EQ(Form.btnAction->defaultAction(), Form.actSave);
  EXPECT_TRUE(Form.actRename->isEnabled() && Form.actDelete->isEnabled() && Form.actSave->isEnabled());

  // An audio-only profile: the video group disabled, no Standard row, a shorter window.
  Form.cbProfile->setCurrentIndex(Form.cbProfile->findText("MP3 (.mp3)"));
  EXPECT_FALSE(Form.gbVideo->isEnabled());
  EXPECT_TRUE(Form.cbNormType->isHidden());
  EXPECT_FALSE(Form.cbAudioCodec->isEnabled());  // a single candidate
  EXPECT_LT(Form.height(), WithStandard);
}

TEST_F(ProfileSettings, OkKeepsTheChangeInMemoryOnly) {
  TProfile* Mine = Find("Mine");
  const std::string File = ReadAll(User / "avi[1].xml");
  WhenModal<TProfileSettingsForm>([](TProfileSettingsForm& Form) {
    Form.cbVideoBitrate->setCurrentText("2000");
    Form.cbNormType->setCurrentText("ntsc");
    Form.cbDisableAudio->setChecked(true);
    Form.btnOK->click();
  });
  TProfile* Profile = Mine;
  bool ListChanged = true;
  EXPECT_TRUE(TProfileSettingsForm::Execute(Profiles, Profile, ListChanged, nullptr));
  EXPECT_FALSE(ListChanged);
  EXPECT_EQ(Profile, Mine);
  EXPECT_EQ(Mine->VideoBitrate(), "2000");
  EXPECT_EQ(Mine->NormType(), "ntsc");
  EXPECT_TRUE(Mine->DisableAudio);
  EXPECT_EQ(ReadAll(User / "avi[1].xml"), File);

  // Cancel applies nothing.
  WhenModal<TProfileSettingsForm>([](TProfileSettingsForm& Form) {
    Form.cbVideoBitrate->setCurrentText("800");
    Form.btnCancel->click();
  });
  EXPECT_FALSE(TProfileSettingsForm::Execute(Profiles, Profile, ListChanged, nullptr));
  EXPECT_EQ(Mine->VideoBitrate(), "2000");
}

TEST_F(ProfileSettings, ConstantQualityFollowsTheVideoCodec) {
  TProfile* Mkv = AddQualityProfile();
  TProfileSettingsForm Form(nullptr, Profiles, Mkv);
  // A stored quality: the box checked with its value, the bit rate out of use.
  EXPECT_TRUE(Form.cbConstantQuality->isEnabled() && Form.cbConstantQuality->isChecked());
  EXPECT_TRUE(Form.seQuality->isEnabled());
  EXPECT_EQ(Form.seQuality->value(), 23);
  EXPECT_EQ(Form.seQuality->maximum(), 51);
  EXPECT_FALSE(Form.cbVideoBitrate->isEnabled());

  const struct {
    const char* Codec;
    int Max;  // 0: no constant quality
  } Codecs[] = {{"libvpx-vp9", 63}, {"mpeg4", 0}, {"libx265", 51}, {"libvpx-vp9", 63}};
  for (const auto& C : Codecs) {
    SCOPED_TRACE(C.Codec);
    Form.cbVideoCodec->setCurrentText(C.Codec);
    EXPECT_EQ(Form.cbConstantQuality->isEnabled(), C.Max > 0);
    EXPECT_EQ(Form.seQuality->isEnabled(), C.Max > 0);
    EXPECT_EQ(Form.cbVideoBitrate->isEnabled(), C.Max == 0);
    if (C.Max > 0) {
      EXPECT_EQ(Form.seQuality->maximum(), C.Max);
      Form.seQuality->setValue(99);
      EXPECT_EQ(Form.seQuality->value(), C.Max);
    }
  }
  Form.seQuality->setValue(40);
  Form.btnOK->click();
  EXPECT_EQ(Mkv->VideoCodec(), "libvpx-vp9");
  EXPECT_EQ(Mkv->VideoQuality(), "40");

  // Off: the bit rate as before, no quality stored; a codec without the mode stores none either.
  TProfileSettingsForm Off(nullptr, Profiles, Mkv);
  EXPECT_EQ(Off.seQuality->value(), 40);
  Off.cbConstantQuality->setChecked(false);
  EXPECT_FALSE(Off.seQuality->isEnabled());
  EXPECT_TRUE(Off.cbVideoBitrate->isEnabled());
  Off.cbVideoBitrate->setCurrentText("1000");
  Off.btnOK->click();
  EXPECT_EQ(Mkv->VideoQuality(), "");
  EXPECT_EQ(Mkv->VideoBitrate(), "1000");
  Mkv->SetVideoQuality("30");
  TProfileSettingsForm Mpeg4(nullptr, Profiles, Mkv);
  Mpeg4.cbVideoCodec->setCurrentText("mpeg4");
  Mpeg4.btnOK->click();
  EXPECT_EQ(Mkv->VideoQuality(), "");

  // A profile without a quality shows the box unchecked; an unreadable one too.
  for (const char* Stored : {"", "high"}) {
    Mkv->SetVideoCodec("h264");
    Mkv->SetVideoQuality(Stored);
    TProfileSettingsForm Plain(nullptr, Profiles, Mkv);
    EXPECT_FALSE(Plain.cbConstantQuality->isChecked()) << Stored;
    EXPECT_TRUE(Plain.cbVideoBitrate->isEnabled()) << Stored;
  }
}

TEST_F(ProfileSettings, AudioLanguageFromTheSourceOrTyped) {
  TProfile* Mkv = AddQualityProfile();
  {
    // No job: any code may be typed (letters only), common codes listed after "Automatic".
    TProfileSettingsForm Form(nullptr, Profiles, Mkv);
    ASSERT_TRUE(Form.cbAudioLanguage->isEditable());
    EXPECT_EQ(Form.cbAudioLanguage->itemText(0), "Automatic");
    EXPECT_GE(Form.cbAudioLanguage->findText("eng"), 1);
    EXPECT_EQ(Form.cbAudioLanguage->currentText(), "deu");
    const struct {
      const char* Typed;
      const char* Stored;
    } Rows[] = {{"I9tA", "ita"}, {"xy", ""}, {"fra", "fra"}, {"", ""}};
    for (const auto& R : Rows) {
      Form.cbAudioLanguage->lineEdit()->clear();
      QTest::keyClicks(Form.cbAudioLanguage->lineEdit(), R.Typed);
      Form.btnOK->click();
      EXPECT_EQ(Mkv->AudioLanguage(), R.Stored) << R.Typed;
    }
    Form.cbAudioLanguage->setCurrentIndex(0);
    Form.btnOK->click();
    EXPECT_EQ(Mkv->AudioLanguage(), "");
  }
  {
    // A job: its source's tracks only; a language it lacks stays the profile's choice.
    Mkv->SetAudioLanguage("jpn");
    TProfileSettingsForm Form(nullptr, Profiles, Mkv, {"fra", "eng"});
    EXPECT_FALSE(Form.cbAudioLanguage->isEditable());
    EXPECT_EQ(Items(Form.cbAudioLanguage), (QStringList{"Automatic", "jpn", "fra", "eng"}));
    EXPECT_EQ(Form.cbAudioLanguage->currentText(), "jpn");
    Form.cbAudioLanguage->setCurrentText("eng");
    Form.btnOK->click();
    EXPECT_EQ(Mkv->AudioLanguage(), "eng");
    // Another profile of the box shows its own choice.
    Form.cbProfile->setCurrentIndex(Form.cbProfile->findText("AVI (.avi)"));
    EXPECT_EQ(Form.cbAudioLanguage->currentIndex(), 0);
    EXPECT_EQ(Items(Form.cbAudioLanguage), (QStringList{"Automatic", "fra", "eng"}));
  }
}

TEST_F(ProfileSettings, SaveWritesTheUserProfileAndReportsAFailedWrite) {
  TProfileSettingsForm Form(nullptr, Profiles, Find("Mine"));
  Form.cbVideoBitrate->setCurrentText("800");
  Form.btnAction->click();  // Save
  TProfile Back;
  Back.LoadFromFile(User / "avi[1].xml");
  EXPECT_EQ(Back.VideoBitrate(), "800");
  EXPECT_FALSE(Form.ListChanged());
  EXPECT_TRUE(Boxes.empty());

  // A disk that is full: the reason is shown, the file and the profile stay as they were.
  Form.Store().SetWriter([](TProfile&, const fs::path&) { throw EXmlSerializerError("No space left on device"); });
  Form.cbVideoBitrate->setCurrentText("2000");
  const std::string Before = ReadAll(User / "avi[1].xml");
  Form.actSave->trigger();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Kind, TMsgBoxKind::mbkError);
  EXPECT_TRUE(Boxes[0].Text.contains("No space left on device")) << Boxes[0].Text.toStdString();
  EXPECT_EQ(ReadAll(User / "avi[1].xml"), Before);
  EXPECT_EQ(Find("Mine")->VideoBitrate(), "800");
}

TEST_F(ProfileSettings, SaveAsThenCancelStillHandsBackTheNewProfile) {
  WhenModal<TProfileSettingsForm>([](TProfileSettingsForm& Form) {
    Form.cbVideoBitrate->setCurrentText("2000");
    AnswerNamePrompt("mine");  // refused: the name exists (any case)
    Form.actSaveAs->trigger();
    EXPECT_FALSE(Form.ListChanged());
    AnswerNamePrompt("  Copy of Mine ");
    Form.actSaveAs->trigger();
    EXPECT_TRUE(Form.ListChanged());
    EXPECT_EQ(Form.cbProfile->currentText(), "Copy of Mine (.avi)");
    EXPECT_EQ(Form.btnAction->defaultAction(), Form.actSave);
    Form.btnCancel->click();
  });
  TProfile* Profile = Find("Mine");
  bool ListChanged = false;
  EXPECT_TRUE(TProfileSettingsForm::Execute(Profiles, Profile, ListChanged, nullptr));
  EXPECT_TRUE(ListChanged);
  ASSERT_TRUE(Profile);
  EXPECT_EQ(Profile->Name(), "Copy of Mine");
  EXPECT_EQ(Profile->SysProfileName(), "AVI");
  EXPECT_EQ(Profile->FilePath, User / "avi.xml");  // avi[1].xml: the counter stripped, avi.xml free
  EXPECT_EQ(Profile->VideoBitrate(), "2000");
  EXPECT_EQ(Find("Mine")->VideoBitrate(), "1200");  // the source is not changed
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes[0].Text.toStdString(), "The name of profile already exists.");
  TProfile Back;
  Back.LoadFromFile(User / "avi.xml");
  EXPECT_EQ(Back.Name(), "Copy of Mine");
}

TEST_F(ProfileSettings, RenameAndDelete) {
  TProfileSettingsForm Form(nullptr, Profiles, Find("Mine"));
  AnswerNamePrompt("Mine");  // its own name is refused too
  Form.actRename->trigger();
  EXPECT_FALSE(Form.ListChanged());
  AnswerNamePrompt("Renamed");
  Form.actRename->trigger();
  EXPECT_TRUE(Form.ListChanged());
  EXPECT_EQ(Form.cbProfile->currentText(), "Renamed (.avi)");
  TProfile Back;
  Back.LoadFromFile(User / "avi[1].xml");
  EXPECT_EQ(Back.Name(), "Renamed");

  Answer = false;  // "No": nothing happens
  Form.actDelete->trigger();
  EXPECT_TRUE(fs::exists(User / "avi[1].xml"));
  ASSERT_FALSE(Boxes.empty());
  EXPECT_EQ(Boxes.back().Text.toStdString(), "Are you sure you want to delete 'Renamed'?");
  EXPECT_EQ(Boxes.back().DefaultButton, 1);

  Answer = true;
  Form.actDelete->trigger();
  EXPECT_FALSE(fs::exists(User / "avi[1].xml"));
  EXPECT_EQ(Find("Renamed"), nullptr);
  EXPECT_EQ(Form.CurrentProfile(), Find("AVI"));  // the system profile it derived from
  EXPECT_EQ(Form.cbProfile->currentText(), "AVI (.avi)");
  EXPECT_EQ(Items(Form.cbProfile), (QStringList{"AVI (.avi)", "MP3 (.mp3)"}));
}

// ---- Main window commands ----

TEST_F(ProfileSettings, MainWindowCommandsOpenTheDialogs) {
  TMainForm Main;
  TztBaseForm::SetMainForm(&Main);
  Main.AddFiles({QString::fromStdString(fixtures::Path(fixtures::VideoOnlyMp4.Name).string())});
  ASSERT_EQ(Main.Jobs().Count(), 1);
  Main.SelectRow(0);

  QSize Resized;
  WhenModal<TFilePropertiesForm>([&](TFilePropertiesForm& Form) {
    EXPECT_EQ(Form.edtVideoSize->text(), "320x240");
    Resized = Form.size() + QSize(120, 80);
    Form.resize(Resized);
    Form.btnOK->click();
  });
  Main.actFileProperties->trigger();
  // The next time it opens at the size the user gave it.
  WhenModal<TFilePropertiesForm>([&](TFilePropertiesForm& Form) {
    EXPECT_EQ(Form.size(), Resized);
    Form.btnOK->click();
  });
  Main.actFileProperties->trigger();

  WhenModal<TOptionsForm>([](TOptionsForm& Form) { Form.btnCancel->click(); });
  Main.actToolsOptions->trigger();

  WhenModal<TAboutForm>([](TAboutForm& Form) { Form.btnOk->click(); });
  Main.actHelpAbout->trigger();

  // Settings... on a selected job edits the job's own copy; the list's profile stays as it was.
  TProfile* JobProfile = Main.Jobs().Items(0)->Profile();
  const std::string ListBitrate = Main.SelectedProfile()->VideoBitrate();
  WhenModal<TProfileSettingsForm>([JobProfile](TProfileSettingsForm& Form) {
    EXPECT_EQ(Form.CurrentProfile(), JobProfile);
    Form.cbVideoBitrate->setCurrentIndex(Form.cbVideoBitrate->count() - 1);
    Form.btnOK->click();
  });
  Main.actProfileSettings->trigger();
  EXPECT_EQ(Main.Jobs().Items(0)->Profile(), JobProfile);
  EXPECT_EQ(Main.SelectedProfile()->VideoBitrate(), ListBitrate);
  EXPECT_EQ(Main.cbProfile->currentText().toStdString(), JobProfile->DisplayName());

  // Save As, then Cancel: the main window selects the new profile and the job takes a copy of it.
  WhenModal<TProfileSettingsForm>([](TProfileSettingsForm& Form) {
    AnswerNamePrompt("Brand New");
    Form.actSaveAs->trigger();
    Form.btnCancel->click();
  });
  Main.actProfileSettings->trigger();
  EXPECT_TRUE(Main.cbProfile->currentText().startsWith("Brand New ("));
  EXPECT_EQ(Main.Jobs().Items(0)->Profile()->Name(), "Brand New");
  EXPECT_NE(Main.Jobs().Items(0)->Profile(), Main.SelectedProfile());  // a copy, not the list's object
  TztBaseForm::SetMainForm(nullptr);
}

// ---- Screenshots ----

namespace {

class DialogShot : public ProfileSettings, public ::testing::WithParamInterface<const char*> {};

}  // namespace

TEST_P(DialogShot, EveryDialogRendersWithinItsWindow) {
  const std::string Language = GetParam();
  SwitchLanguage(Language + ".lng");
  const std::string Suffix = "-" + Language + (qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "-x2" : "");
  auto Check = [&](QWidget& Window, const std::string& Name) {
    Window.show();
    QApplication::processEvents();
    const QImage Image = RenderToPng(Window, Name + Suffix);
    ASSERT_FALSE(Image.isNull());
    // Every visible control lies inside the window.
    for (QWidget* Child : Window.findChildren<QWidget*>()) {
      if (!Child->isVisible() || Child->isWindow()) continue;
      const QRect Box(Child->mapTo(&Window, QPoint(0, 0)), Child->size());
      EXPECT_TRUE(Window.rect().contains(Box)) << Name << ": " << Child->objectName().toStdString();
    }
    Window.close();
  };
  TFilePropertiesForm Properties(nullptr, fixtures::Path(fixtures::H264AacMp4.Name).string());
  Check(Properties, "file-properties");
  {
    // Its design size is the least; it grows with the user's drag and its fields with it.
    EXPECT_EQ(Properties.minimumSize(), Properties.size());
    const int FieldWidth = Properties.mmFileName->width();
    Properties.show();
    Properties.resize(Properties.width() + 200, Properties.height() + 100);
    QApplication::processEvents();
    EXPECT_GT(Properties.mmFileName->width(), FieldWidth);
    RenderToPng(Properties, std::string("file-properties-wide") + (getenv("QT_SCALE_FACTOR") ? "-x2" : ""));
    Properties.close();
  }
  TOptionsForm Options(nullptr);
  Check(Options, "options");
  TAboutForm About(nullptr);
  Check(About, "about");
  TProfileSettingsForm Settings(nullptr, Profiles, Find("AVI"));
  Check(Settings, "profile-settings");
  {
    // Constant quality on, the job's tracks in the language box; light and dark, and grown.
    TProfileSettingsForm Quality(nullptr, Profiles, AddQualityProfile(), {"fra", "eng"});
    Check(Quality, "profile-settings-quality");
    EXPECT_FALSE(Quality.seQuality->isHidden() || Quality.cbAudioLanguage->isHidden());
    const QPalette Light = QApplication::palette();
    QPalette Dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
    for (auto Group : {QPalette::Active, QPalette::Inactive})
      for (auto Role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        Dark.setColor(Group, Role, QColor(0xE0, 0xE0, 0xE0));
    QApplication::setPalette(Dark);
    Check(Quality, "profile-settings-quality-dark");
    QApplication::setPalette(Light);
    const int BoxWidth = Quality.cbAudioLanguage->width();
    Quality.show();
    Quality.resize(Quality.width() + 150, Quality.height() + 60);
    QApplication::processEvents();
    EXPECT_GT(Quality.cbAudioLanguage->width(), BoxWidth);
    RenderToPng(Quality, "profile-settings-quality-wide" + Suffix);
    Quality.close();
    if (Language == "German") {
      EXPECT_EQ(Quality.cbConstantQuality->text(), QString::fromUtf8("Konstante Qualität"));
      EXPECT_EQ(Quality.cbAudioLanguage->itemText(0), "Automatisch");
    }
  }
  TInputProfileNameForm Name(nullptr, Profiles);
  Name.edtName->setText("AVI");
  Check(Name, "profile-name");
  if (Language == "German") {
    EXPECT_EQ(Options.windowTitle(), "Optionen");
    EXPECT_EQ(Options.lblSimultaneousConversions->text(), "Gleichzeitige Konvertierungen:");
    EXPECT_EQ(Options.edtSimultaneousConversions->text(), "Automatisch");
    EXPECT_EQ(Options.cbSkipExistingOutputs->text(), QString::fromUtf8("Bereits konvertierte Dateien überspringen"));
    EXPECT_EQ(Items(Options.cbDestFileExistAction), (QStringList{"Umbenennen", QString::fromUtf8("Überschreiben")}));
    EXPECT_EQ(Settings.btnAction->text(), "Speichern unter...");
  }
  SwitchLanguage("English.lng");
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogShot, ::testing::Values("English", "German"));

