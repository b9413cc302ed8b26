#include "UnicodeProtocol.h"

namespace tessera {
void RegisterUnicodeProtocol() {}
}  // namespace tessera
