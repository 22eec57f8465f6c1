#include "flow/mpflow2.h"

namespace korvix {

int CMpFlow2::MP_EraseFlash() { return 0; }
int CMpFlow2::MP_ReadFlash() { return 0; }
int CMpFlow4::MP_OpenRomDevice() { return 0; }

} // namespace korvix
