// Pieces of the update benchmark: the bench image, counting a simulator trace
// and running a child process with its resource usage (Linux only).
#pragma once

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

// What a simulator trace says about one process.
struct TraceCounts {
    uint64_t calls = 0;        // lines, one per library call
    uint64_t bytesWritten = 0; // data of the flash write calls
    uint64_t bytesRead = 0;    // data of the flash read calls
    std::map<std::string, uint64_t> perExport;
    // Waits the tool told the simulator ("# wait N us" lines).
    uint64_t waitUs = 0;
    uint64_t waits = 0;
    // ITE mailbox requests by kind: a request for a block write or read
    // (0x10 at 0x640), a receive byte (4 bytes at 0x640), a read of the result slots.
    uint64_t iteRequests = 0;
    uint64_t iteReceives = 0;
    uint64_t iteReads = 0;
};

// Counts one trace line "name(args) = result" into counts. Flash writes are
// the exports whose name holds "WriteFlash" or "PDFUData", flash reads those
// holding "ReadFlash"; their data is the first "[N bytes]" argument. A line
// that is not a call is ignored.
void count_trace_line(std::string_view line, TraceCounts& counts);
TraceCounts count_trace(std::string_view text);

// The simulator's summary file: the sum of its lines.
struct ClockSummary {
    uint64_t wireUs = 0, dataUs = 0, waitUs = 0, transfers = 0, waits = 0;
    int lines = 0;
    uint64_t VirtualUs() const { return wireUs + waitUs; }
};
ClockSummary parse_summary(std::string_view text);

// The waits an update on a bus type must make, from the flows' own rules, for
// the benchmark's scenario (default settings, a device that is back at the
// first look after a reset). Waits that repeat per library call are counted
// from the trace of the same run. how lists the parts.
struct PartWaits {
    uint64_t ms = 0;
    std::string how;
};
PartWaits part_waits(int busType, const TraceCounts& counts);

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
