#pragma once
// Everything that leaves the program for the desktop: opening documents, folders, web and mailto
// addresses, the help topics, and asking the system to end the session. All of it goes through one
// replaceable seam, IztShell: the default runs xdg-open, systemctl and loginctl (arguments handed
// over directly, never through a command interpreter); the windows may install one on
// QDesktopServices; tests install a recording fake, so no test opens a browser or powers off.
//
// Threading: the seam may be replaced and used from any thread; the holder classes are meant for
// the user-interface thread.
#include <filesystem>
#include <memory>
#include <string>

namespace tessera {

class IztShell {
 public:
  virtual ~IztShell() = default;
  // Opens a document, folder or address with the user's preferred application, started in
  // WorkingFolder when that is not empty. True when the request was handed over.
  virtual bool Open(const std::string& Target, const std::filesystem::path& WorkingFolder) = 0;
  // 0 logs the user off, 1 switches the computer off, 2 restarts it. True when the system accepted;
  // a refusal may leave its reason with SetShellError.
  virtual bool ExitSession(int Kind) = 0;
  // Open, but waits (a few seconds at most) for the request to be accepted or refused, so that a
  // refusal is reported, with its reason left by SetShellError. Not for the window's thread.
  virtual bool OpenAndWait(const std::string& Target, const std::filesystem::path& WorkingFolder) {
    return Open(Target, WorkingFolder);
  }
};

// The reason of the calling thread's last refused shell request ("" when none was given).
void SetShellError(const std::string& Reason);
std::string ShellError();

// xdg-open for Open; "systemctl poweroff", "systemctl reboot" and "loginctl terminate-session" for
// ExitSession. Programs are looked up in PATH.
class TDefaultShell : public IztShell {
 public:
  bool Open(const std::string& Target, const std::filesystem::path& WorkingFolder) override;
  bool ExitSession(int Kind) override;
  // Waits up to 3 s for xdg-open: its failure status and error output are the refusal's reason;
  // still running then, the request counts as accepted.
  bool OpenAndWait(const std::string& Target, const std::filesystem::path& WorkingFolder) override;
};

// The shell in use; Set with nullptr goes back to the default. Returns the one replaced.
std::shared_ptr<IztShell> GetShell();
std::shared_ptr<IztShell> SetShell(std::shared_ptr<IztShell> Shell);

class TShellUtils {
 public:
  static bool Open(const std::string& DocOrURL);
  // Opens Path with its parent folder as the working folder (used on folders: the file manager).
  static bool OpenInFolder(const std::string& Path);
  // OpenInFolder that waits for the system's answer: false with the reason in Error when refused.
  // May take seconds: not on the window's thread.
  static bool OpenFolderChecked(const std::string& Path, std::string& Error);
  // "mailto:" + address, then "?subject=..." and/or "body=..." joined by "&" when not empty.
  static bool SendMail(const std::string& Address, const std::string& Subject, const std::string& Body);
  static std::string MailToURL(const std::string& Address, const std::string& Subject, const std::string& Body);
};

class TOSUtils {
 public:
  // Kind 0 logs off, 1 powers off, 2 restarts; any other kind is a programming error.
  static bool ExitWindows(int Kind);
  // The same with the reason of a refusal in Error.
  static bool ExitWindows(int Kind, std::string& Error);
};

class THelpUtils {
 public:
  // HelpFile is a folder of HTML topics (or a single page). Nothing happens when it does not exist.
  // With a Topic, that page of the folder is opened; when there is none, or it is missing or cannot
  // be opened, the default page ("index.htm" or "index.html", else the folder itself).
  static bool ShowHelp(const std::filesystem::path& HelpFile, const std::string& Topic);
};

}  // namespace tessera
