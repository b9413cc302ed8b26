#include "ProfileSettingsFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppInfo.h"
#include "DialogLayout.h"
#include "FFmpegProfile.h"
#include "InputProfileNameFrm.h"
#include "MOXRSStore.h"
#include "ProfileCombo.h"
#include "ztMsgBoxUtils.h"

namespace tessera {

TProfileSettingsForm::TProfileSettingsForm(QWidget* Owner, TProfileList& Profiles, TProfile* Profile,
                                           TStringList AudioLanguages)
    : TztBaseForm(Owner),
      FProfiles(Profiles),
      FStore(Profiles, TAppInfo::GetProfilesFolder(), TAppInfo::GetUserProfilesFolder()),
      FAudioLanguages(std::move(AudioLanguages)) {
  BuildControls();
  TranslateForm();
  // Both groups share the width of the widest (translated) label, so their boxes line up.
  int LabelWidth = 0;
  for (QLabel* Label : findChildren<QLabel*>()) LabelWidth = qMax(LabelWidth, Label->sizeHint().width());
  for (QGroupBox* Group : {gbVideo, gbAudio})
    static_cast<QGridLayout*>(Group->layout())->setColumnMinimumWidth(0, LabelWidth);
  FillProfileCombo(cbProfile, FProfiles, Profile ? Profile->DisplayName() : std::string());
  ShowProfile(Profile ? Profile : ProfileOfItem(cbProfile, cbProfile->currentIndex()));
}

void TProfileSettingsForm::BuildControls() {
  setWindowTitle("Profile");

  cbProfile = new QComboBox(this);
  cbProfile->setObjectName("cbProfile");
  connect(cbProfile, &QComboBox::currentIndexChanged, this, &TProfileSettingsForm::cbProfileChange);

  auto MakeAction = [this](const char* Name, const QString& Caption, void (TProfileSettingsForm::*Slot)()) {
    auto* Action = new QAction(Caption, this);
    Action->setObjectName(Name);
    Action->setIconText(Caption);  // the button shows "Save As..." with its dots, as the menu does
    connect(Action, &QAction::triggered, this, Slot);
    return Action;
  };
  actSave = MakeAction("actSave", "Save", &TProfileSettingsForm::actSaveExecute);
  actSaveAs = MakeAction("actSaveAs", "Save As...", &TProfileSettingsForm::actSaveAsExecute);
  actRename = MakeAction("actRename", "Rename...", &TProfileSettingsForm::actRenameExecute);
  actDelete = MakeAction("actDelete", "Delete", &TProfileSettingsForm::actDeleteExecute);
  pmActions = new QMenu(this);
  pmActions->setObjectName("pmActions");
  pmActions->addActions({actSave, actSaveAs, actRename, actDelete});
  btnAction = new QToolButton(this);
  btnAction->setObjectName("btnAction");
  btnAction->setMenu(pmActions);
  btnAction->setPopupMode(QToolButton::MenuButtonPopup);
  btnAction->setToolButtonStyle(Qt::ToolButtonTextOnly);

  auto MakeBox = [this](QWidget* Parent, const char* Name, TProfileBox Box) {
    auto* Combo = new QComboBox(Parent);  // drop-down lists: no typing
    Combo->setObjectName(Name);
    FBoxes[Box] = Combo;
    return Combo;
  };
  gbVideo = new QGroupBox("Video", this);
  gbVideo->setObjectName("gbVideo");
  auto* Video = new QGridLayout(gbVideo);
  Video->setColumnStretch(1, 1);
  cbVideoCodec = MakeBox(gbVideo, "cbVideoCodec", pbVideoCodec);
  cbVideoSize = MakeBox(gbVideo, "cbVideoSize", pbVideoSize);
  cbVideoBitrate = MakeBox(gbVideo, "cbVideoBitrate", pbVideoBitrate);
  cbFrameRate = MakeBox(gbVideo, "cbFrameRate", pbFrameRate);
  cbAspectRatio = MakeBox(gbVideo, "cbAspectRatio", pbAspectRatio);
  cbNormType = MakeBox(gbVideo, "cbNormType", pbNormType);
  AddLabeledRow(Video, 0, "lblVideoCodec", "Video Codec:", cbVideoCodec);
  AddLabeledRow(Video, 1, "lblVideoSize", "Video Size:", cbVideoSize);
  AddLabeledRow(Video, 2, "lblVideoBitrate", "Bit Rate (kbps):", cbVideoBitrate);
  cbConstantQuality = new QCheckBox("Constant quality", gbVideo);
  cbConstantQuality->setObjectName("cbConstantQuality");
  seQuality = new QSpinBox(gbVideo);
  seQuality->setObjectName("seQuality");
  seQuality->setRange(0, 51);
  auto* Quality = new QHBoxLayout;
  Quality->addWidget(cbConstantQuality);
  Quality->addWidget(seQuality);
  Quality->addStretch();
  Video->addLayout(Quality, 3, 1);
  connect(cbConstantQuality, &QCheckBox::toggled, this, &TProfileSettingsForm::UpdateQualityControls);
  connect(cbVideoCodec, &QComboBox::currentIndexChanged, this, &TProfileSettingsForm::UpdateQualityControls);
  AddLabeledRow(Video, 4, "lblFrameRate", "Frame Rate (fps):", cbFrameRate);
  AddLabeledRow(Video, 5, "lblAspectRatio", "Aspect Ratio:", cbAspectRatio);
  lblNormType = AddLabeledRow(Video, 6, "lblNormType", "Standard:", cbNormType);

  gbAudio = new QGroupBox("Audio", this);
  gbAudio->setObjectName("gbAudio");
  auto* Audio = new QGridLayout(gbAudio);
  Audio->setColumnStretch(1, 1);
  cbAudioCodec = MakeBox(gbAudio, "cbAudioCodec", pbAudioCodec);
  cbAudioBitrate = MakeBox(gbAudio, "cbAudioBitrate", pbAudioBitrate);
  cbSampleRate = MakeBox(gbAudio, "cbSampleRate", pbSampleRate);
  cbChannels = MakeBox(gbAudio, "cbChannels", pbChannels);
  AddLabeledRow(Audio, 0, "lblAudioCodec", "Audio Codec:", cbAudioCodec);
  AddLabeledRow(Audio, 1, "lblAudioBitrate", "Bit Rate (kbps):", cbAudioBitrate);
  AddLabeledRow(Audio, 2, "lblSampleRate", "Sample Rate (Hz):", cbSampleRate);
  AddLabeledRow(Audio, 3, "lblChannels", "Channels:", cbChannels);
  cbAudioLanguage = new QComboBox(gbAudio);
  cbAudioLanguage->setObjectName("cbAudioLanguage");
  cbAudioLanguage->setEditable(FAudioLanguages.empty());  // no source at hand: any code may be typed
  if (cbAudioLanguage->isEditable()) {
    // Letters only: a code of three (checked when applied) or nothing.
    cbAudioLanguage->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[A-Za-z]{0,3}"), cbAudioLanguage));
    cbAudioLanguage->setInsertPolicy(QComboBox::NoInsert);
  }
  AddLabeledRow(Audio, 4, "lblAudioLanguage", "Language:", cbAudioLanguage);
  cbDisableAudio = new QCheckBox("Disable Audio", gbAudio);
  cbDisableAudio->setObjectName("cbDisableAudio");
  Audio->addWidget(cbDisableAudio, 5, 1);

  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOK, &QPushButton::clicked, this, &TProfileSettingsForm::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Top = new QHBoxLayout;
  Top->addWidget(cbProfile, 1);
  Top->addWidget(btnAction);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnOK);
  Buttons->addWidget(btnCancel);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(12, 12, 12, 20);
  Main->setSpacing(0);
  Main->addLayout(Top);
  Main->addSpacing(8);
  Main->addWidget(gbVideo);
  Main->addSpacing(8);  // the audio group 8 pixels below the video group
  Main->addWidget(gbAudio);
  Main->addSpacing(20);  // the buttons 20 pixels below, the window's edge 20 pixels below them
  Main->addLayout(Buttons);
}

void TProfileSettingsForm::ShowProfile(TProfile* Profile) {
  FCurrent = Profile;
  const bool Have = Profile != nullptr;
  TProfile Empty;
  const TProfileSettingsState State = TProfileSettings::State(Have ? *Profile : Empty, Have && FStore.CanChange(*Profile));

  actSave->setEnabled(State.UserActionsEnabled);
  actRename->setEnabled(State.UserActionsEnabled);
  actDelete->setEnabled(State.UserActionsEnabled);
  actSaveAs->setEnabled(Have);
  btnAction->setDefaultAction(State.UserActionsEnabled ? actSave : actSaveAs);
  btnAction->setMenu(pmActions);  // the default action must not replace the menu
  btnOK->setEnabled(Have);

  gbVideo->setEnabled(State.VideoEnabled);
  for (int I = 0; I < pbCount; ++I) {
    QComboBox* Combo = FBoxes[I];
    const TValueBox& Box = State.Boxes[I];
    Combo->clear();
    for (const std::string& Item : Box.Items) Combo->addItem(QStr(Item));
    Combo->setCurrentIndex(Box.ItemIndex);
    Combo->setMaxVisibleItems(qMax(1, Combo->count()));  // the drop-down shows every item
    Combo->setEnabled(Box.Enabled);
  }
  cbDisableAudio->setChecked(State.DisableAudio);
  ShowQuality(Have ? Profile->VideoQuality() : std::string());
  ShowAudioLanguage(Have ? Profile->AudioLanguage() : std::string());
  FNormTypeShown = State.NormTypeShown;
  lblNormType->setVisible(FNormTypeShown);
  cbNormType->setVisible(FNormTypeShown);
  // The group's size hint is cached by the window's layout until told that it changed.
  gbVideo->layout()->invalidate();
  gbVideo->updateGeometry();
  FixDialogSize(this, 388, 0);  // the height follows the rows shown
}

void TProfileSettingsForm::ShowQuality(const std::string& Quality) {
  bool Ok = false;
  const qlonglong Parsed = QString::fromStdString(Quality).trimmed().toLongLong(&Ok);
  const qlonglong Value = Ok && Parsed >= 0 ? Parsed : 0;
  {
    const QSignalBlocker Blocker(cbConstantQuality);
    cbConstantQuality->setChecked(Ok && Parsed >= 0);
  }
  UpdateQualityControls();
  // Shown capped to the codec's scale, as the translation caps it.
  seQuality->setValue(int(qMin<qlonglong>(Value, seQuality->maximum())));
}

void TProfileSettingsForm::UpdateQualityControls() {
  const int Max = TProfileSettings::QualityMax(cbVideoCodec->currentText().toStdString());
  if (Max > 0) seQuality->setRange(0, Max);  // a codec without the mode keeps the last range
  cbConstantQuality->setEnabled(Max > 0);
  const bool On = Max > 0 && cbConstantQuality->isChecked();
  seQuality->setEnabled(On);
  // The bit rate stands only without a quality.
  cbVideoBitrate->setEnabled(!On && cbVideoBitrate->count() > 1);
}

void TProfileSettingsForm::ShowAudioLanguage(const std::string& Language) {
  cbAudioLanguage->clear();
  cbAudioLanguage->addItem(QStr(TMOXRSStore::AutomaticValue()), QString());
  const TStringList& Codes = FAudioLanguages.empty() ? TProfileSettings::CommonLanguages() : FAudioLanguages;
  for (const std::string& Code : Codes) cbAudioLanguage->addItem(QStr(Code), QStr(Code));
  const std::string Code = TFFmpegProfile::AudioTrackLanguage(Language);
  int Index = Code.empty() ? 0 : cbAudioLanguage->findData(QStr(Code));
  if (Index < 0) {
    // A language the source or the list lacks stays the profile's choice (the translation then
    // falls back to its own track choice).
    cbAudioLanguage->insertItem(1, QStr(Code), QStr(Code));
    Index = 1;
  }
  cbAudioLanguage->setCurrentIndex(Index);
  cbAudioLanguage->setMaxVisibleItems(qMin(cbAudioLanguage->count(), 20));
}

void TProfileSettingsForm::RefillProfiles(const std::string& DisplayName) {
  FillProfileCombo(cbProfile, FProfiles, DisplayName);
}

void TProfileSettingsForm::ApplyBoxes(TProfile& Profile) const {
  std::array<std::string, pbCount> Texts;
  for (int I = 0; I < pbCount; ++I) Texts[I] = FBoxes[I]->currentText().toStdString();
  TProfileSettings::Apply(Profile, Texts, FNormTypeShown, cbDisableAudio->isChecked());
  const bool Quality = cbConstantQuality->isEnabled() && cbConstantQuality->isChecked();
  Profile.SetVideoQuality(Quality ? std::to_string(seQuality->value()) : std::string());
  // An item stands for its code ("Automatic" for none); typed text is read as a code.
  const int Index = cbAudioLanguage->currentIndex();
  const QString Text = cbAudioLanguage->currentText();
  const std::string Language = Index >= 0 && cbAudioLanguage->itemText(Index) == Text
                                   ? cbAudioLanguage->itemData(Index).toString().toStdString()
                                   : TFFmpegProfile::AudioTrackLanguage(Text.toStdString());
  Profile.SetAudioLanguage(Language);
}

std::unique_ptr<TProfile> TProfileSettingsForm::EditedCopy() const {
  std::unique_ptr<TProfile> Copy = FCurrent->Clone();
  ApplyBoxes(*Copy);
  return Copy;
}

void TProfileSettingsForm::cbProfileChange(int Index) {
  if (TProfile* Profile = ProfileOfItem(cbProfile, Index)) ShowProfile(Profile);
}

void TProfileSettingsForm::btnOKClick() {
  if (FCurrent) ApplyBoxes(*FCurrent);  // in memory only
  accept();
}

void TProfileSettingsForm::actSaveExecute() {
  if (!FCurrent || !FStore.CanChange(*FCurrent)) return;
  const TProfileStoreResult Result = FStore.Save(*FCurrent, *EditedCopy());
  if (!Result.Ok) TMsgBoxUtils::ShowError(Result.ErrorText, this);
}

void TProfileSettingsForm::actSaveAsExecute() {
  if (!FCurrent) return;
  std::string Name;
  if (!TInputProfileNameForm::Execute(FProfiles, TMOXRSStore::SaveProfileAsCaption(), FCurrent->Name(), Name, this))
    return;
  const TProfileStoreResult Result = FStore.SaveAs(*EditedCopy(), Name);
  if (!Result.Ok) {
    TMsgBoxUtils::ShowError(Result.ErrorText, this);
    return;
  }
  FListChanged = true;
  RefillProfiles(Result.Profile->DisplayName());
  ShowProfile(Result.Profile);
}

void TProfileSettingsForm::actRenameExecute() {
  if (!FCurrent || !FStore.CanChange(*FCurrent)) return;
  std::string Name;
  if (!TInputProfileNameForm::Execute(FProfiles, TMOXRSStore::RenameProfileCaption(), FCurrent->Name(), Name, this))
    return;
  const TProfileStoreResult Result = FStore.Rename(*FCurrent, *EditedCopy(), Name);
  if (!Result.Ok) {
    TMsgBoxUtils::ShowError(Result.ErrorText, this);
    return;
  }
  FListChanged = true;
  RefillProfiles(FCurrent->DisplayName());
  ShowProfile(FCurrent);
}

void TProfileSettingsForm::actDeleteExecute() {
  if (!FCurrent || !FStore.CanChange(*FCurrent)) return;
  if (!TMsgBoxUtils::AskYesNo(TMOXRSStore::QueryDelete(FCurrent->Name()), 1, 0, this)) return;
  const TProfileStoreResult Result = FStore.Delete(*FCurrent);  // may free the current profile
  if (!Result.Ok) {
    TMsgBoxUtils::ShowError(Result.ErrorText, this);
    return;
  }
  FCurrent = nullptr;
  FListChanged = true;
  // The system profile it derived from; when that is not in the list, the first profile of the box.
  RefillProfiles(Result.Profile ? Result.Profile->DisplayName() : std::string());
  ShowProfile(Result.Profile ? Result.Profile : ProfileOfItem(cbProfile, cbProfile->currentIndex()));
}

bool TProfileSettingsForm::Execute(TProfileList& Profiles, TProfile*& Profile, bool& ListChanged, QWidget* Owner,
                                   TStringList AudioLanguages) {
  TProfileSettingsForm Form(Owner, Profiles, Profile, std::move(AudioLanguages));
  const bool Ok = Form.ShowModal() == QDialog::Accepted;
  ListChanged = Form.ListChanged();
  if (!Ok && !ListChanged) return false;
  Profile = Form.CurrentProfile();
  return true;
}

}  // namespace tessera
