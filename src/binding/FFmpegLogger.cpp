#include "FFmpegLogger.h"

#include "EntryPoints.h"

namespace tessera {
void InstallLogCallback() {}
}  // namespace tessera
