// The update benchmark: runs the Linux command line against the simulated hub
// libraries, writing a 128 KiB image over the SM-bus cable (bus type 0), and
// reports wall time, CPU time, peak memory, library calls and bytes written
// with the log file off and with "LogCategory" 3. Every run is checked: exit
// status 0 and the image's version read back from the chip.
#include "bench_core.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace korvix::bench;

namespace {

constexpr uint8_t kMajor = 7;
constexpr uint8_t kMinor = 13;
const char* const kLibraries[] = {"HalHubLib.so", "VoDided.so", "iTECWMIIDll.so"};

struct Options {
    std::string bin;
    std::string work;
    int runs = 5;
    bool keep = false;
    bool calls = false;
};

void usage(std::FILE* to) {
    std::fprintf(to, "usage: korvix_bench --bin DIR [--runs N] [--work DIR] [--keep] [--calls]\n"
                     "  --bin DIR   folder holding korvix and the simulated hub libraries\n"
                     "  --runs N    measured runs per configuration, median reported (default 5)\n"
                     "  --work DIR  folder to run in (default: a new folder in the temp folder)\n"
                     "  --keep      leave the work folder behind\n"
                     "  --calls     also list the library calls of one update by export\n");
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
    Config(std::string l, int category, bool trace)
        : label(std::move(l)), logCategory(category), traced(trace) {}
    std::string label;
    int logCategory;
    bool traced;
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
    fs::path m_work, m_prog, m_out, m_plainScenario, m_tracedScenario, m_trace;
    Options m_opt;

    void setup();
    void prepare(int logCategory);
    ChildRun tool(const std::vector<std::string>& args, const fs::path& scenario, const std::string& tag);
    void update(Config& c, bool measured);
    [[noreturn]] void failed(const std::string& what, const std::string& tag);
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

    // The scenarios live outside the program folder so the tool never takes
    // one for its configuration file.
    m_trace = m_out / "trace.log";
    m_plainScenario = m_work / "plain.ini";
    m_tracedScenario = m_work / "traced.ini";
    write_file(m_plainScenario, "[Simulator]\n");
    write_file(m_tracedScenario, "[Simulator]\nTraceFile=" + m_trace.string() + "\n");
}

// Every run starts from the simulator's built-in firmware 1.0, no log files
// and no trace, with the configuration file naming only the log category.
void Bench::prepare(int logCategory) {
    fs::remove_all(m_prog / "sim-state");
    fs::remove(m_trace);
    for (const auto& e : fs::directory_iterator(m_prog))
        if (e.path().filename().string().starts_with("Korvix") && e.path().extension() == ".log")
            fs::remove(e.path());
    write_file(m_prog / "config.ini", "[Korvix Log]\nLogCategory=" + std::to_string(logCategory) + "\n");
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
    const fs::path& scenario = c.traced ? m_tracedScenario : m_plainScenario;
    ChildRun r = tool({"-x", "-f", "0", "-t", "0", "0xD4", "bench.bin"}, scenario, "update");
    if (r.exitCode != 0)
        failed(c.label + ": the update ended with status " + std::to_string(r.exitCode), "update");
    // Taken before the version read, which logs and traces too.
    uintmax_t logBytes = log_bytes();
    TraceCounts counts;
    if (c.traced) {
        if (!fs::exists(m_trace)) failed(c.label + ": the simulator wrote no trace", "update");
        counts = count_trace(read_file(m_trace));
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
    return 0;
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
        else if (a == "--keep")
            opt.keep = true;
        else if (a == "--calls")
            opt.calls = true;
        else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (opt.bin.empty() || opt.runs < 1) {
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
