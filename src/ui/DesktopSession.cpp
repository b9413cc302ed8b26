#include "DesktopSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <QtGlobal>

#include "AppInfo.h"

namespace tessera {

namespace {

// One log line per missing service and process.
void LogUnavailableOnce(bool& Said, const char* What) {
  if (Said) return;
  Said = true;
  qInfo("%s", What);
}

bool HasService(const QDBusConnection& Bus, const char* Service) {
  return Bus.isConnected() && Bus.interface() && Bus.interface()->isServiceRegistered(Service).value();
}

class TLogindSleepInhibitor : public ISleepInhibitor {
 public:
  void Take(const std::string& Why) override {
    if (FHeld.isValid()) return;
    QDBusConnection Bus = QDBusConnection::systemBus();
    if (!HasService(Bus, "org.freedesktop.login1")) {
      static bool Said = false;
      LogUnavailableOnce(Said, "No logind on the system bus: the computer may sleep during conversions.");
      return;
    }
    QDBusMessage Call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    Call << QString("sleep:idle") << QString::fromStdString(TAppInfo::GetProductName())
         << QString::fromStdString(Why) << QString("block");
    QDBusReply<QDBusUnixFileDescriptor> Reply = Bus.call(Call, QDBus::Block, 5000);
    if (Reply.isValid()) {
      FHeld = Reply.value();  // the inhibitor lasts while this descriptor is open
    } else {
      static bool Said = false;
      LogUnavailableOnce(Said, "logind refused the sleep inhibitor: the computer may sleep during conversions.");
    }
  }
  void Release() override { FHeld = QDBusUnixFileDescriptor(); }

 private:
  QDBusUnixFileDescriptor FHeld;
};

class TFreedesktopNotifier : public IDesktopNotifier {
 public:
  void Notify(const std::string& Summary, const std::string& Body) override {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!HasService(Bus, "org.freedesktop.Notifications")) {
      static bool Said = false;
      LogUnavailableOnce(Said, "No notification service on the session bus: run ends are not announced.");
      return;
    }
    QDBusMessage Call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    Call << QString::fromStdString(TAppInfo::GetProductName()) << uint(0) << QString("tessera")
         << QString::fromStdString(Summary) << QString::fromStdString(Body) << QStringList() << QVariantMap()
         << int(-1);
    Bus.call(Call, QDBus::NoBlock);
  }
};

std::shared_ptr<ISleepInhibitor>& InhibitorRef() {
  static std::shared_ptr<ISleepInhibitor> Inhibitor = std::make_shared<TLogindSleepInhibitor>();
  return Inhibitor;
}

std::shared_ptr<IDesktopNotifier>& NotifierRef() {
  static std::shared_ptr<IDesktopNotifier> Notifier = std::make_shared<TFreedesktopNotifier>();
  return Notifier;
}

}  // namespace

ISleepInhibitor& SleepInhibitor() { return *InhibitorRef(); }

std::shared_ptr<ISleepInhibitor> SetSleepInhibitor(std::shared_ptr<ISleepInhibitor> Inhibitor) {
  std::shared_ptr<ISleepInhibitor> Old = InhibitorRef();
  InhibitorRef() = Inhibitor ? std::move(Inhibitor) : std::make_shared<TLogindSleepInhibitor>();
  return Old;
}

IDesktopNotifier& DesktopNotifier() { return *NotifierRef(); }

std::shared_ptr<IDesktopNotifier> SetDesktopNotifier(std::shared_ptr<IDesktopNotifier> Notifier) {
  std::shared_ptr<IDesktopNotifier> Old = NotifierRef();
  NotifierRef() = Notifier ? std::move(Notifier) : std::make_shared<TFreedesktopNotifier>();
  return Old;
}

}  // namespace tessera
