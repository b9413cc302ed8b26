#include "ztShellUtils.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ztUtils.h"

extern char** environ;

namespace tessera {

namespace fs = std::filesystem;

namespace {

std::mutex ShellMutex;
std::shared_ptr<IztShell> CurrentShell;

thread_local std::string LastShellError;

int WaitExitCode(pid_t Pid) {
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Starts Program with Args (Args[0] is the program name) without a command interpreter. Returns the
// process id, or -1 when it could not be started (errno-like code in *SpawnError). With ErrorPipe
// its standard error goes to that descriptor.
pid_t Spawn(const std::vector<std::string>& Args, const fs::path& WorkingFolder, int ErrorPipe = -1,
            int* SpawnError = nullptr) {
  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attr;
  posix_spawn_file_actions_init(&Actions);
  posix_spawnattr_init(&Attr);
  posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (ErrorPipe >= 0) posix_spawn_file_actions_adddup2(&Actions, ErrorPipe, STDERR_FILENO);
  std::error_code Ec;
  if (!WorkingFolder.empty() && fs::is_directory(WorkingFolder, Ec))
    posix_spawn_file_actions_addchdir_np(&Actions, WorkingFolder.c_str());
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETSID);  // not tied to our terminal or signals
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  int Err = posix_spawnp(&Pid, Argv[0], &Actions, &Attr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attr);
  if (SpawnError) *SpawnError = Err;
  return Err == 0 ? Pid : -1;
}

// Runs Args, waiting up to TimeoutMs for its end. True when it ended well or still runs at the
// time-out (it is reaped later), else false with the reason (its error output, else its status).
bool RunAndJudge(const std::vector<std::string>& Args, const fs::path& WorkingFolder, int TimeoutMs) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    LastShellError = std::strerror(errno);
    return false;
  }
  int SpawnError = 0;
  pid_t Pid = Spawn(Args, WorkingFolder, Pipe[1], &SpawnError);
  close(Pipe[1]);
  if (Pid < 0) {
    close(Pipe[0]);
    LastShellError = Args[0] + ": " + std::strerror(SpawnError);
    return false;
  }
  std::string Output;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  int Status = 0;
  bool Ended = false;
  for (;;) {
    pid_t Done = waitpid(Pid, &Status, WNOHANG);
    if (Done == Pid) {
      Ended = true;
      break;
    }
    if (Done < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= Deadline) break;
    pollfd P{Pipe[0], POLLIN, 0};
    if (poll(&P, 1, 20) > 0) {
      char Buf[512];
      ssize_t N = read(Pipe[0], Buf, sizeof Buf);
      if (N > 0 && Output.size() < 4096) Output.append(Buf, size_t(N));
    }
  }
  if (Ended) {
    // What it wrote just before ending.
    char Buf[512];
    for (ssize_t N; (N = read(Pipe[0], Buf, sizeof Buf)) > 0 && Output.size() < 4096;) Output.append(Buf, size_t(N));
  }
  close(Pipe[0]);
  if (!Ended) {
    std::thread([Pid] { WaitExitCode(Pid); }).detach();
    return true;
  }
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0) return true;
  while (!Output.empty() && std::isspace(static_cast<unsigned char>(Output.back()))) Output.pop_back();
  if (size_t Last = Output.rfind('\n'); Last != std::string::npos) Output = Output.substr(Last + 1);
  LastShellError = !Output.empty() ? Output
                   : WIFEXITED(Status) ? Args[0] + " ended with status " + std::to_string(WEXITSTATUS(Status))
                                       : Args[0] + " was ended by signal " + std::to_string(WTERMSIG(Status));
  return false;
}


// Percent-encoding of the mail fields, in this order.
std::string EncodeMailField(std::string Text) {
  static const std::pair<const char*, const char*> Replacements[] = {
      {"%", "%25"}, {"<", "%3C"}, {">", "%3E"}, {"?", "%3F"}, {"&", "%26"}};
  for (const auto& [From, To] : Replacements) {
    std::string Out;
    for (char C : Text) {
      if (C == From[0]) Out += To;
      else Out += C;
    }
    Text = std::move(Out);
  }
  return Text;
}

std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t Pos = 0; (Pos = Text.find(From, Pos)) != std::string::npos; Pos += To.size()) Text.replace(Pos, From.size(), To);
  return Text;
}

}  // namespace

bool TDefaultShell::Open(const std::string& Target, const fs::path& WorkingFolder) {
  if (Target.empty()) return false;
  // A target starting with '-' would be taken for an option.
  std::string Arg = Target.front() == '-' ? "./" + Target : Target;
  pid_t Pid = Spawn({"xdg-open", Arg}, WorkingFolder);
  if (Pid < 0) return false;
  // xdg-open may run as long as the application it starts; reap it without waiting here.
  std::thread([Pid] { WaitExitCode(Pid); }).detach();
  return true;
}

bool TDefaultShell::ExitSession(int Kind) {
  std::vector<std::string> Args;
  switch (Kind) {
    case 0: {
      const char* Session = std::getenv("XDG_SESSION_ID");
      if (!Session || !*Session) return false;
      Args = {"loginctl", "terminate-session", Session};
      break;
    }
    case 1: Args = {"systemctl", "poweroff"}; break;
    case 2: Args = {"systemctl", "reboot"}; break;
    default: return false;
  }
  return RunAndJudge(Args, {}, 60000);
}

bool TDefaultShell::OpenAndWait(const std::string& Target, const fs::path& WorkingFolder) {
  if (Target.empty()) return false;
  std::string Arg = Target.front() == '-' ? "./" + Target : Target;
  return RunAndJudge({"xdg-open", Arg}, WorkingFolder, 3000);
}

void SetShellError(const std::string& Reason) { LastShellError = Reason; }
std::string ShellError() { return LastShellError; }

std::shared_ptr<IztShell> GetShell() {
  std::lock_guard Lock(ShellMutex);
  if (!CurrentShell) CurrentShell = std::make_shared<TDefaultShell>();
  return CurrentShell;
}

std::shared_ptr<IztShell> SetShell(std::shared_ptr<IztShell> Shell) {
  std::lock_guard Lock(ShellMutex);
  std::shared_ptr<IztShell> Old = std::move(CurrentShell);
  CurrentShell = std::move(Shell);
  return Old;
}

// ---- TShellUtils ----

bool TShellUtils::Open(const std::string& DocOrURL) { return GetShell()->Open(DocOrURL, {}); }

bool TShellUtils::OpenInFolder(const std::string& Path) {
  size_t Slash = Path.rfind('/');
  fs::path Folder = Slash == std::string::npos ? fs::path() : fs::path(Path.substr(0, Slash + 1));
  return GetShell()->Open(Path, Folder);
}

bool TShellUtils::OpenFolderChecked(const std::string& Path, std::string& Error) {
  size_t Slash = Path.rfind('/');
  fs::path Folder = Slash == std::string::npos ? fs::path() : fs::path(Path.substr(0, Slash + 1));
  LastShellError.clear();
  if (GetShell()->OpenAndWait(Path, Folder)) return true;
  Error = LastShellError.empty() ? "the system refused the request" : LastShellError;
  return false;
}

std::string TShellUtils::MailToURL(const std::string& Address, const std::string& Subject, const std::string& Body) {
  std::string URL = "mailto:" + Address;
  if (Subject.empty() && Body.empty()) return URL;
  URL += "?";
  if (!Subject.empty()) URL += "subject=" + EncodeMailField(Subject);
  if (!Subject.empty() && !Body.empty()) URL += "&";
  if (!Body.empty()) URL += "body=" + ReplaceAll(EncodeMailField(Body), "\r\n", "%0A");
  return URL;
}

bool TShellUtils::SendMail(const std::string& Address, const std::string& Subject, const std::string& Body) {
  return GetShell()->Open(MailToURL(Address, Subject, Body), {});
}

// ---- TOSUtils ----

bool TOSUtils::ExitWindows(int Kind) {
  if (Kind < 0 || Kind > 2) ztAssertFailed("ztUtils", "unknown shutdown kind " + std::to_string(Kind));
  return GetShell()->ExitSession(Kind);
}

bool TOSUtils::ExitWindows(int Kind, std::string& Error) {
  LastShellError.clear();
  if (ExitWindows(Kind)) return true;
  Error = LastShellError.empty() ? "the system refused the request" : LastShellError;
  return false;
}

// ---- THelpUtils ----

bool THelpUtils::ShowHelp(const fs::path& HelpFile, const std::string& Topic) {
  std::error_code Ec;
  if (HelpFile.empty() || !fs::exists(HelpFile, Ec)) return false;
  std::shared_ptr<IztShell> Shell = GetShell();
  if (!fs::is_directory(HelpFile, Ec)) return Shell->Open(HelpFile.string(), HelpFile.parent_path());

  // A topic names a page inside the help folder, never one outside it.
  fs::path TopicPath = fs::path(Topic).lexically_normal();
  bool InsideFolder = !Topic.empty() && TopicPath.is_relative() && !TopicPath.empty() && *TopicPath.begin() != "..";
  if (InsideFolder && TFileUtils::FileExists(HelpFile / TopicPath) && Shell->Open((HelpFile / TopicPath).string(), HelpFile))
    return true;
  for (const char* Page : {"index.htm", "index.html"})
    if (TFileUtils::FileExists(HelpFile / Page)) return Shell->Open((HelpFile / Page).string(), HelpFile);
  return Shell->Open(HelpFile.string(), HelpFile);
}

}  // namespace tessera
