/*
 * Prints the fixed help text of the command line in green, as two console_print calls that must
 * stay in this order to read as one list. It changes no parser state and sets no error code
 * itself; Excute_Arg falls back on it when make_cli_plan returns no plan.
 */
#include "report/console_writer.h"
#include "cli/parsearg.h"

namespace korvix {

// The list of types is plain text, so it has to be kept in step with the code by hand. The
// "slaveAddr needed" notes matter most: TakeDownload reads the word after the type as an address
// only when bus_type_needs_slave_addr says so, and otherwise takes that word as the file path.
void print_usage() {
    console_print(
        "usage:\n"
        "-v -t type slaveAddr: Read the firmware version.\n"
        "-x -f flashType -t type slaveAddr(if needed) file.bin : Write the data in the binary file to "
        "FLASH\n"
        "-p -t type slaveAddr: Get Connector Status.\n"
        "  flashType can be one of the following values:\n"
        "    0  - Embedded Flash\n"
        "    1  - External SPI Flash\n"
        "  type can be one of the following values:\n"
        "    0  - SM Bus(SM bus cable), and slaveAddr needed\n"
        "    1  - USB BillBoard(C to A cable)\n"
        "    2  - TypeC CC(CC cable)\n"
        "    3  - PCH embedded SM bus(no cable), and slaveAddr needed\n"
        "    4  - SPB SM Bus(no cable), and slaveAddr needed\n"
        "    5  - TARN EC(no cable), and slaveAddr needed\n"
        "    6  - T907 USB BillBoard(C to A cable)\n"
        "    7  - QSK EC(no cable), and slaveAddr needed\n"
        "    8  - T907 EC I2C(no cable), and slaveAddr needed\n"
        "    9  - QSK USB BillBoard(C to A cable)\n"
        "    10 - BRENVIK EC(no cable), and slaveAddr needed\n"
        "    11 - VLD EC(no cable), and slaveAddr needed\n",
        false, ConsoleColor::Green);
    // Continues at type 12 directly after the line feed that ends type 11. In the second example
    // the parser takes flash type 0, bus type 0, address 0xD4 and then the path.
    console_print("    12 - KX220 EC I2C(no cable), and slaveAddr needed\n"
                  "    13 - ITE PCH SM Bus(no cable), and slaveAddr needed\n"
                  "    14 - HID to I2C(no cable), and slaveAddr needed\n"
                  "    15 - Pellam EC(no cable), and slaveAddr needed\n"
                  "    16 - Sarvo EC(no cable), and slaveAddr needed\n"
                  "    17 - Grelo EC(no cable), and slaveAddr needed\n"
                  "    18 - Fenna EC(no cable), and slaveAddr needed\n"
                  "    19 - Doruvan EC(no cable), and slaveAddr needed\n"
                  "    20 - Calvex EC(no cable), and slaveAddr needed\n"
                  "    21 - Ostra PCH SM Bus(no cable), and slaveAddr needed\n"
                  "    22 - Ostra Belvo SPB SM Bus(no cable), and slaveAddr needed\n"
                  "    23 - Ostra QL22M SPB SM Bus(no cable), and slaveAddr needed\n"
                  "for example:\n"
                  "\tKorvix.exe -v -t 0 0xD4\n"
                  "\tKorvix.exe -x -f 0 -t 0 0xD4 file.bin\n",
                  false, ConsoleColor::Green);
}

} // namespace korvix
