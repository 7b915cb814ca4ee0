// Built with the fast paths' include folders: a fast path sees its own layer and the framework below it, and the
// build refuses it the window unit above.
#include "fast/movepass.h"
#include "vcl/rtl.h"
#ifdef RUZIVEDUZ_PROBE_UNIT
#include "veskSteer.h"
#endif

int ProbeDraw()
{
    return vcl::RandomInt(3);
}
