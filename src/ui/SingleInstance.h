#pragma once
// One program per user session: the first start listens on a local socket; a later start hands its
// files to it and ends, and the running window adds them and comes to the front.
//
// The socket's name: $TESSERA_INSTANCE_NAME when set (tests use a private one), else
// "$XDG_RUNTIME_DIR/tessera.instance" (one per session), else "tessera-<user id>" in the temporary
// folder. The message is the files' absolute paths, UTF-8, one per line ("%" and a line break in a
// name written "%25" and "%0A"), then an empty line; the answer is "OK\n" once the files are taken.
//
// Threading: window thread (the server delivers through the event loop).
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace tessera {

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  static QString DefaultName();
  // Hands Files (made absolute against the current folder) to a running program; false when none
  // answered within TimeoutMs.
  static bool SendToRunning(const QString& Name, const QStringList& Files, int TimeoutMs = 3000);

  // Files handed over by a later start; called on the window thread.
  using TFilesReceived = std::function<void(const QStringList& Files)>;
  explicit TSingleInstance(TFilesReceived OnFiles, QObject* Parent = nullptr);
  ~TSingleInstance() override;
  // Starts listening; a stale socket of a program that has gone is replaced. False when another
  // program listens on that name already. Starts that listen at the same moment take turns through
  // the lock file "<socket>.lock" beside the socket.
  bool Listen(const QString& Name);
  bool IsListening() const;

 private:
  void NewConnection();
  TFilesReceived FOnFiles;
  QLocalServer* FServer;
};

}  // namespace tessera
