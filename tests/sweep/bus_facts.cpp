// Prints, one line a bus type, what the shell tests know of it
// (tests/bus_types.sh): "type slave|- usb|- status|-", from kBusTypes and the
// host-path rows. The bus_facts test compares it with the shell file.
#include "hubaccess/bus_types.h"
#include "hubaccess/host_paths.h"

#include <cstdio>

int main() {
    using namespace korvix;
    for (uint32_t t = 0; t < kBusTypeCount; ++t) {
        const BusTypeInfo& row = kBusTypes[t];
        const bool usb = row.busClass == 0;
        const bool status =
            row.busClass == 2 && row.smbusHostType && host_path(*row.smbusHostType).statusRead.Reads();
        std::printf("%u %s %s %s\n", t, row.needsSlave ? "slave" : "-", usb ? "usb" : "-",
                    status ? "status" : "-");
    }
    return 0;
}
