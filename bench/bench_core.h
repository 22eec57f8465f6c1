// Pieces of the update benchmark: the bench image, counting a simulator trace
// and running a child process with its resource usage (Linux only).
#pragma once

#include "report/update_plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvix::bench {

inline constexpr size_t kImageSize = 128 * 1024;
inline constexpr size_t kTagOffset = kImageSize - 256;

// A Type-C controller image of kImageSize bytes: byte i is i mod 251 (so no
// block starts 0x55 0xAA or 0xAA 0x55 by chance), the tag block 0x55 0xAA in
// the last 256-byte block and the version at 0x7F3E (major) and 0x7F3D (minor).
std::vector<uint8_t> make_image(uint8_t major, uint8_t minor, size_t size = kImageSize);
// An image shaped like built firmware: make_image's code up to codeSize, then
// 0xFF up to its tag block (the padding of a firmware to its flash size).
std::vector<uint8_t> make_padded_image(uint8_t major, uint8_t minor, size_t size, size_t codeSize);

// What a simulator trace says about one process.
struct TraceCounts {
    uint64_t calls = 0;        // lines, one per library call
    uint64_t bytesWritten = 0; // data of the flash write calls
    uint64_t bytesRead = 0;    // data of the flash read calls
    std::map<std::string, uint64_t> perExport;
    // Waits the tool told the simulator ("# wait N us" lines).
    uint64_t waitUs = 0;
    uint64_t waits = 0;
};

// Counts one trace line "name(args) = result" into counts. Flash writes are
// the exports whose name holds "WriteFlash" or "PDFUData", flash reads those
// holding "ReadFlash"; their data is the first "[N bytes]" argument. A line
// that is not a call is ignored.
void count_trace_line(std::string_view line, TraceCounts& counts);
TraceCounts count_trace(std::string_view text);

// The simulator's summary file: the sum of its lines. Lines of a simulator
// before the library and chip waits hold the first five fields only.
struct ClockSummary {
    uint64_t wireUs = 0, dataUs = 0, waitUs = 0, transfers = 0, waits = 0;
    uint64_t libraryUs = 0, chipUs = 0, beforeUs = 0, polls = 0;
    int lines = 0;
    uint64_t VirtualUs() const { return wireUs + waitUs + libraryUs + chipUs + beforeUs; }
    // Every wait the tool made, its start-up's included.
    uint64_t ToolWaitUs() const { return waitUs + beforeUs; }
};
ClockSummary parse_summary(std::string_view text);

// The model of an update on a path is the tool's own (report/update_plan.h),
// which its time-left estimate uses too; here by bus type, as the command
// line's " -X " download sets the path.
using korvix::ite_busy_poll_ms;
using korvix::PartWaits;
using korvix::UpdatePlan;
korvix::UpdatePath bus_type_path(int busType);
UpdatePlan plan_update(int busType, const std::vector<uint8_t>& image, bool skipBlank);
PartWaits part_waits(int busType, const std::vector<uint8_t>& image, bool skipBlank, uint32_t eraseMs);

// The physical floor of an update: its data bytes (written and read back) at
// the slowest wire of the path, 9 bits a byte on the SM bus at busKHz, 832
// bytes a full-speed USB frame, 10 bits a byte at 300 kbit/s on CC.
uint64_t floor_us(int busType, const UpdatePlan& plan, uint32_t busKHz);

// The least time any tool could take for the update on the path: the data
// written as the protocol must frame it, overlapped with the programming the
// chip needs (its erase and every half-word written), then read back as the
// protocol frames it.
// - SM bus at busKHz: a write block {value16, length, data} is a block write
//   (29 + 9 n bits) and the status poll that tells it done (20); a read block
//   its request (a block write of 3 bytes), the poll and the block read
//   (39 + 9 n).
// - Full-speed USB (the Billboard device): control transfers, 832 bytes a
//   1 ms frame (USB 2.0, 5.5.4, table 5-4).
// - CC at 300 kbit/s: the most a VDM carries, 20 bytes a request and 24 an
//   answer, each message with its GoodCRC (USB PD framing: 149 + 40 n bits
//   for n data objects) and the 25 us inter-frame gaps.
struct ProtocolFloor {
    uint64_t writeWireUs = 0, programUs = 0, readWireUs = 0;
    uint64_t Us() const { return std::max(writeWireUs, programUs) + readWireUs; }
};
ProtocolFloor protocol_floor(int busType, const UpdatePlan& plan, uint32_t busKHz, uint32_t eraseMs,
                             uint32_t halfWordNs);

// One bar of the chart of the bus types: the virtual time's parts and the floor.
struct BarParts {
    int busType = 0;
    double wireS = 0, flowWaitsS = 0, libraryS = 0, chipS = 0, floorS = 0;
};
// A horizontal stacked bar per bus type (wire, the flows' waits, the
// library's, the chip's) with the floor marked, as an SVG document; bars
// longer than maxS are cut and say their length.
std::string bus_type_chart_svg(const std::vector<BarParts>& bars, double maxS);

// One finished child process.
struct ChildRun {
    bool started = false;
    int exitCode = -1; // -1 when the child did not exit normally
    double wallMs = 0; // from fork to reaped
    double userMs = 0;
    double sysMs = 0;
    long peakRssKiB = 0; // ru_maxrss of the child
    std::string error;   // why it did not start
};

// Runs program with args (args[0] included) in dir with exactly env as its
// environment, standard output and error going to the files named. Waits for
// it and takes its usage from wait4. The peak memory is the child's
// ru_maxrss, which also covers its moment as a fork of this process before
// the exec (a little over 1 MiB for /bin/true here).
ChildRun run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env, const std::string& outFile,
                   const std::string& errFile);

// This process's environment without the variables named in drop, plus the
// "NAME=value" entries of add (which replace any of the same name).
std::vector<std::string> child_environment(const std::vector<std::string>& drop,
                                           const std::vector<std::string>& add);

// Median of the values (mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

} // namespace korvix::bench
