#include "ztInternet.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "ztUtils.h"

namespace tessera {

namespace {

std::mutex TimeoutsMutex;
TInternetTimeouts CurrentTimeouts;

struct TTransfer {
  std::string Body;
  bool Answered = false;  // a final answer with a success status began
  bool TooLarge = false;
  std::chrono::steady_clock::duration StallLimit{};
  std::chrono::steady_clock::time_point LastProgress = std::chrono::steady_clock::now();
  curl_off_t LastReceived = 0;
};

// Ends a transfer that received nothing for the stall limit (libcurl's own low-speed check
// averages over several seconds).
int OnProgress(void* User, curl_off_t, curl_off_t Received, curl_off_t, curl_off_t) {
  auto* T = static_cast<TTransfer*>(User);
  auto Now = std::chrono::steady_clock::now();
  if (Received != T->LastReceived) {
    T->LastReceived = Received;
    T->LastProgress = Now;
  }
  return Now - T->LastProgress > T->StallLimit ? 1 : 0;
}

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* T = static_cast<TTransfer*>(User);
  size_t Bytes = Size * Count;
  if (T->Body.size() + Bytes > TInternetUtils::MaxTextSize) {
    T->TooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  T->Body.append(Data, Bytes);
  return Bytes;
}

size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
  auto* T = static_cast<TTransfer*>(User);
  size_t Bytes = Size * Count;
  // A status line "HTTP/x 2xx"; redirects and interim answers do not count as the answer.
  std::string_view Line(Data, Bytes);
  if (Line.substr(0, 5) == "HTTP/") {
    size_t Space = Line.find(' ');
    T->Answered = Space != std::string_view::npos && Space + 1 < Line.size() && Line[Space + 1] == '2';
  }
  return Bytes;
}

bool HasWebScheme(const std::string& URL) {
  auto StartsWith = [&](std::string_view Prefix) {
    return URL.size() >= Prefix.size() && TStrUtils::SameText(std::string_view(URL).substr(0, Prefix.size()), Prefix);
  };
  return StartsWith("http://") || StartsWith("https://");
}

// Each block of 2048 bytes ends at its first zero byte.
std::string TextOfBody(const std::string& Body) {
  constexpr size_t Block = 2048;
  std::string Text;
  Text.reserve(Body.size());
  for (size_t Pos = 0; Pos < Body.size(); Pos += Block) {
    std::string_view Chunk = std::string_view(Body).substr(Pos, Block);
    Text.append(Chunk.substr(0, Chunk.find('\0')));
  }
  return Text;
}

struct TCurlDeleter {
  void operator()(CURL* C) const { curl_easy_cleanup(C); }
};
struct TSlistDeleter {
  void operator()(curl_slist* L) const { curl_slist_free_all(L); }
};
struct TMultiDeleter {
  void operator()(CURLM* M) const { curl_multi_cleanup(M); }
};

// Runs the transfer in steps of at most 50 ms, so that a set cancel flag ends it promptly even while
// the server keeps silent or the name is being resolved.
CURLcode PerformCancellable(CURL* C, const std::atomic<bool>& Cancelled, bool& WasCancelled) {
  std::unique_ptr<CURLM, TMultiDeleter> Multi(curl_multi_init());
  if (!Multi) return CURLE_FAILED_INIT;
  if (curl_multi_add_handle(Multi.get(), C) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode Result = CURLE_RECV_ERROR;
  for (bool Done = false; !Done;) {
    if (Cancelled.load()) {
      WasCancelled = true;
      break;
    }
    int Running = 0;
    if (curl_multi_perform(Multi.get(), &Running) != CURLM_OK) break;
    int Queued = 0;
    while (CURLMsg* Msg = curl_multi_info_read(Multi.get(), &Queued)) {
      if (Msg->msg == CURLMSG_DONE && Msg->easy_handle == C) {
        Result = Msg->data.result;
        Done = true;
      }
    }
    if (Done || Running == 0) break;
    if (curl_multi_poll(Multi.get(), nullptr, 0, 50, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(Multi.get(), C);
  return Result;
}

std::string GetText(const std::string& URL, const std::atomic<bool>* Cancelled) {
  static std::once_flag GlobalInit;
  static CURLcode GlobalResult = CURLE_OK;
  std::call_once(GlobalInit, [] { GlobalResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (GlobalResult != CURLE_OK) throw EGetURLException("Cannot open internet");

  std::unique_ptr<CURL, TCurlDeleter> Curl(curl_easy_init());
  if (!Curl) throw EGetURLException("Cannot open internet");
  // Caches on the way must fetch a fresh copy from the server.
  std::unique_ptr<curl_slist, TSlistDeleter> Headers;
  for (const char* H : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
    curl_slist* L = curl_slist_append(Headers.get(), H);
    if (!L) throw EGetURLException("Cannot open internet");
    (void)Headers.release();  // L is the same list, now one longer
    Headers.reset(L);
  }
  const std::string OpenError = "Cannot open url '" + URL + "'";
  if (!HasWebScheme(URL)) throw EGetURLException(OpenError);

  const TInternetTimeouts Timeouts = TInternetUtils::GetTimeouts();
  TTransfer T;
  T.StallLimit = std::chrono::milliseconds(Timeouts.StallMs);
  CURL* C = Curl.get();
  bool SetUp = curl_easy_setopt(C, CURLOPT_URL, URL.c_str()) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_USERAGENT, "Application") == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_HTTPHEADER, Headers.get()) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT_MS, Timeouts.ConnectMs) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_TIMEOUT_MS, Timeouts.TotalMs) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_XFERINFODATA, &T) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_WRITEDATA, &T) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
               curl_easy_setopt(C, CURLOPT_HEADERDATA, &T) == CURLE_OK;
  if (!SetUp) throw EGetURLException("Cannot open internet");

  bool WasCancelled = false;
  CURLcode Result = Cancelled ? PerformCancellable(C, *Cancelled, WasCancelled) : curl_easy_perform(C);
  if (WasCancelled) throw EDownloadCancelled();
  if (Result != CURLE_OK) {
    if (T.Answered || T.TooLarge) throw EGetURLException("Cannot read file");
    throw EGetURLException(OpenError);
  }
  return TextOfBody(T.Body);
}

void WriteDownloaded(const std::filesystem::path& Path, const std::string& Text) {
  if (!TFileUtils::WriteFileAtomic(Path, Text)) throw EFileOpenError("Cannot create file \"" + Path.string() + "\".");
}

}  // namespace

std::string TInternetUtils::GetURLText(const std::string& URL) { return GetText(URL, nullptr); }

std::string TInternetUtils::GetURLText(const std::string& URL, const std::atomic<bool>& Cancelled) {
  return GetText(URL, &Cancelled);
}

void TInternetUtils::DownloadToFile(const std::string& URL, const std::filesystem::path& Path) {
  WriteDownloaded(Path, GetText(URL, nullptr));
}

void TInternetUtils::DownloadToFile(const std::string& URL, const std::filesystem::path& Path,
                                    const std::atomic<bool>& Cancelled) {
  WriteDownloaded(Path, GetText(URL, &Cancelled));
}

std::string TInternetUtils::URLFolder(const std::string& URL) {
  size_t Slash = URL.rfind('/');
  return Slash == std::string::npos ? URL : URL.substr(0, Slash + 1);
}

void TInternetUtils::SetTimeouts(const TInternetTimeouts& Timeouts) {
  std::lock_guard Lock(TimeoutsMutex);
  CurrentTimeouts = Timeouts;
}

TInternetTimeouts TInternetUtils::GetTimeouts() {
  std::lock_guard Lock(TimeoutsMutex);
  return CurrentTimeouts;
}

}  // namespace tessera
