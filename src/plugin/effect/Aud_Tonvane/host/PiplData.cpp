// Places the registration resource's bytes in a section of their own, which
// the Linux library carries (the Windows build writes the same bytes into its
// "PIPL" resource with WritePiplResource). Constant-initialised: nothing runs
// at load time.
#include "host/PiplResource.h"

namespace tonvane::pipl {
[[gnu::section(TONVANE_PIPL_SECTION), gnu::used]] constinit const Bytes kEmbedded = kBytes;
}
