#pragma once
// What a run asks of the desktop session: keep the computer from sleeping while files convert (a
// logind "sleep:idle" inhibitor on the system bus) and tell the user when a run ended while they
// looked elsewhere (one org.freedesktop.Notifications message on the session bus).
//
// Both are seams: the program uses the D-Bus implementations; tests install recorders. Without the
// bus (or the service) they do nothing and log that once per process.
//
// Threading: user-interface thread only.
#include <memory>
#include <string>

namespace tessera {

class ISleepInhibitor {
 public:
  virtual ~ISleepInhibitor() = default;
  // Takes the inhibitor (Why: shown by the desktop); a second Take while held does nothing.
  virtual void Take(const std::string& Why) = 0;
  // Lets go of it; nothing when not held.
  virtual void Release() = 0;
};

class IDesktopNotifier {
 public:
  virtual ~IDesktopNotifier() = default;
  virtual void Notify(const std::string& Summary, const std::string& Body) = 0;
};

// The seams in force (the D-Bus ones until replaced); Set... returns the one replaced, nullptr
// restores the D-Bus one.
ISleepInhibitor& SleepInhibitor();
std::shared_ptr<ISleepInhibitor> SetSleepInhibitor(std::shared_ptr<ISleepInhibitor> Inhibitor);
IDesktopNotifier& DesktopNotifier();
std::shared_ptr<IDesktopNotifier> SetDesktopNotifier(std::shared_ptr<IDesktopNotifier> Notifier);

}  // namespace tessera
