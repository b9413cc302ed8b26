#include "AboutFrm.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "AppInfo.h"
#include "DialogLayout.h"
#include "Local.h"
#include "ztSepLine.h"
#include "ztShellUtils.h"
#include "ztVersionInfo.h"

namespace tessera {

namespace {

constexpr int kDesignWidth = 275, kDesignHeight = 224;
constexpr int kLeft = 12, kRightGap = 12, kGap = 8;
const char* const kEnglishTranslatorTitle = "English localization:";

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text = {}) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(Name);
  Label->setTextFormat(Qt::PlainText);  // addresses and names from files are shown, never interpreted
  return Label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* Owner) : TztBaseForm(Owner) {
  BuildControls();
  TranslateForm();
  FHasVersionInfo = TztVersionInfo().HasVersionInfo();
  ShowTexts();
  ApplyLayout();
}

void TAboutForm::BuildControls() {
  setWindowTitle("About");
  lblProductName = MakeLabel(this, "lblProductName", "Product Name");
  lblProductVersion = MakeLabel(this, "lblProductVersion", "1.0");
  lblCopyright = MakeLabel(this, "lblCopyright", "Copyright");
  lblWebsiteTitle = MakeLabel(this, "lblWebsiteTitle", "Website:");
  lblWebsite = MakeLabel(this, "lblWebsite", "http://");
  lblEmailTitle = MakeLabel(this, "lblEmailTitle", "E-mail:");
  lblEmail = MakeLabel(this, "lblEmail", "support@");
  slLocalization = new TztSepLine(Qt::Horizontal, this);
  slLocalization->setObjectName("slLocalization");
  lblTranslatorTitle = MakeLabel(this, "lblTranslatorTitle", kEnglishTranslatorTitle);
  lblTranslator = MakeLabel(this, "lblTranslator", "Translator");
  for (QLabel* Link : {lblWebsite, lblEmail}) {
    Link->setCursor(Qt::PointingHandCursor);
    Link->installEventFilter(this);
    SetLinkHot(Link, false);
  }
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);  // Escape closes too (cancel)
}

TAboutForm::TTranslatorLine TAboutForm::TranslatorLine(const std::string& Title, const std::string& TranslatorName,
                                                       const std::string& CompanyName, bool BuiltInLanguage,
                                                       const std::string& LanguageName) {
  TTranslatorLine Line{Title, TranslatorName.empty() ? CompanyName : TranslatorName};
  if (!BuiltInLanguage && Title == kEnglishTranslatorTitle) Line.Title = LanguageName + " localization:";
  return Line;
}

void TAboutForm::ShowTexts() {
  if (!FHasVersionInfo) return;  // the labels keep their design texts
  lblProductName->setText(QStr(TAppInfo::GetProductName()));
  lblProductVersion->setText(QStr(TztVersionInfo().FormatVersion()));
  lblCopyright->setText(QStr(TAppInfo::GetCopyright()));
  lblWebsite->setText(QStr(TLocal::Instance().GetProductWebsiteURL()));
  lblEmail->setText(QStr(TLocal::Instance().GetSupportEmail()));
  const TztMultiLang& Lang = TztMultiLang::Instance();
  const TTranslatorLine Line = TranslatorLine(lblTranslatorTitle->text().toStdString(), Lang.GetTranslatorName(),
                                              TAppInfo::GetCompanyName(), Lang.IsBuiltInLanguage(),
                                              Lang.GetLanguageName());
  lblTranslatorTitle->setText(QStr(Line.Title));
  lblTranslator->setText(QStr(Line.Name));
}

void TAboutForm::ApplyLayout() {
  QFont NameFont = font();
  NameFont.setPointSize(TztMultiLang::Instance().GetLargestFontSize());
  lblProductName->setFont(NameFont);
  for (QLabel* Label : findChildren<QLabel*>()) Label->adjustSize();

  // Product name with the version on its baseline.
  lblProductName->move(kLeft, 12);
  const int NameAscent = QFontMetrics(lblProductName->font()).ascent();
  const int VersionAscent = QFontMetrics(lblProductVersion->font()).ascent();
  lblProductVersion->move(lblProductName->geometry().right() + 1 + kGap,
                          lblProductName->y() + NameAscent - VersionAscent);
  lblCopyright->move(kLeft, lblProductName->geometry().bottom() + 1 + 12);

  // The links start right of the wider of their titles.
  const int Row = lblCopyright->height() + 6;
  lblWebsiteTitle->move(kLeft, lblCopyright->geometry().bottom() + 1 + 16);
  lblEmailTitle->move(kLeft, lblWebsiteTitle->y() + Row);
  const int LinkX = kLeft + qMax(lblWebsiteTitle->width(), lblEmailTitle->width()) + kGap;
  lblWebsite->move(LinkX, lblWebsiteTitle->y());
  lblEmail->move(LinkX, lblEmailTitle->y());

  slLocalization->move(kLeft, lblEmailTitle->geometry().bottom() + 1 + 12);
  lblTranslatorTitle->move(kLeft, slLocalization->y() + slLocalization->sizeHint().height() + 10);
  lblTranslator->move(lblTranslatorTitle->geometry().right() + 1 + kGap, lblTranslatorTitle->y());

  // Wide enough that every text ends 12 pixels before the right edge.
  int Width = kDesignWidth;
  for (QLabel* Label : findChildren<QLabel*>()) Width = qMax(Width, Label->geometry().right() + 1 + kRightGap);
  slLocalization->setGeometry(kLeft, slLocalization->y(), Width - kRightGap - kLeft, 2);

  btnOk->resize(btnOk->sizeHint().expandedTo(QSize(75, 25)));
  const int ButtonTop = qMax(lblTranslator->geometry().bottom() + 1 + 16, kDesignHeight - 12 - btnOk->height());
  btnOk->move(Width - 20 - btnOk->width(), ButtonTop);
  setFixedSize(Width, qMax(kDesignHeight, btnOk->geometry().bottom() + 1 + 12));
}

void TAboutForm::LanguageChanged() {
  ShowTexts();
  ApplyLayout();
}

void TAboutForm::SetLinkHot(QLabel* Link, bool Hot) {
  QFont Font = Link->font();
  Font.setUnderline(Hot);
  Link->setFont(Font);
  // The palette's link colour (light or dark desktop); red while the mouse is over it.
  QPalette Palette = Link->palette();
  Palette.setColor(QPalette::WindowText, Qt::red);
  Link->setPalette(Palette);
  Link->setForegroundRole(Hot ? QPalette::WindowText : QPalette::Link);
}

bool TAboutForm::eventFilter(QObject* Watched, QEvent* Event) {
  auto* Link = qobject_cast<QLabel*>(Watched);
  if (Link == lblWebsite || Link == lblEmail) {
    switch (Event->type()) {
      case QEvent::Enter:
        SetLinkHot(Link, true);
        break;
      case QEvent::Leave:
        SetLinkHot(Link, false);
        break;
      case QEvent::MouseButtonRelease:
        if (Link == lblWebsite)
          TShellUtils::Open(Link->text().toStdString());
        else
          TShellUtils::SendMail(Link->text().toStdString(), "", "");
        return true;
      default:
        break;
    }
  }
  return TztBaseForm::eventFilter(Watched, Event);
}

void TAboutForm::Execute(QWidget* Owner) {
  TAboutForm Form(Owner);
  Form.ShowModal();
}

}  // namespace tessera
