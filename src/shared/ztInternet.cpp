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

}  // namespace

std::string TInternetUtils::GetURLText(const std::string& URL) {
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

  const TInternetTimeouts Timeouts = GetTimeouts();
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

  CURLcode Result = curl_easy_perform(C);
  if (Result != CURLE_OK) {
    if (T.Answered || T.TooLarge) throw EGetURLException("Cannot read file");
    throw EGetURLException(OpenError);
  }
  return TextOfBody(T.Body);
}

void TInternetUtils::DownloadToFile(const std::string& URL, const std::filesystem::path& Path) {
  std::string Text = GetURLText(URL);
  if (!TFileUtils::WriteFileAtomic(Path, Text)) throw EFileOpenError("Cannot create file \"" + Path.string() + "\".");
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
