#pragma once
// Where windows keep their size, position, splitter and column widths between runs: section "Windows"
// of the settings file, one key per window and part ("MainForm.Geometry"), in base64. Read and
// written straight to the file, like every setting.
//
// Threading: window thread.
#include <QByteArray>
#include <QSize>
#include <QString>

class QWidget;

namespace tessera {

class TWindowState {
 public:
  static QByteArray Read(const QString& Key);
  // False when the settings file cannot be written.
  static bool Write(const QString& Key, const QByteArray& Value);
  // The window's last size and position (only when they still fit a screen); false when none is
  // stored, and the caller places the window itself.
  static bool RestoreGeometry(QWidget* Window, const QString& Name);
  static void SaveGeometry(QWidget* Window, const QString& Name);
  // A dialog's size only (it opens centred on its owner); invalid when none is stored.
  static QSize ReadSize(const QString& Name);
  static void WriteSize(const QString& Name, const QSize& Size);
};

}  // namespace tessera
