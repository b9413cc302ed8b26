#include "ztNewsFrm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "ztCheckForSoftUpdates.h"
#include "ztLinkLabel.h"
#include "ztNewsManager.h"
#include "ztShellUtils.h"
#include "ztUIUtils.h"

namespace tessera {

namespace {

// Designed at 96 dpi; Qt scales it on high-dpi screens.
constexpr int kWidth = 443;
constexpr int kHeight = 389;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace

TztMemo::TztMemo(QWidget* Parent) : QPlainTextEdit(Parent) {
  setReadOnly(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setCursorWidth(0);
}

void TztMemo::focusInEvent(QFocusEvent* Event) {
  QPlainTextEdit::focusInEvent(Event);
  setCursorWidth(0);  // a read-only text shows no caret
}

QPointer<TNewsForm> TNewsForm::FCurrent;

TNewsForm::TNewsForm(QWidget* Owner) : TztAppWindowBaseForm(Owner) {
  setObjectName("NewsForm");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("News");
  setSizeGripEnabled(true);
  mmContent = new TztMemo(this);
  mmContent->setObjectName("mmContent");
  lblURL = new TztLinkLabel("", this);
  lblURL->setObjectName("lblURL");
  connect(lblURL, &TztLinkLabel::Clicked, this, &TNewsForm::lblURLClick);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->addWidget(mmContent, 1);
  Layout->addWidget(lblURL, 0, Qt::AlignLeft);
  TranslateForm();
  SetFonts();
  resize(kWidth, kHeight);
  if (QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

TNewsForm::~TNewsForm() {
  if (FCurrent == this) FCurrent = nullptr;
}

void TNewsForm::SetFonts() {
  QFont Larger = font();
  Larger.setPointSize(TztMultiLang::Instance().GetLargerFontSize());
  mmContent->setFont(Larger);
  lblURL->setFont(Larger);
  lblURL->SetUnderlined(true);
}

void TNewsForm::LanguageChanged() { SetFonts(); }

void TNewsForm::SetEntry(const IztNewsEntry& Entry) {
  FEntry = Entry;
  if (!Entry) return;
  TztNewsCenter::Instance().EntryShown(*Entry);
  SetFonts();
  setWindowTitle(Q(Entry->GetTitle()));
  mmContent->setPlainText(Q(Entry->GetContent()).replace("\r\n", "\n"));
  lblURL->setText(Q(Entry->GetURLTitle()));
  // The address came from the network: only web addresses become a link.
  lblURL->setEnabled(IsWebAddress(Entry->GetURL()));
}

void TNewsForm::lblURLClick() {
  if (FEntry && IsWebAddress(FEntry->GetURL())) TShellUtils::Open(FEntry->GetURL());
  close();
}

TNewsForm* TNewsForm::ShowNews(const IztNewsEntry& Entry, QWidget* Owner) {
  TNewsForm* Form = FCurrent.data();
  if (Form) {
    TUIWindowUtils::ShowOrRestore(Form);
    TUIWindowUtils::BringToFront(Form);
    Form->SetEntry(Entry);
    return Form;
  }
  Form = new TNewsForm(TUIWindowUtils::OwnerOrDefault(Owner, true));
  FCurrent = Form;
  Form->SetEntry(Entry);
  Form->show();
  return Form;
}

TNewsForm* TNewsForm::Current() { return FCurrent.data(); }

}  // namespace tessera
