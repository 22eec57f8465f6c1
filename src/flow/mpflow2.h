// Memory operations on the hub flash, in chunks, with retries and cancel checks.
#pragma once

#include "flow/mpflow.h"

namespace korvix {

class CMpFlow2 : public CMpFlow {
public:
    virtual int MP_EraseFlash();
    virtual int MP_ReadFlash();
};

// ROM device open for the USB device classes.
class CMpFlow4 : public CMpFlow2 {
public:
    virtual int MP_OpenRomDevice();
};

} // namespace korvix
