// A stand-in library file for the load tests: a few exports of each of the
// three libraries, the others absent.
#include "hubaccess/hub_exports.h"

extern "C" {
HLV_HANDLE HLVAPI MvHub_Open2(uint32_t* index) {
    return index ? 0x77 : 0;
}
int HLVAPI VoDided_Open(uint32_t*) {
    return 1;
}
int HLVAPI ITI2C_WMIInit() {
    return 0;
}
uint8_t HLVAPI ITI2C_ReadB(uint32_t) {
    return 0;
}
}
