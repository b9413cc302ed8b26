#pragma once
// TFilePropertiesForm: the read-only facts of a source file in three groups (General, Video, Audio)
// and an OK button. The texts come from TFileProperties (src/jobs); a file that is gone, or that the
// probe cannot read, shows what there is and leaves the rest empty.
//
//   TFilePropertiesForm::Execute(FileName, Owner);
//
// Threading: user-interface thread only.
#include <string>

#include "ztBaseFrm.h"

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessera {

struct TFilePropertyTexts;

class TFilePropertiesForm : public TztBaseForm {
  Q_OBJECT

 public:
  TFilePropertiesForm(QWidget* Owner, const std::string& FileName);
  // Creates the window owned by Owner, shows it modally and frees it.
  static void Execute(const std::string& FileName, QWidget* Owner);

  // What the window shows, in the order of the fields (for callers that already probed the file).
  void ShowTexts(const TFilePropertyTexts& Texts);

  QGroupBox *gbGeneral = nullptr, *gbVideo = nullptr, *gbAudio = nullptr;
  QPlainTextEdit* mmFileName = nullptr;
  QLineEdit *edtFileSize = nullptr, *edtCreationTime = nullptr;
  QLineEdit *edtVideoCodec = nullptr, *edtVideoSize = nullptr, *edtVideoBitrate = nullptr, *edtFrameRate = nullptr,
            *edtAspectRatio = nullptr;
  QLineEdit *edtAudioCodec = nullptr, *edtAudioBitrate = nullptr, *edtSampleRate = nullptr, *edtChannels = nullptr;
  QPushButton* btnOK = nullptr;

 private:
  void BuildControls();
};

}  // namespace tessera
