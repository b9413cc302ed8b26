#pragma once
// TProfileSettingsForm: shows any profile of the list, lets the user pick each video and audio value
// from its candidates, and keeps the result in memory (OK), in the user profile's file (Save), as a
// new user profile (Save As), or renames or deletes a user profile. What the boxes show comes from
// TProfileSettings, the file operations from TProfileStore (both in src/jobs): a failed write shows
// its reason and changes nothing; a system profile's file is never written.
//
//   TProfile* Profile = ...;     // a job's own copy or a profile of the list
//   bool ListChanged = false;
//   if (TProfileSettingsForm::Execute(Profiles, Profile, ListChanged, Owner)) ...  // Profile: the current one
//
// AudioLanguages: the languages of the selected job's audio tracks; the language box then offers
// those only, otherwise it takes any code typed and lists common ones. Both start with "Automatic"
// (no language: the translation's own track choice).
//
// Execute returns true when OK was pressed or the list changed (Save As, Rename, Delete happened;
// those take effect at once, whether the dialog then ends with OK or Cancel).
//
// Threading: user-interface thread only.
#include <array>
#include <memory>
#include <string>

#include "ProfileSettings.h"
#include "ProfileStore.h"
#include "ztBaseFrm.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace tessera {

class TProfileSettingsForm : public TztBaseForm {
  Q_OBJECT

 public:
  TProfileSettingsForm(QWidget* Owner, TProfileList& Profiles, TProfile* Profile, TStringList AudioLanguages = {});
  static bool Execute(TProfileList& Profiles, TProfile*& Profile, bool& ListChanged, QWidget* Owner,
                      TStringList AudioLanguages = {});

  TProfile* CurrentProfile() const { return FCurrent; }
  bool ListChanged() const { return FListChanged; }
  TProfileStore& Store() { return FStore; }

  QComboBox* cbProfile = nullptr;
  QToolButton* btnAction = nullptr;
  QMenu* pmActions = nullptr;
  QAction *actSave = nullptr, *actSaveAs = nullptr, *actRename = nullptr, *actDelete = nullptr;
  QGroupBox *gbVideo = nullptr, *gbAudio = nullptr;
  QComboBox *cbVideoCodec = nullptr, *cbVideoSize = nullptr, *cbVideoBitrate = nullptr, *cbFrameRate = nullptr,
            *cbAspectRatio = nullptr, *cbNormType = nullptr;
  QComboBox *cbAudioCodec = nullptr, *cbAudioBitrate = nullptr, *cbSampleRate = nullptr, *cbChannels = nullptr;
  QLabel* lblNormType = nullptr;
  QCheckBox* cbDisableAudio = nullptr;
  // Constant quality in place of the video bit rate; its range follows the video codec.
  QCheckBox* cbConstantQuality = nullptr;
  QSpinBox* seQuality = nullptr;
  QComboBox* cbAudioLanguage = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

 public slots:
  void actSaveExecute();
  void actSaveAsExecute();
  void actRenameExecute();
  void actDeleteExecute();

 private:
  void BuildControls();
  void ShowProfile(TProfile* Profile);
  void RefillProfiles(const std::string& DisplayName);
  // The current profile with the boxes applied, as a copy; the current profile itself is untouched.
  std::unique_ptr<TProfile> EditedCopy() const;
  void ApplyBoxes(TProfile& Profile) const;
  void cbProfileChange(int Index);
  void ShowQuality(const std::string& Quality);
  void ShowAudioLanguage(const std::string& Language);
  void UpdateQualityControls();
  void btnOKClick();

  TProfileList& FProfiles;
  TProfile* FCurrent = nullptr;
  bool FListChanged = false;
  bool FNormTypeShown = false;
  TProfileStore FStore;
  std::array<QComboBox*, pbCount> FBoxes{};
  TStringList FAudioLanguages;
};

}  // namespace tessera
