#pragma once
// The log bridge between the media libraries' log callback and the program's log event.
namespace tessera {
// Installs the bridge's callback with av_log_set_callback (avutil must be bound).
void InstallLogCallback();
}  // namespace tessera
