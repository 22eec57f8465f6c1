// The update benchmark: runs the Linux command line against the simulated hub
// libraries, writing a 128 KiB image over the SM-bus cable (bus type 0), and
// reports wall time, CPU time, peak memory, library calls and bytes written
// with the log file off and with "LogCategory" 3, and the log's cost in CPU as
// pairs of rounds. Then the simulator's virtual clock: how long the update
// takes on each bus type (wire, waits of the tool and of the library, a busy
// chip) beside the data floor and the waits the flows must make by the image
// and the path's rules; and a firmware-shaped image with a third of 0xFF, with
// its blank units left out and sent. Every run is checked: exit status 0 and,
// for the updates of the tables, the image's version read back from the chip.
#include "bench_core.h"
#include "hubaccess/bus_types.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace korvix::bench;

namespace {

constexpr uint8_t kMajor = 7;
constexpr uint8_t kMinor = 13;
// The padded image: code over about two thirds of 128 KiB, 0xFF up to its tag block.
constexpr size_t kPaddedCode = 0x15800;
// The erase of the simulated chip's embedded flash (the scenario says it too).
constexpr uint32_t kEraseMs = 20;
constexpr uint32_t kHalfWordNs = 53500; // the embedded flash's programming of a half-word
const char* const kLibraries[] = {"HalHubLib.so", "VoDided.so", "iTECWMIIDll.so"};

struct Options {
    std::string bin;
    std::string work;
    int runs = 5;
    int logRounds = 21;
    bool keep = false;
    bool calls = false;
    bool busTypes = true;
    std::string svg; // the chart of the bus types, when named
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: korvix_bench --bin DIR [--runs N] [--work DIR] [--keep] [--calls]\n"
                     "  --bin DIR   folder holding korvix and the simulated hub libraries\n"
                     "  --runs N    measured runs per configuration, median reported (default 5)\n"
                     "  --log-rounds N  rounds of the log's cost, each the update with the log off and on\n"
                     "              (default 21)\n"
                     "  --work DIR  folder to run in (default: a new folder in the temp folder)\n"
                     "  --keep      leave the work folder behind\n"
                     "  --calls     also list the library calls of one update by export\n"
                     "  --no-bus-types  skip the table of the bus types\n"
                     "  --svg FILE  also draw the bus types' virtual time as a chart into FILE\n");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// One configuration of the tool and the simulator.
struct Config {
    Config(std::string l, int category, bool trace, std::string image = "bench.bin",
           std::string scenario = {})
        : label(std::move(l)), logCategory(category), traced(trace), image(std::move(image)),
          scenario(std::move(scenario)) {}
    std::string label;
    int logCategory;
    bool traced;
    std::string image;    // in the program folder
    std::string scenario; // empty: the plain or the traced one
    bool checkVersion = true;
    ClockSummary clock; // the same in every run
    // Medians come from these, one entry per measured run.
    std::vector<double> wall, user, sys, cpu, rss;
    TraceCounts counts;
    uintmax_t logBytes = 0;

    void add(const ChildRun& r) {
        wall.push_back(r.wallMs);
        user.push_back(r.userMs);
        sys.push_back(r.sysMs);
        cpu.push_back(r.userMs + r.sysMs);
        rss.push_back(static_cast<double>(r.peakRssKiB));
    }
};

class Bench {
  public:
    explicit Bench(const Options& o) : m_opt(o) {}
    ~Bench() {
        std::error_code ec;
        if (!m_opt.keep && !m_work.empty()) fs::remove_all(m_work, ec);
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    int run();
    bool has_work() const { return !m_work.empty(); }

  private:
    fs::path m_work, m_prog, m_out, m_plainScenario, m_tracedScenario, m_fastScenario, m_busScenario, m_trace,
        m_summary;
    Options m_opt;

    void setup();
    // skipBlank: none leaves the IC setting file out, else it says "Skip Blank Units".
    void prepare(int logCategory, std::optional<bool> skipBlank = std::nullopt);
    ChildRun tool(const std::vector<std::string>& args, const fs::path& scenario, const std::string& tag);
    void update(Config& c, bool measured);
    [[noreturn]] void failed(const std::string& what, const std::string& tag);
    // One update on a bus type with the bus scenario, checked: exit 0, the
    // trace's waits those of the summary, the version read back.
    ClockSummary bus_update(int busType, const std::string& image, std::optional<bool> skipBlank);
    void bus_types();
    void padded_image();
    void ratios(const Config& fast, const std::vector<Config*>& sizes);
    void log_cost();
    uintmax_t log_bytes() const;
};

void Bench::setup() {
    fs::path bin = m_opt.bin;
    for (const char* name : {"korvix", "HalHubLib.so", "VoDided.so", "iTECWMIIDll.so"})
        if (!fs::is_regular_file(bin / name)) throw std::runtime_error((bin / name).string() + " is missing");
    if (m_opt.work.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "korvix-bench.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a folder in the temp folder");
        m_work = tmpl;
    } else {
        // Removed afterwards, so never a folder that holds anything already.
        fs::path work = fs::absolute(m_opt.work);
        if (fs::exists(work) && !fs::is_empty(work))
            throw std::runtime_error(work.string() + " is not empty");
        fs::create_directories(work);
        m_work = work;
    }
    m_prog = m_work / "prog";
    m_out = m_work / "out";
    fs::create_directories(m_prog);
    fs::create_directories(m_out);
    fs::copy_file(bin / "korvix", m_prog / "korvix");
    for (const char* lib : kLibraries)
        fs::copy_file(bin / lib, m_prog / lib);

    std::vector<uint8_t> image = make_image(kMajor, kMinor);
    write_file(m_prog / "bench.bin", std::string(image.begin(), image.end()));
    image = make_padded_image(kMajor, kMinor, kImageSize, kPaddedCode);
    write_file(m_prog / "padded.bin", std::string(image.begin(), image.end()));
    for (size_t kib : {32, 64, 256}) {
        image = make_image(kMajor, kMinor, kib * 1024);
        write_file(m_prog / ("bench" + std::to_string(kib) + ".bin"),
                   std::string(image.begin(), image.end()));
    }

    // The scenarios live outside the program folder so the tool never takes
    // one for its configuration file.
    m_trace = m_out / "trace.log";
    m_summary = m_out / "summary.txt";
    m_plainScenario = m_work / "plain.ini";
    m_tracedScenario = m_work / "traced.ini";
    m_fastScenario = m_work / "fast.ini";
    m_busScenario = m_work / "bus.ini";
    const std::string summary = "SummaryFile=" + m_summary.string() + "\n";
    const std::string trace = "TraceFile=" + m_trace.string() + "\n";
    write_file(m_plainScenario, "[Simulator]\n" + summary);
    write_file(m_tracedScenario, "[Simulator]\n" + summary + trace);
    // The tool's cost is set against the wire at 400 kHz, the fast SM bus.
    write_file(m_fastScenario, "[Simulator]\nBusKHz=400\n" + summary);
    // The bus-type table: a device that is back at the first look after a reset,
    // so that every reconnect wait in it is one the flow makes, and the chip's
    // erase time the expected waits count with.
    write_file(m_busScenario, "[Simulator]\n" + summary + trace + "[Hub]\nReconnectOpens=0\n[Timing]\n" +
                                  "EmbeddedEraseMs=" + std::to_string(kEraseMs) + "\n");
}

// Every run starts from the simulator's built-in firmware 1.0, no log files
// and no trace, with the configuration file naming only the log category.
void Bench::prepare(int logCategory, std::optional<bool> skipBlank) {
    fs::remove_all(m_prog / "sim-state");
    fs::remove(m_trace);
    fs::remove(m_summary);
    for (const auto& e : fs::directory_iterator(m_prog))
        if (e.path().filename().string().starts_with("Korvix") && e.path().extension() == ".log")
            fs::remove(e.path());
    write_file(m_prog / "config.ini", "[Korvix Log]\nLogCategory=" + std::to_string(logCategory) + "\n");
    fs::remove(m_prog / "TYPEC.ini");
    if (skipBlank)
        write_file(m_prog / "TYPEC.ini",
                   std::string("[Korvix Config]\r\nProject Type=FLASH\r\n[Vendor Info M1]\r\n") +
                       "Skip Blank Units=" + (*skipBlank ? "1" : "0") + "\r\n");
}

uintmax_t Bench::log_bytes() const {
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(m_prog))
        if (e.path().filename().string().starts_with("Korvix") && e.path().extension() == ".log")
            total += e.file_size();
    return total;
}

ChildRun Bench::tool(const std::vector<std::string>& args, const fs::path& scenario, const std::string& tag) {
    std::vector<std::string> argv{"./korvix"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env =
        child_environment({"KORVIX_TRACE"}, {"KORVIX_TIME_SCALE=0", "KORVIX_SIM=" + scenario.string()});
    ChildRun r = run_child((m_prog / "korvix").string(), argv, m_prog.string(), env,
                           (m_out / (tag + ".out")).string(), (m_out / (tag + ".err")).string());
    if (!r.started) throw std::runtime_error(r.error);
    return r;
}

void Bench::failed(const std::string& what, const std::string& tag) {
    std::string text = what + "\n-- standard output:\n" + read_file(m_out / (tag + ".out")) +
                       "\n-- standard error:\n" + read_file(m_out / (tag + ".err"));
    throw std::runtime_error(text);
}

void Bench::update(Config& c, bool measured) {
    prepare(c.logCategory);
    const fs::path scenario = !c.scenario.empty() ? fs::path(c.scenario)
                              : c.traced          ? m_tracedScenario
                                                  : m_plainScenario;
    ChildRun r = tool({"-x", "-f", "0", "-t", "0", "0xD4", c.image}, scenario, "update");
    if (r.exitCode != 0)
        failed(c.label + ": the update ended with status " + std::to_string(r.exitCode), "update");
    const ClockSummary clock = parse_summary(read_file(m_summary));
    if (clock.lines != 1) failed(c.label + ": the simulator wrote no summary", "update");
    if (c.wall.size() > 0 && clock.VirtualUs() != c.clock.VirtualUs())
        throw std::runtime_error(c.label + ": the virtual time differs between runs");
    c.clock = clock;
    // Taken before the version read, which logs and traces too.
    uintmax_t logBytes = log_bytes();
    TraceCounts counts;
    if (c.traced) {
        if (!fs::exists(m_trace)) failed(c.label + ": the simulator wrote no trace", "update");
        counts = count_trace(read_file(m_trace));
    }

    if (!c.checkVersion) {
        if (measured) c.add(r);
        return;
    }
    ChildRun v = tool({"-v", "-t", "0", "0xD4"}, m_plainScenario, "version");
    std::string expected =
        "Current FwVersion is (" + std::to_string(kMajor) + "." + std::to_string(kMinor) + ")";
    if (v.exitCode != 0 || read_file(m_out / "version.out").find(expected) == std::string::npos)
        failed(c.label + ": the version read back is not " + std::to_string(kMajor) + "." +
                   std::to_string(kMinor) + " (status " + std::to_string(v.exitCode) + ")",
               "version");
    if (!measured) return;

    c.add(r);
    c.logBytes = std::max(c.logBytes, logBytes);
    if (c.traced) {
        // The flow is deterministic: another count means another path was taken.
        if (c.wall.size() > 1 &&
            (counts.calls != c.counts.calls || counts.bytesWritten != c.counts.bytesWritten))
            throw std::runtime_error(c.label + ": the library calls differ between runs");
        c.counts = counts;
    }
}

std::string with_commas(uint64_t n) {
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<size_t>(i), ",");
    return s;
}

int Bench::run() {
    setup();
    std::vector<Config> configs{
        {"LogCategory=0", 0, false},
        {"LogCategory=3", 3, false},
        {"LogCategory=0 + TraceFile", 0, true},
        {"LogCategory=3 + TraceFile", 3, true},
    };
    Config startup("start-up only (-?)", 0, false);
    // The ratios: bus type 0 at 400 kHz, and the image from 32 to 256 KiB.
    std::vector<Config> extra{
        {"400 kHz", 0, false, "bench.bin", m_fastScenario.string()},
        {"32 KiB", 0, false, "bench32.bin"},
        {"64 KiB", 0, false, "bench64.bin"},
        {"256 KiB", 0, false, "bench256.bin"},
    };
    for (Config& c : extra)
        c.checkVersion = false;

    // One untimed update first, so the page cache holds the program and libraries.
    update(configs[0], false);
    for (int i = 0; i < m_opt.runs; ++i) {
        prepare(0);
        ChildRun r = tool({"-?"}, m_plainScenario, "startup");
        if (r.exitCode != 0) failed("-? ended with status " + std::to_string(r.exitCode), "startup");
        startup.add(r);
        // Interleaved, so a slow spell of the machine hits every configuration alike.
        for (Config& c : configs)
            update(c, true);
        for (Config& c : extra)
            update(c, true);
    }
    // Calls do not depend on the trace: the untraced rows show the counts of
    // their traced twins.
    configs[0].counts = configs[2].counts;
    configs[1].counts = configs[3].counts;

    std::printf(
        "Korvix update benchmark: %zu KiB image (firmware %d.%d), bus type 0 (SM-bus cable) at 0xD4,\n"
        "KORVIX_TIME_SCALE=0, median of %d runs; every update exited 0 and read back %d.%d.\n\n",
        kImageSize / 1024, kMajor, kMinor, m_opt.runs, kMajor, kMinor);
    std::printf("%-27s %8s %8s %8s %8s %9s %7s %10s %10s %9s\n", "run", "wall ms", "CPU ms", "user ms",
                "sys ms", "peak KiB", "calls", "written B", "read B", "log B");
    auto row = [](const Config& c, bool counted) {
        std::printf("%-27s %8.1f %8.1f %8.1f %8.1f %9.0f", c.label.c_str(), median(c.wall), median(c.cpu),
                    median(c.user), median(c.sys), median(c.rss));
        if (counted)
            std::printf(" %7s %10s %10s %9s\n", with_commas(c.counts.calls).c_str(),
                        with_commas(c.counts.bytesWritten).c_str(), with_commas(c.counts.bytesRead).c_str(),
                        with_commas(c.logBytes).c_str());
        else
            std::printf(" %7s %10s %10s %9s\n", "-", "-", "-", "-");
    };
    row(startup, false);
    for (const Config& c : configs)
        row(c, true);
    std::printf(
        "\ncalls: library calls of the update (simulator trace lines); written B / read B: data of the\n"
        "flash write / read calls; log B: size of the log file; CPU = user + sys; peak KiB: ru_maxrss.\n");

    if (m_opt.calls) {
        std::printf("\nlibrary calls of one update, by export:\n");
        for (const auto& [name, n] : configs[2].counts.perExport)
            std::printf("  %7s  %s\n", with_commas(n).c_str(), name.c_str());
    }
    ratios(extra[0], {&extra[1], &extra[2], &configs[0], &extra[3]});
    log_cost();
    if (m_opt.busTypes) {
        bus_types();
        padded_image();
    }
    return 0;
}

double seconds(uint64_t us) {
    return static_cast<double>(us) / 1e6;
}

const char* verdict(bool pass) {
    return pass ? "pass" : "falls short";
}

void Bench::ratios(const Config& fast, const std::vector<Config*>& sizes) {
    std::printf(
        "\nThe tool's own cost, measured in this run (CPU and memory medians of the rounds above):\n\n");
    const double cpuShare = median(fast.cpu) / (static_cast<double>(fast.clock.VirtualUs()) / 1000.0) * 100.0;
    std::printf(
        "  CPU / virtual time, bus type 0 at 400 kHz:  %.1f ms / %.2f s = %.3f %%   (at most 1 %%)   %s\n",
        median(fast.cpu), seconds(fast.clock.VirtualUs()), cpuShare, verdict(cpuShare <= 1.0));
    const Config& log0 = *sizes[2];
    const double bound = 3.0 * kImageSize / 1024 + 8192;
    std::printf("  peak memory, 128 KiB image:                %.0f KiB of at most 3 x 128 KiB + 8 MiB = %.0f "
                "KiB   %s\n",
                median(log0.rss), bound, verdict(median(log0.rss) <= bound));
    // Growth: the slope from 128 to 256 KiB over the slope from 32 to 128 KiB;
    // 1 is linear, a quadratic cost gives 2.4.
    const double kib[] = {32, 64, 128, 256};
    std::printf("\n  %-9s %10s %10s %12s\n", "image", "CPU ms", "peak KiB", "virtual s");
    for (size_t i = 0; i < sizes.size(); ++i)
        std::printf("  %-9s %10.1f %10.0f %12.2f\n",
                    (std::to_string(static_cast<int>(kib[i])) + " KiB").c_str(), median(sizes[i]->cpu),
                    median(sizes[i]->rss), seconds(sizes[i]->clock.VirtualUs()));
    auto growth = [&](const std::function<double(const Config&)>& m) {
        const double low = (m(*sizes[2]) - m(*sizes[0])) / (kib[2] - kib[0]);
        const double high = (m(*sizes[3]) - m(*sizes[2])) / (kib[3] - kib[2]);
        return low > 0 ? high / low : 0.0;
    };
    const double cpuGrowth = growth([](const Config& c) { return median(c.cpu); });
    const double memGrowth = growth([](const Config& c) { return median(c.rss); });
    const double timeGrowth =
        growth([](const Config& c) { return static_cast<double>(c.clock.VirtualUs()); });
    const bool linear = cpuGrowth > 0 && cpuGrowth <= 1.5 && memGrowth > 0 && memGrowth <= 1.5 &&
                        timeGrowth > 0 && timeGrowth <= 1.5;
    std::printf("  growth, slope 128-256 KiB over slope 32-128 KiB (1 linear, 2.4 quadratic):\n"
                "    CPU %.2f, peak memory %.2f, virtual time %.2f   (each at most 1.5)   %s\n",
                cpuGrowth, memGrowth, timeGrowth, verdict(linear));
}

// The log's cost as pairs: each round runs the update with the log off and
// with "LogCategory" 3 back to back, in turns of order, and takes the ratio of
// the two children's CPU. A slow spell of the machine then hits both halves
// of a pair; the median of the ratios and their spread are reported.
void Bench::log_cost() {
    Config off("log off", 0, false), on("log on", 3, false);
    off.checkVersion = on.checkVersion = false;
    std::vector<double> ratios;
    for (int i = 0; i < m_opt.logRounds; ++i) {
        Config* order[2] = {&off, &on};
        if (i % 2) std::swap(order[0], order[1]);
        for (Config* c : order)
            update(*c, true);
        ratios.push_back((on.cpu.back() / off.cpu.back() - 1.0) * 100.0);
    }
    std::sort(ratios.begin(), ratios.end());
    auto quantile = [&](double q) {
        return ratios[static_cast<size_t>(q * static_cast<double>(ratios.size() - 1))];
    };
    const size_t above =
        static_cast<size_t>(std::count_if(ratios.begin(), ratios.end(), [](double r) { return r > 10.0; }));
    const double cost = median(ratios);
    std::printf("\n  log file, LogCategory 3 over 0, CPU of the child, %d rounds in pairs:\n"
                "    median %+.1f %%, quartiles %+.1f to %+.1f %%, range %+.1f to %+.1f %%, %zu of %d rounds "
                "above 10 %%\n"
                "    (CPU medians %.1f ms / %.1f ms; at most 10 %%)   %s\n",
                m_opt.logRounds, cost, quantile(0.25), quantile(0.75), ratios.front(), ratios.back(), above,
                m_opt.logRounds, median(on.cpu), median(off.cpu), verdict(cost <= 10.0));
}

ClockSummary Bench::bus_update(int busType, const std::string& image, std::optional<bool> skipBlank) {
    prepare(0, skipBlank);
    std::vector<std::string> args{"-x", "-f", "0", "-t", std::to_string(busType)};
    if (korvix::kBusTypes[static_cast<size_t>(busType)].needsSlave) args.push_back("0xD4");
    args.push_back(image);
    const std::string tag = "bus" + std::to_string(busType);
    ChildRun r = tool(args, m_busScenario, tag);
    const std::string what = "bus type " + std::to_string(busType) + ", " + image;
    if (r.exitCode != 0) failed(what + ": the update ended with status " + std::to_string(r.exitCode), tag);
    const ClockSummary clock = parse_summary(read_file(m_summary));
    const TraceCounts counts = count_trace(read_file(m_trace));
    if (clock.lines != 1 || counts.waitUs != clock.waitUs)
        failed(what + ": the trace's waits do not add up to the summary's", tag);
    ChildRun v = tool({"-v", "-t", std::to_string(busType), "0xD4"}, m_plainScenario, tag + "v");
    const std::string expected =
        "Current FwVersion is (" + std::to_string(kMajor) + "." + std::to_string(kMinor) + ")";
    if (v.exitCode != 0 || read_file(m_out / (tag + "v.out")).find(expected) == std::string::npos)
        failed(what + ": the version read back is not the image's", tag + "v");
    return clock;
}

void Bench::bus_types() {
    std::printf(
        "\nVirtual time of one %zu KiB update on each bus type (simulator's virtual clock: SM bus at "
        "100 kHz,\n"
        "USB high speed, CC at 300 kbit/s; the chip's embedded flash erased in %u ms and programmed by\n"
        "half-word in 53.5 us; a device that is back at the first look after a reset):\n\n",
        kImageSize / 1024, kEraseMs);
    std::printf("%4s %9s %8s %8s %7s %8s %7s %8s %8s %8s %8s %8s %8s %7s %8s\n", "type", "virtual", "wire",
                "data fl", "ratio", "floor", "ratio", "waits", "flows'", "beyond", "library", "chip", "data",
                "polls", "transf.");
    const std::vector<uint8_t> image = make_image(kMajor, kMinor);
    std::vector<std::string> notes;
    std::vector<BarParts> bars;
    for (int t = 0; t < static_cast<int>(korvix::kBusTypeCount); ++t) {
        const ClockSummary clock = bus_update(t, "bench.bin", std::nullopt);
        const PartWaits part = part_waits(t, image, true, kEraseMs);
        const UpdatePlan plan = plan_update(t, image, true);
        const uint64_t dataFloor = floor_us(t, plan, 100);
        const uint64_t floor = protocol_floor(t, plan, 100, kEraseMs, kHalfWordNs).Us();
        const double beyond = seconds(clock.ToolWaitUs()) - static_cast<double>(part.ms) / 1000.0;
        const double virtualUs = static_cast<double>(clock.VirtualUs());
        std::printf("%4d %9.2f %8.2f %8.2f %7.1f %8.2f %7.1f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %7s %8s\n",
                    t, seconds(clock.VirtualUs()), seconds(clock.wireUs), seconds(dataFloor),
                    virtualUs / static_cast<double>(dataFloor), seconds(floor),
                    virtualUs / static_cast<double>(floor), seconds(clock.ToolWaitUs()),
                    static_cast<double>(part.ms) / 1000.0, beyond, seconds(clock.libraryUs),
                    seconds(clock.chipUs), seconds(clock.dataUs), with_commas(clock.polls).c_str(),
                    with_commas(clock.transfers).c_str());
        notes.push_back(std::to_string(t) + ": " + part.how);
        bars.push_back({t, seconds(clock.wireUs), seconds(clock.ToolWaitUs()), seconds(clock.libraryUs),
                        seconds(clock.chipUs), seconds(floor)});
    }
    if (!m_opt.svg.empty()) write_file(m_opt.svg, bus_type_chart_svg(bars, 100.0));
    std::printf(
        "\nvirtual = wire + waits + library + chip (seconds); data fl(oor): the data bytes written and read "
        "back\n"
        "at the slowest wire of the path (9 bits a byte on the SM bus, 832 bytes a full-speed USB frame, 10 "
        "bits\n"
        "a byte on CC); floor: the least any tool could take, the data written as the protocol frames it\n"
        "overlapped with the chip's erase and programming, then read back as framed; ratio = virtual / the\n"
        "floor before it; waits: the tool's, its start-up's included; flows': the waits\n"
        "the flows must make, from the image and the path's rules (ms, below); beyond = waits - flows';\n"
        "library: delays the library waits itself; chip: the host waiting on a busy chip beyond its polls;\n"
        "data: the wire time of the flash data transfers; polls: status polls that found the chip busy.\n\n");
    for (const std::string& n : notes)
        std::printf("  %s\n", n.c_str());
}

// The padded image on every bus type, with the blank units left out after the
// erase and with every unit sent ("Skip Blank Units" 1 and 0).
void Bench::padded_image() {
    std::printf(
        "\nThe padded image (%zu KiB: code to 0x%zX, then 0xFF up to the tag block, %.0f %% blank):\n\n",
        kImageSize / 1024, kPaddedCode,
        100.0 * static_cast<double>(kImageSize - 256 - kPaddedCode) / static_cast<double>(kImageSize));
    std::printf("%4s %12s %12s %9s %8s %12s %12s\n", "type", "skipping s", "every unit s", "saved s", "saved",
                "written B", "w/o skip B");
    const std::vector<uint8_t> image = make_padded_image(kMajor, kMinor, kImageSize, kPaddedCode);
    for (int t = 0; t < static_cast<int>(korvix::kBusTypeCount); ++t) {
        const ClockSummary skip = bus_update(t, "padded.bin", true);
        const ClockSummary all = bus_update(t, "padded.bin", false);
        const double saved = seconds(all.VirtualUs()) - seconds(skip.VirtualUs());
        std::printf("%4d %12.2f %12.2f %9.2f %7.1f%% %12s %12s\n", t, seconds(skip.VirtualUs()),
                    seconds(all.VirtualUs()), saved, 100.0 * saved / seconds(all.VirtualUs()),
                    with_commas(plan_update(t, image, true).writtenBytes).c_str(),
                    with_commas(plan_update(t, image, false).writtenBytes).c_str());
    }
    std::printf("\nwritten B: the data the update writes, from the image and the path's units.\n");
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--bin")
            opt.bin = value();
        else if (a == "--work")
            opt.work = value();
        else if (a == "--runs")
            opt.runs = std::atoi(value().c_str());
        else if (a == "--log-rounds")
            opt.logRounds = std::atoi(value().c_str());
        else if (a == "--keep")
            opt.keep = true;
        else if (a == "--calls")
            opt.calls = true;
        else if (a == "--no-bus-types")
            opt.busTypes = false;
        else if (a == "--svg")
            opt.svg = value();
        else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (opt.bin.empty() || opt.runs < 1 || opt.logRounds < 1) {
        usage(stderr);
        return 2;
    }
    Bench bench(opt);
    int status = 1;
    try {
        status = bench.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvix_bench: %s\n", e.what());
        if (bench.has_work() && !opt.keep)
            std::fprintf(stderr, "(--keep leaves the work folder for a look)\n");
    }
    return status;
}
