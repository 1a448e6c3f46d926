// Places the registration resource's bytes in a section of their own. The
// Linux library carries the section; the Windows build extracts it into the
// "PIPL" resource file. Constant-initialised: nothing runs at load time.
#include "host/PiplResource.h"

namespace tonvane::pipl {
[[gnu::section(TONVANE_PIPL_SECTION), gnu::used]] constinit const Bytes kEmbedded = kBytes;
}
