#pragma once
// HTTP downloads of small text files (latest-version file, news index and entries) on libcurl.
//
// Only http and https addresses are fetched, also after redirects: the addresses partly come from
// downloaded files. Requests carry the agent name "Application", ask every cache on the way for a
// fresh copy and use the proxy settings of the environment (http_proxy, https_proxy, no_proxy).
// Failures raise EGetURLException with "Cannot open internet", "Cannot open url '<url>'" (no answer,
// a refused address, an HTTP error status) or "Cannot read file" (the transfer broke off, timed out
// after the answer began, or grew beyond MaxTextSize).
//
// A transfer given a cancel flag ends within about 50 ms of the flag being set, from any thread, and
// raises EDownloadCancelled; a worker that downloads never delays the program's shutdown.
//
// Threading: safe on any thread; calls share nothing but the time-out settings.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tessera {

class EGetURLException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised instead of the other failures when the transfer's cancel flag was set.
class EDownloadCancelled : public EGetURLException {
 public:
  EDownloadCancelled() : EGetURLException("Download cancelled") {}
};

struct TInternetTimeouts {
  long ConnectMs = 30000;      // until the connection stands
  long TotalMs = 120000;       // for the whole request
  long StallMs = 30000;        // no byte received for this long ends the transfer (checked about once a second)
};

class TInternetUtils {
 public:
  static constexpr size_t MaxTextSize = 16 * 1024 * 1024;

  // The body as text. It is taken in blocks of 2048 bytes, each block ending at its first zero byte.
  static std::string GetURLText(const std::string& URL);
  static std::string GetURLText(const std::string& URL, const std::atomic<bool>& Cancelled);
  // GetURLText, then the text's bytes into Path through a temporary file that is renamed into place
  // only when everything arrived: a failed download leaves no file (and an existing file as it was).
  // A file that cannot be written raises EFileOpenError (ztUtils.h).
  static void DownloadToFile(const std::string& URL, const std::filesystem::path& Path);
  static void DownloadToFile(const std::string& URL, const std::filesystem::path& Path,
                             const std::atomic<bool>& Cancelled);
  // The address up to and including its last '/'; the whole address if it holds none.
  static std::string URLFolder(const std::string& URL);

  static void SetTimeouts(const TInternetTimeouts& Timeouts);
  static TInternetTimeouts GetTimeouts();
};

}  // namespace tessera
