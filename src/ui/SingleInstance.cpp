#include "SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace tessera {
namespace {

// A message never needs more than this; a peer sending more is not one of ours.
constexpr qint64 kMaxMessage = 16 << 20;

// Beside the socket: a name without a folder has its socket in the temporary folder.
QString LockFileName(const QString& Name) {
  const QString Socket = QDir::isAbsolutePath(Name) ? Name : QDir(QDir::tempPath()).filePath(Name);
  return Socket + ".lock";
}

}  // namespace

QString TSingleInstance::DefaultName() {
  if (const char* Name = std::getenv("TESSERA_INSTANCE_NAME"); Name && *Name) return QString::fromLocal8Bit(Name);
  if (const char* Runtime = std::getenv("XDG_RUNTIME_DIR"); Runtime && *Runtime == '/' && QFileInfo(Runtime).isDir())
    return QDir(QString::fromLocal8Bit(Runtime)).filePath("tessera.instance");
  return QString("tessera-%1").arg(::getuid());
}

bool TSingleInstance::SendToRunning(const QString& Name, const QStringList& Files, int TimeoutMs) {
  QLocalSocket Socket;
  Socket.connectToServer(Name);
  if (!Socket.waitForConnected(TimeoutMs)) return false;
  QByteArray Message;
  for (const QString& File : Files) {
    // A line break in a name would end its line: it goes as "%0A" (and "%" itself as "%25").
    Message += QFileInfo(File).absoluteFilePath().toUtf8().replace("%", "%25").replace("\n", "%0A") + '\n';
  }
  Message += '\n';
  Socket.write(Message);
  if (!Socket.waitForBytesWritten(TimeoutMs)) return false;
  QByteArray Answer;
  while (!Answer.contains('\n')) {
    if (!Socket.waitForReadyRead(TimeoutMs)) return false;
    Answer += Socket.readAll();
  }
  return Answer.startsWith("OK\n");
}

TSingleInstance::TSingleInstance(TFilesReceived OnFiles, QObject* Parent)
    : QObject(Parent), FOnFiles(std::move(OnFiles)), FServer(new QLocalServer(this)) {
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::NewConnection);
}

TSingleInstance::~TSingleInstance() { FServer->close(); }

bool TSingleInstance::Listen(const QString& Name) {
  // Two starts at once: the check below and the listen must be one step, or the later start removes
  // the socket the earlier one has just made and both run. A lock the holder left by crashing is
  // taken over; should the lock stay out of reach, the check goes ahead on its own.
  QLockFile Lock(LockFileName(Name));
  Lock.tryLock(5000);
  // Someone answers: that program is running (a listen would quietly take its name over). Nobody:
  // at most the socket of one that crashed, which goes.
  QLocalSocket Probe;
  Probe.connectToServer(Name);
  if (Probe.waitForConnected(500)) return false;
  QLocalServer::removeServer(Name);
  return FServer->listen(Name);
}

bool TSingleInstance::IsListening() const { return FServer->isListening(); }

void TSingleInstance::NewConnection() {
  while (QLocalSocket* Socket = FServer->nextPendingConnection()) {
    connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
    auto Buffer = std::make_shared<QByteArray>();
    connect(Socket, &QLocalSocket::readyRead, this, [this, Socket, Buffer] {
      *Buffer += Socket->readAll();
      if (Buffer->size() > kMaxMessage) {
        Socket->abort();
        return;
      }
      const qsizetype End = Buffer->indexOf("\n\n");
      const bool Empty = Buffer->startsWith('\n');
      if (End < 0 && !Empty) return;
      QStringList Files;
      if (!Empty)
        for (const QByteArray& Line : Buffer->left(End).split('\n'))
          if (!Line.isEmpty()) Files << QString::fromUtf8(QByteArray::fromPercentEncoding(Line));
      Buffer->clear();
      Socket->write("OK\n");
      Socket->flush();
      Socket->disconnectFromServer();
      if (FOnFiles) FOnFiles(Files);
    });
  }
}

}  // namespace tessera
