#include "FilePropertiesFrm.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DialogLayout.h"
#include "WindowState.h"
#include "FFmpegProfile.h"
#include "FileProperties.h"

namespace tessera {

namespace {

QLineEdit* ReadOnlyEdit(const char* Name, QWidget* Parent) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(Name);
  Edit->setReadOnly(true);
  return Edit;
}

// The user's decimal separator when it is one plain character, else ".".
char DecimalSeparator() {
  const QString Point = QLocale::system().decimalPoint();
  return (Point.size() == 1 && Point[0].unicode() < 0x80) ? char(Point[0].unicode()) : '.';
}

}  // namespace

TFilePropertiesForm::TFilePropertiesForm(QWidget* Owner, const std::string& FileName) : TztBaseForm(Owner) {
  BuildControls();
  TranslateForm();

  // The probe is made for this window only; it reads regular files only, so a pipe or device never
  // holds the window.
  std::unique_ptr<TAVProbe> Probe = TFFVCLUtils::CreateProbe();
  const TFilePropertyTexts Texts = TFileProperties::Read(FileName, *Probe, DecimalSeparator());
  ShowTexts(Texts);
  // The three groups share the width of the widest (translated) label, so their fields line up.
  int LabelWidth = 0;
  for (QLabel* Label : findChildren<QLabel*>()) LabelWidth = qMax(LabelWidth, Label->sizeHint().width());
  for (QGroupBox* Group : {gbGeneral, gbVideo, gbAudio})
    static_cast<QGridLayout*>(Group->layout())->setColumnMinimumWidth(0, LabelWidth);
  FixDialogSize(this, 405, 432);
}

void TFilePropertiesForm::BuildControls() {
  setWindowTitle("File Properties");

  gbGeneral = new QGroupBox("General", this);
  gbGeneral->setObjectName("gbGeneral");
  auto* General = new QGridLayout(gbGeneral);
  mmFileName = new QPlainTextEdit(gbGeneral);
  mmFileName->setObjectName("mmFileName");
  mmFileName->setReadOnly(true);
  mmFileName->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  mmFileName->setFixedHeight(mmFileName->fontMetrics().lineSpacing() * 3 + 10);
  edtFileSize = ReadOnlyEdit("edtFileSize", gbGeneral);
  edtCreationTime = ReadOnlyEdit("edtCreationTime", gbGeneral);
  AddLabeledRow(General, 0, "lblFileName", "File Name:", mmFileName)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  AddLabeledRow(General, 1, "lblFileSize", "File Size:", edtFileSize);
  AddLabeledRow(General, 2, "lblCreationTime", "Modification Time:", edtCreationTime);

  gbVideo = new QGroupBox("Video", this);
  gbVideo->setObjectName("gbVideo");
  auto* Video = new QGridLayout(gbVideo);
  edtVideoCodec = ReadOnlyEdit("edtVideoCodec", gbVideo);
  edtVideoSize = ReadOnlyEdit("edtVideoSize", gbVideo);
  edtVideoBitrate = ReadOnlyEdit("edtVideoBitrate", gbVideo);
  edtFrameRate = ReadOnlyEdit("edtFrameRate", gbVideo);
  edtAspectRatio = ReadOnlyEdit("edtAspectRatio", gbVideo);
  AddLabeledRow(Video, 0, "lblVideoCodec", "Video Codec:", edtVideoCodec);
  AddLabeledRow(Video, 1, "lblVideoSize", "Video Size:", edtVideoSize);
  AddLabeledRow(Video, 2, "lblVideoBitrate", "Bit Rate:", edtVideoBitrate);
  AddLabeledRow(Video, 3, "lblFrameRate", "Frame Rate:", edtFrameRate);
  AddLabeledRow(Video, 4, "lblAspectRatio", "Aspect Ratio:", edtAspectRatio);

  gbAudio = new QGroupBox("Audio", this);
  gbAudio->setObjectName("gbAudio");
  auto* Audio = new QGridLayout(gbAudio);
  edtAudioCodec = ReadOnlyEdit("edtAudioCodec", gbAudio);
  edtAudioBitrate = ReadOnlyEdit("edtAudioBitrate", gbAudio);
  edtSampleRate = ReadOnlyEdit("edtSampleRate", gbAudio);
  edtChannels = ReadOnlyEdit("edtChannels", gbAudio);
  AddLabeledRow(Audio, 0, "lblAudioCodec", "Audio Codec:", edtAudioCodec);
  AddLabeledRow(Audio, 1, "lblAudioBitrate", "Bit Rate:", edtAudioBitrate);
  AddLabeledRow(Audio, 2, "lblSampleRate", "Sample Rate:", edtSampleRate);
  AddLabeledRow(Audio, 3, "lblChannels", "Channels:", edtChannels);

  for (QGridLayout* Grid : {General, Video, Audio}) Grid->setColumnStretch(1, 1);

  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);  // Escape closes too (cancel)

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnOK);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(8, 8, 8, 8);
  Main->addWidget(gbGeneral);
  Main->addWidget(gbVideo);
  Main->addWidget(gbAudio);
  Main->addStretch();
  Main->addLayout(Buttons);
}

void TFilePropertiesForm::ShowTexts(const TFilePropertyTexts& Texts) {
  mmFileName->setPlainText(QStr(Texts.FileName));
  edtFileSize->setText(QStr(Texts.FileSize));
  edtCreationTime->setText(Texts.ModificationTime < 0
                               ? QString()
                               : QLocale::system().toString(QDateTime::fromSecsSinceEpoch(Texts.ModificationTime),
                                                            QLocale::ShortFormat));
  edtVideoCodec->setText(QStr(Texts.Video.Codec));
  edtVideoSize->setText(QStr(Texts.Video.Size));
  edtVideoBitrate->setText(QStr(Texts.Video.Bitrate));
  edtFrameRate->setText(QStr(Texts.Video.FrameRate));
  edtAspectRatio->setText(QStr(Texts.Video.AspectRatio));
  edtAudioCodec->setText(QStr(Texts.Audio.Codec));
  edtAudioBitrate->setText(QStr(Texts.Audio.Bitrate));
  edtSampleRate->setText(QStr(Texts.Audio.SampleRate));
  edtChannels->setText(QStr(Texts.Audio.Channels));
  for (QLineEdit* Edit : findChildren<QLineEdit*>()) Edit->setCursorPosition(0);
}

void TFilePropertiesForm::Execute(const std::string& FileName, QWidget* Owner) {
  TFilePropertiesForm Form(Owner, FileName);
  // The size the user gave it last time (never below its least); it still opens on its owner.
  const QSize Last = TWindowState::ReadSize("FilePropertiesForm");
  if (Last.isValid()) Form.resize(Last.expandedTo(Form.minimumSize()));
  Form.ShowModal();
  TWindowState::WriteSize("FilePropertiesForm", Form.size());
}

}  // namespace tessera
