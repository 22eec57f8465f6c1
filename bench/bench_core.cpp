#include "bench_core.h"

#include "hubaccess/bus_types.h"
#include "settings/ictypeini.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvix::bench {

std::vector<uint8_t> make_image(uint8_t major, uint8_t minor, size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i % 251);
    image[size - 256] = 0x55;
    image[size - 255] = 0xAA;
    image[0x7F3D] = minor;
    image[0x7F3E] = major;
    return image;
}

std::vector<uint8_t> make_padded_image(uint8_t major, uint8_t minor, size_t size, size_t codeSize) {
    std::vector<uint8_t> image = make_image(major, minor, size);
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(std::min(codeSize, size - 256)), image.end() - 256,
              0xFF);
    return image;
}

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// N of the first "[N bytes]" in args, 0 when there is none.
uint64_t first_buffer_size(std::string_view args) {
    for (size_t open = args.find('['); open != std::string_view::npos; open = args.find('[', open + 1)) {
        size_t pos = open + 1;
        uint64_t n = 0;
        size_t digits = 0;
        while (pos < args.size() && args[pos] >= '0' && args[pos] <= '9') {
            n = n * 10 + static_cast<uint64_t>(args[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits > 0 && args.substr(pos, 7) == " bytes]") return n;
    }
    return 0;
}

} // namespace

void count_trace_line(std::string_view line, TraceCounts& counts) {
    constexpr std::string_view kWait = "# wait ";
    if (line.substr(0, kWait.size()) == kWait) {
        counts.waitUs += std::strtoull(std::string(line.substr(kWait.size())).c_str(), nullptr, 10);
        ++counts.waits;
        return;
    }
    size_t paren = line.find('(');
    size_t result = line.rfind(") = ");
    if (paren == 0 || paren == std::string_view::npos || result == std::string_view::npos || result < paren)
        return;
    std::string_view name = line.substr(0, paren);
    if (std::any_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; })) return;
    ++counts.calls;
    ++counts.perExport[std::string(name)];
    std::string_view args = line.substr(paren + 1, result - paren - 1);
    if (contains(name, "WriteFlash") || contains(name, "PDFUData"))
        counts.bytesWritten += first_buffer_size(args);
    else if (contains(name, "ReadFlash"))
        counts.bytesRead += first_buffer_size(args);
}

ClockSummary parse_summary(std::string_view text) {
    ClockSummary sum;
    std::string copy(text);
    size_t start = 0;
    while (start < copy.size()) {
        size_t end = copy.find('\n', start);
        if (end == std::string::npos) end = copy.size();
        unsigned long long v[9] = {};
        const int got = std::sscanf(copy.c_str() + start,
                                    "wire_us=%llu data_us=%llu wait_us=%llu transfers=%llu waits=%llu "
                                    "library_us=%llu chip_us=%llu before_us=%llu polls=%llu",
                                    &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        if (got == 5 || got == 9) {
            sum.wireUs += v[0];
            sum.dataUs += v[1];
            sum.waitUs += v[2];
            sum.transfers += v[3];
            sum.waits += v[4];
            sum.libraryUs += v[5];
            sum.chipUs += v[6];
            sum.beforeUs += v[7];
            sum.polls += v[8];
            ++sum.lines;
        }
        start = end + 1;
    }
    return sum;
}

namespace {

bool valid_bus_type(int busType) {
    return busType >= 0 && busType < static_cast<int>(korvix::kBusTypeCount);
}

} // namespace

korvix::UpdatePath bus_type_path(int busType) {
    korvix::UpdatePath path;
    if (!valid_bus_type(busType)) return path;
    const korvix::BusTypeInfo& info = korvix::kBusTypes[static_cast<size_t>(busType)];
    path.kind = info.busClass == korvix::BUS_CLASS_USB  ? korvix::PathKind::Usb
                : info.busClass == korvix::BUS_CLASS_CC ? korvix::PathKind::Cc
                                                        : korvix::PathKind::SmBus;
    path.host = info.smbusHostType.value_or(0);
    path.t907Ec = info.download.billboard1.value_or(0) != 0;
    path.secondBb = info.download.billboard2.value_or(0) != 0;
    return path;
}

UpdatePlan plan_update(int busType, const std::vector<uint8_t>& image, bool skipBlank) {
    if (!valid_bus_type(busType)) return {};
    return korvix::plan_update(bus_type_path(busType), image, skipBlank);
}

PartWaits part_waits(int busType, const std::vector<uint8_t>& image, bool skipBlank, uint32_t eraseMs) {
    if (!valid_bus_type(busType)) return {};
    return korvix::part_waits(bus_type_path(busType), image, skipBlank, eraseMs);
}

ProtocolFloor protocol_floor(int busType, const UpdatePlan& plan, uint32_t busKHz, uint32_t eraseMs,
                             uint32_t halfWordNs) {
    ProtocolFloor f;
    if (!valid_bus_type(busType) || busKHz == 0) return f;
    f.programUs = uint64_t{eraseMs} * 1000 + (plan.writtenBytes + 1) / 2 * halfWordNs / 1000;
    switch (bus_type_path(busType).kind) {
    case korvix::PathKind::Usb:
        f.writeWireUs = plan.writtenBytes * 1000 / 832;
        f.readWireUs = plan.readBytes * 1000 / 832;
        break;
    case korvix::PathKind::Cc: {
        // Request and GoodCRC, answer and GoodCRC; four gaps.
        constexpr uint64_t kWriteBits = (149 + 40 * 7) + 149 + (149 + 40 * 1) + 149;
        constexpr uint64_t kReadBits = (149 + 40 * 2) + 149 + (149 + 40 * 7) + 149;
        const uint64_t writes = (plan.writtenBytes + 19) / 20, reads = (plan.readBytes + 23) / 24;
        f.writeWireUs = writes * (kWriteBits * 1000 / 300 + 4 * 25);
        f.readWireUs = reads * (kReadBits * 1000 / 300 + 4 * 25);
        break;
    }
    case korvix::PathKind::SmBus: {
        const uint64_t writeBits = plan.writeBlocks * (29 + 9 * 3 + 20) + 9 * plan.writtenBytes;
        const uint64_t readBits = plan.readBlocks * ((29 + 9 * 3) + 20 + 39) + 9 * plan.readBytes;
        f.writeWireUs = writeBits * 1000 / busKHz;
        f.readWireUs = readBits * 1000 / busKHz;
        break;
    }
    }
    return f;
}

std::string bus_type_chart_svg(const std::vector<BarParts>& bars, double maxS) {
    constexpr int kLeft = 60, kWidth = 640, kRow = 18, kTop = 40;
    const int height = kTop + kRow * static_cast<int>(bars.size()) + 50;
    auto x = [&](double s) { return kLeft + static_cast<int>(std::min(s, maxS) / maxS * kWidth + 0.5); };
    char buf[512];
    std::string svg;
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "font-family=\"sans-serif\" font-size=\"11\">\n"
                  "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
                  "<text x=\"%d\" y=\"16\" font-size=\"13\">Virtual time of a 128 KiB update, "
                  "seconds; | the floor no tool could beat</text>\n",
                  kLeft + kWidth + 120, height, kLeft);
    svg += buf;
    static const char* const kColor[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2"};
    static const char* const kName[] = {"wire", "the flows' waits", "the library's waits", "the chip's time"};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(buf, sizeof buf,
                      "<rect x=\"%d\" y=\"24\" width=\"10\" height=\"10\" fill=\"%s\"/>"
                      "<text x=\"%d\" y=\"33\">%s</text>\n",
                      kLeft + i * 150, kColor[i], kLeft + i * 150 + 14, kName[i]);
        svg += buf;
    }
    for (size_t r = 0; r < bars.size(); ++r) {
        const BarParts& b = bars[r];
        const int y = kTop + kRow * static_cast<int>(r);
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%d</text>\n", kLeft - 6,
                      y + 12, b.busType);
        svg += buf;
        const double parts[] = {b.wireS, b.flowWaitsS, b.libraryS, b.chipS};
        double at = 0;
        for (int i = 0; i < 4; ++i) {
            if (parts[i] <= 0) continue;
            const int from = x(at), to = x(at + parts[i]);
            at += parts[i];
            if (to <= from) continue;
            std::snprintf(buf, sizeof buf,
                          "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", from, y + 2,
                          to - from, kRow - 4, kColor[i]);
            svg += buf;
        }
        const char* cut = at > maxS ? " (cut)" : "";
        std::snprintf(buf, sizeof buf, "<text x=\"%d\" y=\"%d\">%.1f s%s</text>\n", x(at) + 4, y + 12, at,
                      cut);
        svg += buf;
        std::snprintf(buf, sizeof buf,
                      "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"black\" stroke-width=\"2\"/>\n",
                      x(b.floorS), y, x(b.floorS), y + kRow);
        svg += buf;
    }
    const int axis = kTop + kRow * static_cast<int>(bars.size()) + 4;
    for (int s = 0; s <= static_cast<int>(maxS); s += 10) {
        std::snprintf(buf, sizeof buf,
                      "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#999\"/>"
                      "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%d</text>\n",
                      x(s), axis, x(s), axis + 5, x(s), axis + 17, s);
        svg += buf;
    }
    svg += "</svg>\n";
    return svg;
}

uint64_t floor_us(int busType, const UpdatePlan& plan, uint32_t busKHz) {
    if (!valid_bus_type(busType) || busKHz == 0) return 0;
    const uint64_t bytes = plan.writtenBytes + plan.readBytes;
    switch (bus_type_path(busType).kind) {
    case korvix::PathKind::Usb:
        return bytes * 1000 / 832;
    case korvix::PathKind::Cc:
        return bytes * 10 * 1000 / 300;
    default:
        return bytes * 9 * 1000 / busKHz;
    }
}

TraceCounts count_trace(std::string_view text) {
    TraceCounts counts;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        count_trace_line(line, counts);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return counts;
}

ChildRun run_child(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::vector<std::string>& env, const std::string& outFile,
                   const std::string& errFile) {
    ChildRun run;
    // Everything the child needs is prepared before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // The child reports a failed start through this pipe; it closes on exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        run.error = std::string("pipe: ") + std::strerror(errno);
        return run;
    }

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        run.error = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return run;
    }
    if (pid == 0) {
        close(report[0]);
        int err = 0;
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || errFd < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errFd, 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            err = errno;
        } else {
            execve(program.c_str(), argv.data(), envp.data());
            err = errno;
        }
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int childErr = 0;
    ssize_t got;
    do {
        got = read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    auto end = std::chrono::steady_clock::now();
    if (waited != pid) {
        run.error = std::string("wait4: ") + std::strerror(errno);
        return run;
    }
    if (got == static_cast<ssize_t>(sizeof childErr)) {
        run.error = "cannot start " + program + ": " + std::strerror(childErr);
        return run;
    }
    run.started = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    run.userMs = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0;
    run.sysMs = usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    run.peakRssKiB = usage.ru_maxrss;
    return run;
}

std::vector<std::string> child_environment(const std::vector<std::string>& drop,
                                           const std::vector<std::string>& add) {
    auto named = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view name = named(*e);
        bool dropped =
            std::find(drop.begin(), drop.end(), name) != drop.end() ||
            std::any_of(add.begin(), add.end(), [&](const std::string& a) { return named(a) == name; });
        if (!dropped) env.emplace_back(*e);
    }
    env.insert(env.end(), add.begin(), add.end());
    return env;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace korvix::bench
