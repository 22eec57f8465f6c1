#include "flow/mpflow.h"

namespace korvix {

int CMpFlow::MP_CloseDevice() { return 1; }

} // namespace korvix
