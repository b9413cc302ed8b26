#include "ztHasNewSoftVersionPromptFrm.h"
#include "ztUpdateCheckWaitFrm.h"

#include <QDate>
#include <algorithm>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "Local.h"
#include "ztLinkLabel.h"
#include "ztMsgBoxUtils.h"
#include "ztShellUtils.h"
#include "ztUIUtils.h"
#include "ztUtils.h"
#include "ztVersionInfo.h"

namespace tessera {

namespace {

// Designed at 96 dpi; Qt scales it on high-dpi screens.
constexpr int kClientWidth = 434;
constexpr int kClientHeight = 315;
constexpr int kMargin = 16;
constexpr int kInnerWidth = kClientWidth - 2 * kMargin;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

QLineEdit* MakeUrlEdit(QWidget* Parent, const char* Name) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(Name);
  Edit->setReadOnly(true);
  Edit->setFrame(false);
  Edit->setFocusPolicy(Qt::ClickFocus);
  // Borderless on the window's face, like a label whose text can be selected.
  QPalette Palette = Edit->palette();
  Palette.setColor(QPalette::Base, Palette.color(QPalette::Window));
  Edit->setPalette(Palette);
  return Edit;
}

}  // namespace

QPointer<THasNewSoftVersionPromptForm> THasNewSoftVersionPromptForm::FCurrent;

THasNewSoftVersionPromptForm::THasNewSoftVersionPromptForm(QWidget* Owner) : TztAppWindowBaseForm(Owner) {
  setObjectName("HasNewSoftVersionPromptForm");
  setAttribute(Qt::WA_DeleteOnClose);
  BuildControls();
  TranslateForm();
  SetFonts();
  Layout();
}

THasNewSoftVersionPromptForm::~THasNewSoftVersionPromptForm() {
  if (FCurrent == this) FCurrent = nullptr;
}

void THasNewSoftVersionPromptForm::BuildControls() {
  setWindowTitle("New Version Available");
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  auto Label = [this](const char* Name, const QString& Text) {
    auto* L = new QLabel(Text, this);
    L->setObjectName(Name);
    L->setTextFormat(Qt::PlainText);
    return L;
  };
  lblTitle = Label("lblTitle", "New version available!");
  lblLatestVersionNoTitle = Label("lblLatestVersionNoTitle", "Latest version number:");
  lblLatestVersionNo = Label("lblLatestVersionNo", "");
  lblReleaseDateTitle = Label("lblReleaseDateTitle", "Release date:");
  lblReleaseDate = Label("lblReleaseDate", "");
  lblCurrentVersionNoTitle = Label("lblCurrentVersionNoTitle", "The current version number:");
  lblCurrentVersionNo = Label("lblCurrentVersionNo", "");
  lblReleaseNotesTitle = Label("lblReleaseNotesTitle", "&Release notes:");
  mmReleaseNotes = new QPlainTextEdit(this);
  mmReleaseNotes->setObjectName("mmReleaseNotes");
  mmReleaseNotes->setReadOnly(true);
  mmReleaseNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmReleaseNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mmReleaseNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  lblReleaseNotesTitle->setBuddy(mmReleaseNotes);
  lblDownloadSoft = new TztLinkLabel("Click here to download the latest version...", this);
  lblDownloadSoft->setObjectName("lblDownloadSoft");
  connect(lblDownloadSoft, &TztLinkLabel::Clicked, this, &THasNewSoftVersionPromptForm::lblDownloadSoftClick);
  edtDownloadSoftURL = MakeUrlEdit(this, "edtDownloadSoftURL");
  lblBrowseNews = new TztLinkLabel("Click here to get more information about software update...", this);
  lblBrowseNews->setObjectName("lblBrowseNews");
  connect(lblBrowseNews, &TztLinkLabel::Clicked, this, &THasNewSoftVersionPromptForm::lblBrowseNewsClick);
  edtBrowseNewsURL = MakeUrlEdit(this, "edtBrowseNewsURL");
  lblNotice = Label("lblNotice",
                    "Tip: After you download the installation package of the latest version, please first exit the "
                    "program, and then run the installation to update/upgrade this software.");
  lblNotice->setWordWrap(true);
  btnClose = new QPushButton("&Close", this);
  btnClose->setObjectName("btnClose");
  btnClose->setAutoDefault(false);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);  // Escape closes the dialog as well

  setFixedSize(kClientWidth, kClientHeight);
  if (QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

void THasNewSoftVersionPromptForm::SetFonts() {
  QFont Larger = font();
  Larger.setPointSize(TztMultiLang::Instance().GetLargerFontSize());
  lblTitle->setFont(Larger);
  QPalette Red = lblTitle->palette();
  Red.setColor(QPalette::WindowText, Qt::red);
  lblTitle->setPalette(Red);
  lblDownloadSoft->setFont(font());
  lblBrowseNews->setFont(lblDownloadSoft->font());
}

void THasNewSoftVersionPromptForm::SetTexts() {
  if (!FInfo) return;
  lblLatestVersionNo->setText(Q(FInfo->FormatVersion()));
  const double Released = FInfo->GetReleaseDate();
  const bool HasDate = !TDBUtils::IsNullDate(Released);
  if (HasDate) {
    int Year = 0, Month = 0, Day = 0;
    DateFromDayNumber(static_cast<int>(Released), Year, Month, Day);
    lblReleaseDate->setText(QLocale::system().toString(QDate(Year, Month, Day), QLocale::ShortFormat));
  }
  lblReleaseDateTitle->setVisible(HasDate);
  lblReleaseDate->setVisible(HasDate);
  lblCurrentVersionNo->setText(Q(TztVersionInfo().FormatVersion()));
  QString Notes = Q(FInfo->GetReleaseNotes());
  Notes.replace("\r\n", "\n");
  mmReleaseNotes->setPlainText(Notes);
  edtDownloadSoftURL->setText(Q(FInfo->GetFileURL()));
  edtDownloadSoftURL->setCursorPosition(0);
  edtBrowseNewsURL->setText(Q(FInfo->GetNewsURL()));
  edtBrowseNewsURL->setCursorPosition(0);
  // Only web addresses are offered as links: the file came from the network.
  lblDownloadSoft->setEnabled(IsWebAddress(FInfo->GetFileURL()));
  lblBrowseNews->setEnabled(IsWebAddress(FInfo->GetNewsURL()));
}

void THasNewSoftVersionPromptForm::Layout() {
  // Top to bottom from the window's top, the notice and the links from its bottom; the release notes
  // take the room between. Heights follow the fonts, so translations and larger fonts still fit.
  auto Place = [](QWidget* W, int X, int Y) {
    W->adjustSize();
    W->move(X, Y);
  };
  auto Bottom = [](const QWidget* W) { return W->y() + W->height(); };
  constexpr int kUrlHeight = 18;
  Place(lblTitle, kMargin, 8);
  const int Row1 = Bottom(lblTitle) + 10;
  Place(lblLatestVersionNoTitle, kMargin, Row1);
  // Each value 4 pixels right of its title.
  Place(lblLatestVersionNo, lblLatestVersionNoTitle->x() + lblLatestVersionNoTitle->width() + 4, Row1);
  const int Row2 = Bottom(lblLatestVersionNoTitle) + 4;
  Place(lblCurrentVersionNoTitle, kMargin, Row2);
  Place(lblCurrentVersionNo, lblCurrentVersionNoTitle->x() + lblCurrentVersionNoTitle->width() + 4, Row2);
  int Below = Bottom(lblCurrentVersionNoTitle);
  // The release date half-way across, but never over the latest version number; when it would
  // cross the right edge it gets a row of its own.
  int DateLeft = (kClientWidth - 2 * lblLatestVersionNoTitle->x()) / 2;
  const int LatestRight = lblLatestVersionNo->x() + lblLatestVersionNo->width();
  if (DateLeft < LatestRight + 8) DateLeft = LatestRight + 8;
  lblReleaseDateTitle->adjustSize();
  lblReleaseDate->adjustSize();
  int DateRow = Row1;
  if (DateLeft + lblReleaseDateTitle->width() + 4 + lblReleaseDate->width() > kClientWidth - kMargin &&
      lblReleaseDate->isVisibleTo(this)) {
    DateLeft = kMargin;
    DateRow = Below + 4;
    Below = DateRow + lblReleaseDateTitle->height();
  }
  Place(lblReleaseDateTitle, DateLeft, DateRow);
  Place(lblReleaseDate, lblReleaseDateTitle->x() + lblReleaseDateTitle->width() + 4, DateRow);
  Place(lblReleaseNotesTitle, kMargin, Below + 10);
  const int NotesTop = Bottom(lblReleaseNotesTitle) + 2;

  // The notice beside the Close button, centred on it vertically.
  const int ButtonHeight = 25;
  const int NoticeWidth = kClientWidth - kMargin - 75 - 12 - kMargin;
  const int NoticeHeight = lblNotice->heightForWidth(NoticeWidth);
  const int ButtonTop = std::min(kClientHeight - 10 - ButtonHeight, kClientHeight - 4 - (NoticeHeight + ButtonHeight) / 2);
  btnClose->setGeometry(kClientWidth - kMargin - 75, ButtonTop, 75, ButtonHeight);
  lblNotice->setGeometry(kMargin, btnClose->y() + (btnClose->height() - NoticeHeight) / 2, NoticeWidth, NoticeHeight);
  const int LinksBottom = std::min(lblNotice->y(), btnClose->y()) - 4;

  edtBrowseNewsURL->setGeometry(kMargin, LinksBottom - kUrlHeight, kInnerWidth, kUrlHeight);
  lblBrowseNews->adjustSize();
  lblBrowseNews->move(kMargin, edtBrowseNewsURL->y() - 2 - lblBrowseNews->height());
  edtDownloadSoftURL->setGeometry(kMargin, lblBrowseNews->y() - 4 - kUrlHeight, kInnerWidth, kUrlHeight);
  lblDownloadSoft->adjustSize();
  lblDownloadSoft->move(kMargin, edtDownloadSoftURL->y() - 2 - lblDownloadSoft->height());
  mmReleaseNotes->setGeometry(kMargin, NotesTop, kInnerWidth, std::max(24, lblDownloadSoft->y() - 6 - NotesTop));
}

void THasNewSoftVersionPromptForm::SetInfo(const ILatestSoftVerInfo& Info) {
  if (Info == FInfo) return;
  FInfo = Info;
  SetFonts();
  SetTexts();
  Layout();
}

void THasNewSoftVersionPromptForm::LanguageChanged() {
  // Translated captions have other widths.
  SetFonts();
  Layout();
}

void THasNewSoftVersionPromptForm::lblDownloadSoftClick() {
  if (FInfo && IsWebAddress(FInfo->GetFileURL())) TShellUtils::Open(FInfo->GetFileURL());
}

void THasNewSoftVersionPromptForm::lblBrowseNewsClick() {
  if (FInfo && IsWebAddress(FInfo->GetNewsURL())) TShellUtils::Open(FInfo->GetNewsURL());
}

THasNewSoftVersionPromptForm* THasNewSoftVersionPromptForm::ShowPrompt(const ILatestSoftVerInfo& Info, QWidget* Owner) {
  THasNewSoftVersionPromptForm* Form = FCurrent.data();
  if (Form) {
    TUIWindowUtils::ShowOrRestore(Form);
    TUIWindowUtils::BringToFront(Form);
    Form->SetInfo(Info);
    return Form;
  }
  Form = new THasNewSoftVersionPromptForm(TUIWindowUtils::OwnerOrDefault(Owner, true));
  FCurrent = Form;
  Form->SetInfo(Info);
  Form->show();
  return Form;
}

THasNewSoftVersionPromptForm* THasNewSoftVersionPromptForm::Current() { return FCurrent.data(); }

void CheckForUpdates(const std::string& Address) {
  // Off the window's thread, behind a modal wait window with Cancel: a server that accepts and
  // never answers must not freeze the program.
  ILatestSoftVerInfo Info;
  if (!TztUpdateCheckWaitForm::Check(Address, Info)) return;  // cancelled: nothing to tell
  const TManualCheckOutcome Outcome = TCheckForSoftUpdates::ManualOutcome(Info);
  if (Outcome.Kind == TManualCheckOutcome::mcNewVersion) THasNewSoftVersionPromptForm::ShowPrompt(Outcome.Info);
  else TMsgBoxUtils::ShowMessage(Outcome.Message);
}

void CheckForUpdatesCommand() {
  if (THasNewSoftVersionPromptForm* Prompt = THasNewSoftVersionPromptForm::Current()) {
    TUIWindowUtils::ShowOrRestore(Prompt);
    TUIWindowUtils::BringToFront(Prompt);
    return;
  }
  CheckForUpdates(TLocal::Instance().GetLatestVerInfoFileURL());
}

}  // namespace tessera
