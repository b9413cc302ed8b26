#include "WindowState.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "AppInfo.h"
#include "ztIniFiles.h"

namespace tessera {
namespace {

constexpr const char* kSection = "Windows";

}  // namespace

QByteArray TWindowState::Read(const QString& Key) {
  const std::string Text = TIniFile(TAppInfo::GetOptionsFile()).ReadString(kSection, Key.toStdString(), "");
  return QByteArray::fromBase64(QByteArray::fromStdString(Text));
}

bool TWindowState::Write(const QString& Key, const QByteArray& Value) {
  return TIniFile(TAppInfo::GetOptionsFile()).WriteString(kSection, Key.toStdString(), Value.toBase64().toStdString());
}

bool TWindowState::RestoreGeometry(QWidget* Window, const QString& Name) {
  const QByteArray Geometry = Read(Name + ".Geometry");
  if (Geometry.isEmpty() || !Window->restoreGeometry(Geometry)) return false;
  // A screen that has gone since: back onto one that is there (restoreGeometry keeps the size).
  for (const QScreen* Screen : QGuiApplication::screens())
    if (Screen->availableGeometry().intersects(Window->frameGeometry())) return true;
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Frame = Window->frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    Window->move(Frame.topLeft());
  }
  return true;
}

void TWindowState::SaveGeometry(QWidget* Window, const QString& Name) { Write(Name + ".Geometry", Window->saveGeometry()); }

QSize TWindowState::ReadSize(const QString& Name) {
  const QList<QByteArray> Parts = Read(Name + ".Size").split('x');
  if (Parts.size() != 2) return {};
  bool WidthOk = false, HeightOk = false;
  const QSize Size(Parts[0].toInt(&WidthOk), Parts[1].toInt(&HeightOk));
  // Nothing absurd from a hand-edited file.
  if (!WidthOk || !HeightOk || Size.width() <= 0 || Size.height() <= 0 || Size.width() > 20000 || Size.height() > 20000)
    return {};
  return Size;
}

void TWindowState::WriteSize(const QString& Name, const QSize& Size) {
  Write(Name + ".Size", QByteArray::number(Size.width()) + "x" + QByteArray::number(Size.height()));
}

}  // namespace tessera
