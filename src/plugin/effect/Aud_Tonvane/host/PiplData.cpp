// The registration resource's bytes in their ELF section; only the Linux
// library is built with this file (PiplResource.h). Constant-initialised:
// nothing runs at load time.
#include "host/PiplResource.h"

namespace tonvane::pipl {
[[gnu::section(TONVANE_PIPL_SECTION), gnu::used]] constinit const Bytes kEmbedded = kBytes;
}
