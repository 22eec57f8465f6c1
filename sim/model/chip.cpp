#include "model/chip.h"

#include "platform/fs.h"
#include "platform/trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korvix::sim {

std::optional<size_t> find_image_tag(const uint8_t* data, size_t size) {
    if (!data || size < 256) return std::nullopt;
    size_t p = size;
    while (p >= 256) {
        p -= 256;
        if ((data[p] == 0x55 && data[p + 1] == 0xAA) || (data[p] == 0xAA && data[p + 1] == 0x55)) return p;
    }
    return std::nullopt;
}

std::vector<uint8_t> default_image() {
    std::vector<uint8_t> image(0x8000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 7 + (i >> 8)) & 0xFF);
    // Keep the pattern from looking like a tag anywhere but the tag block.
    for (size_t p = 0; p < image.size(); p += 256)
        image[p] = 0x00;
    image[0x7F00] = 0x55;
    image[0x7F01] = 0xAA;
    image[0x7F3E] = 1; // major
    image[0x7F3D] = 0; // minor
    return image;
}

namespace {

// CRC-32 (IEEE 802.3, reflected), as a controller keeps it over a data stream.
uint32_t crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || platform::is_separator(dir.back())) return dir + name;
    return dir + platform::path_separator() + name;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::FILE* f = platform::open_file(path, "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + got);
    std::fclose(f);
    return true;
}

uint32_t bank_base(uint8_t command) {
    switch (command) {
    case cmd::Write1:
    case cmd::Read1:
        return 0x10000;
    case cmd::Write2:
    case cmd::Read2:
        return 0x20000;
    case cmd::Write3:
    case cmd::Read3:
        return 0x30000;
    default:
        return 0;
    }
}

} // namespace

Chip::Chip(std::string name, ChipSettings settings, std::string stateDir, int64_t corruptRead,
           int64_t corruptWrite)
    : m_name(std::move(name)), m_settings(std::move(settings)), m_corruptRead(corruptRead),
      m_corruptWrite(corruptWrite), m_memory(kMemorySize, 0) {
    if (m_settings.flashSize == 0) m_settings.flashSize = 0x40000;
    m_flash.assign(m_settings.flashSize, 0xFF);
    if (!stateDir.empty()) {
        platform::create_missing_directories(stateDir);
        m_flashPath = join(stateDir, m_name + ".bin");
        m_statePath = join(stateDir, m_name + ".state");
    }

    std::vector<uint8_t> stored;
    if (!m_flashPath.empty() && read_file(m_flashPath, stored)) {
        std::copy_n(stored.begin(), std::min(stored.size(), m_flash.size()), m_flash.begin());
        bool haveState = false;
        std::vector<uint8_t> text;
        if (read_file(m_statePath, text)) {
            haveState = true;
            m_stateSize = text.size();
            std::string s(text.begin(), text.end());
            size_t pos = 0;
            while (pos < s.size()) {
                size_t eol = s.find('\n', pos);
                if (eol == std::string::npos) eol = s.size();
                const std::string line = s.substr(pos, eol - pos);
                pos = eol + 1;
                const size_t eq = line.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = line.substr(0, eq);
                const char* v = line.c_str() + eq + 1;
                if (key == "running")
                    m_running = std::strtoul(v, nullptr, 0) != 0;
                else if (key == "base")
                    m_base = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
                else if (key == "version")
                    m_version = static_cast<uint16_t>(std::strtoul(v, nullptr, 0));
                else if (key == "erased")
                    m_erased = std::strtoul(v, nullptr, 0) != 0;
                else if (key == "segment") {
                    char* end = nullptr;
                    Segment seg;
                    seg.begin = static_cast<uint32_t>(std::strtoul(v, &end, 0));
                    if (*end == ',') seg.end = static_cast<uint32_t>(std::strtoul(end + 1, &end, 0));
                    if (*end == ',') seg.seq = std::strtoull(end + 1, &end, 0);
                    seg.end = std::min(seg.end, m_settings.flashSize);
                    if (seg.begin < seg.end) m_segments.push_back(seg);
                    m_seq = std::max(m_seq, seg.seq);
                }
            }
        }
        if (!haveState) {
            // A flash file without its state: the programmed area ends at the last byte in use.
            size_t end = m_flash.size();
            while (end > 0 && m_flash[end - 1] == 0xFF)
                --end;
            if (end > 0) m_segments.push_back({0, static_cast<uint32_t>(end), ++m_seq});
            Boot();
        }
        if (stored.size() != m_flash.size()) WriteWhole();
    } else {
        LoadInitial();
        Boot();
        WriteWhole();
    }
    if (!m_flashPath.empty()) m_file = platform::open_file(m_flashPath, "r+b");
    SaveState();
}

Chip::~Chip() {
    SaveState();
    if (m_stateFile) std::fclose(m_stateFile);
    if (m_file) std::fclose(m_file);
}

void Chip::LoadInitial() {
    std::vector<uint8_t> image;
    if (!m_settings.flashFile.empty()) {
        if (!read_file(m_settings.flashFile, image)) {
            platform::debug_output("[KorvixSim] cannot read flash file " + m_settings.flashFile +
                                   "; flash is blank");
            image.clear();
        }
    } else {
        image = default_image();
    }
    const size_t n = std::min(image.size(), m_flash.size());
    std::copy_n(image.begin(), n, m_flash.begin());
    if (n > 0) m_segments.push_back({0, static_cast<uint32_t>(n), ++m_seq});
}

void Chip::WriteWhole() {
    if (m_flashPath.empty()) return;
    if (m_file) {
        platform::write_at(m_file, 0, m_flash.data(), m_flash.size());
        return;
    }
    std::FILE* f = platform::open_file(m_flashPath, "wb");
    if (!f) return;
    std::fwrite(m_flash.data(), 1, m_flash.size(), f);
    std::fclose(f);
}

void Chip::WriteThrough(uint32_t address, size_t n) {
    if (m_file) platform::write_at(m_file, address, m_flash.data() + address, n);
}

void Chip::SaveState() {
    if (m_statePath.empty()) return;
    std::string text;
    char line[96];
    std::snprintf(line, sizeof line, "running=%d\nbase=0x%x\nversion=0x%04x\nerased=%d\n", m_running ? 1 : 0,
                  m_base, m_version, m_erased ? 1 : 0);
    text += line;
    for (const Segment& s : m_segments) {
        std::snprintf(line, sizeof line, "segment=0x%x,0x%x,%llu\n", s.begin, s.end,
                      static_cast<unsigned long long>(s.seq));
        text += line;
    }
    // Rewritten in place, never truncated: the state goes out with every
    // flash write, and a truncation each time costs the file system a flush.
    // A shorter text is padded with line ends, which the reader skips.
    if (!m_stateFile) m_stateFile = platform::open_file(m_statePath, "r+b");
    if (!m_stateFile) m_stateFile = platform::open_file(m_statePath, "w+b");
    if (!m_stateFile) return;
    if (text.size() < m_stateSize) text.append(m_stateSize - text.size(), '\n');
    platform::write_at(m_stateFile, 0, text.data(), text.size());
    m_stateSize = text.size();
}

// A chip boots its flash firmware only when an area programmed since the last
// erase holds a valid tag block; the most recently written such area wins.
void Chip::Boot() {
    std::vector<Segment> order = m_segments;
    std::sort(order.begin(), order.end(), [](const Segment& a, const Segment& b) { return a.seq > b.seq; });
    m_running = false;
    m_base = 0;
    m_version = 0;
    for (const Segment& s : order) {
        if (find_image_tag(m_flash.data() + s.begin, s.end - s.begin)) {
            m_running = true;
            m_base = s.begin;
            const uint32_t major = m_base + 0x7F3E, minor = m_base + 0x7F3D;
            if (major < m_flash.size())
                m_version = static_cast<uint16_t>((m_flash[major] << 8) | m_flash[minor]);
            break;
        }
    }
    m_enable = 0;
    m_dlMode = 0;
    m_replyReady = false;
}

void Chip::Restart() {
    StartRestart();
    Event("restart");
    Boot();
    SaveState();
}

void Chip::MarkProgrammed(uint32_t begin, uint32_t end, bool clearOnly) {
    // Bytes that only clear bits (a tag cleared with zeros) program no image:
    // the area they land in keeps its age, a new one counts as the oldest.
    const uint64_t seq = clearOnly ? 0 : ++m_seq;
    // A write across a bank boundary programs two areas, one in each bank.
    while (begin < end) {
        const uint32_t bankEnd = (begin / kBankSize + 1) * kBankSize;
        const uint32_t stop = std::min(end, bankEnd);
        const uint32_t bankBegin = begin - begin % kBankSize;
        Segment merged{begin, stop, seq};
        std::vector<Segment> rest;
        for (const Segment& s : m_segments) {
            const bool sameBank = s.begin >= bankBegin && s.begin < bankEnd;
            if (!sameBank || !Joins(s, merged.begin, merged.end)) {
                rest.push_back(s);
            } else {
                merged.begin = std::min(merged.begin, s.begin);
                merged.end = std::max(merged.end, s.end);
                merged.seq = std::max(merged.seq, s.seq);
            }
        }
        rest.push_back(merged);
        std::sort(rest.begin(), rest.end(),
                  [](const Segment& a, const Segment& b) { return a.begin < b.begin; });
        m_segments = std::move(rest);
        begin = stop;
    }
}

bool Chip::Joins(const Segment& s, uint32_t begin, uint32_t end) const {
    if (s.end >= begin && s.begin <= end) return true;
    // Since a full erase the flash between two areas holds 0xFF, as the image
    // does where the tool left its blank units out: they are one image.
    if (!m_erased) return false;
    const uint32_t gapBegin = s.end < begin ? s.end : end;
    const uint32_t gapEnd = s.end < begin ? begin : s.begin;
    return std::all_of(m_flash.begin() + gapBegin, m_flash.begin() + gapEnd,
                       [](uint8_t b) { return b == 0xFF; });
}

void Chip::SetClock(const VirtualClock* clock, const ChipTiming& timing) {
    m_time = clock;
    m_timing = timing;
}

uint64_t Chip::BusyNs() const {
    const uint64_t now = NowNs();
    return m_busyUntilNs > now ? m_busyUntilNs - now : 0;
}

bool Chip::Restarting() const {
    return m_restartUntilNs > NowNs();
}

void Chip::Occupy(uint64_t ns) {
    if (m_time) m_busyUntilNs = std::max(m_busyUntilNs, NowNs()) + ns;
}

void Chip::StartRestart() {
    if (m_time) m_restartUntilNs = NowNs() + uint64_t{m_timing.resetMs} * 1000000;
}

uint64_t Chip::EraseNs() const {
    const FlashTiming& t = Timing();
    const uint64_t steps = t.eraseBlock ? (m_flash.size() + t.eraseBlock - 1) / t.eraseBlock : 1;
    return steps * t.eraseMs * 1000000;
}

uint64_t Chip::ProgramNs(uint32_t address, size_t n) const {
    if (n == 0) return 0;
    const FlashTiming& t = Timing();
    const uint64_t page = t.page ? t.page : 1;
    const uint64_t pages = (address + n - 1) / page - address / page + 1;
    return pages * t.firstNs + (n - pages) * t.byteNs;
}

bool Chip::Ready(const char* what) {
    if (Restarting()) return Refuse(std::string(what) + " while the chip restarts");
    if (BusyNs()) return Refuse(std::string(what) + " while the chip still erases or programs");
    return true;
}

void Chip::Event(const char* what, uint32_t address, size_t n) const {
    if (!m_events) return;
    char text[96];
    if (n)
        std::snprintf(text, sizeof text, "%s %s 0x%x %zu", m_name.c_str(), what, address, n);
    else
        std::snprintf(text, sizeof text, "%s %s", m_name.c_str(), what);
    m_events(text);
}

bool Chip::Refuse(std::string why) {
    m_error = m_name + ": " + why;
    platform::debug_output("[KorvixSim] refused: " + m_error);
    return false;
}

bool Chip::NeedEnabled(const char* what) {
    if (m_enable != 0) return true;
    return Refuse(std::string(what) + " before vendor commands were enabled");
}

bool Chip::InFlash(uint32_t address, size_t n) {
    if (static_cast<uint64_t>(address) + n <= m_flash.size()) return true;
    char text[96];
    std::snprintf(text, sizeof text, "address 0x%x + 0x%zx outside the flash (0x%zx)", address, n,
                  m_flash.size());
    return Refuse(text);
}

bool Chip::Answers(uint8_t slave) const {
    return slave == m_settings.slave || (m_dlMode != 0 && slave == m_dlRomAddr);
}

bool Chip::Enable(uint8_t mode) {
    if (!Ready("vendor command enable")) return false;
    if (mode != 0 && mode != 1 && mode != 3)
        return Refuse("unknown vendor command mode " + std::to_string(mode));
    m_enable = mode;
    return true;
}

bool Chip::SelectFlash(uint8_t type) {
    if (!Ready("select flash") || !NeedEnabled("select flash")) return false;
    if (type > 1) return Refuse("unknown flash type " + std::to_string(type));
    m_selectedFlash = type;
    m_flashKind = type;
    return true;
}

bool Chip::ResetToRom(uint8_t flags) {
    if (!Ready("reset to ROM") || !NeedEnabled("reset to ROM")) return false;
    StartRestart();
    Event("reset to rom");
    m_resetFlags = flags;
    m_running = false;
    m_base = 0;
    m_version = 0;
    m_enable = 0;
    m_replyReady = false;
    SaveState();
    return true;
}

bool Chip::ResetToFlash() {
    if (!Ready("reset to flash") || !NeedEnabled("reset to flash")) return false;
    StartRestart();
    Event("reset to flash");
    Boot();
    SaveState();
    return true;
}

void Chip::Reboot() {
    StartRestart();
    Event("restart");
    Boot();
    SaveState();
}

bool Chip::Erase(uint8_t type) {
    if (!Ready("erase") || !NeedEnabled("erase")) return false;
    if (m_enable != 3) return Refuse("erase outside the flash write mode (vendor command mode 3)");
    if (type > 1) return Refuse("unknown flash type " + std::to_string(type));
    m_flashKind = type;
    Event("erase");
    Occupy(EraseNs());
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    m_segments.clear();
    m_erased = true;
    WriteWhole();
    SaveState();
    return true;
}

bool Chip::Write(uint32_t address, const uint8_t* data, size_t n) {
    if (!Ready("flash write") || !NeedEnabled("flash write")) return false;
    if (m_enable != 3) return Refuse("flash write outside the flash write mode (vendor command mode 3)");
    if (n == 0 || !data) return Refuse("empty flash write");
    if (!InFlash(address, n)) return false;
    Event("write", address, n);
    Store(address, data, n);
    Occupy(ProgramNs(address, n));
    MarkProgrammed(address, static_cast<uint32_t>(address + n),
                   std::all_of(data, data + n, [](uint8_t b) { return b == 0x00; }));
    WriteThrough(address, n);
    // The areas go out with the bytes, so that a process that dies at any
    // call leaves a state folder that matches the flash.
    SaveState();
    return true;
}

void Chip::Store(uint32_t address, const uint8_t* data, size_t n) {
    std::memcpy(m_flash.data() + address, data, n);
    // Writing 0xFF programs nothing (the cell stays erased), so only a
    // programmed byte can come out wrong.
    if (m_corruptWrite >= address && m_corruptWrite < static_cast<int64_t>(address + n) &&
        m_flash[static_cast<size_t>(m_corruptWrite)] != 0xFF)
        m_flash[static_cast<size_t>(m_corruptWrite)] ^= 0x01;
}

bool Chip::Read(uint32_t address, uint8_t* out, size_t n) {
    if (!Ready("flash read") || !NeedEnabled("flash read")) return false;
    if (n == 0 || !out) return Refuse("empty flash read");
    if (!InFlash(address, n)) return false;
    Event("read", address, n);
    std::memcpy(out, m_flash.data() + address, n);
    if (m_corruptRead >= address && m_corruptRead < static_cast<int64_t>(address + n))
        out[m_corruptRead - address] ^= 0x01;
    return true;
}

bool Chip::SetDlMode(uint8_t mode, uint8_t romAddr) {
    if (!Ready("download mode")) return false;
    m_dlMode = mode;
    m_dlRomAddr = mode ? romAddr : 0;
    return true;
}

bool Chip::WriteMemory(uint32_t address, const uint8_t* data, size_t n) {
    if (!Ready("memory write") || !NeedEnabled("memory write")) return false;
    if (n == 0 || n > 4 || !data) return Refuse("memory write of " + std::to_string(n) + " bytes");
    if (address + n > kMemorySize) return Refuse("memory address outside the chip");
    std::memcpy(m_memory.data() + address, data, n);
    return true;
}

bool Chip::ReadMemory(uint32_t address, uint8_t* out, size_t n) {
    if (!Ready("memory read") || !NeedEnabled("memory read")) return false;
    if (n == 0 || n > 4 || !out) return Refuse("memory read of " + std::to_string(n) + " bytes");
    if (address + n > kMemorySize) return Refuse("memory address outside the chip");
    std::memcpy(out, m_memory.data() + address, n);
    return true;
}

bool Chip::CheckCrc(uint32_t address, uint32_t length, uint8_t& reply) {
    if (!Ready("code CRC check") || !NeedEnabled("code CRC check")) return false;
    if ((address != 0 && address != 0x20000) || length != 0x20000)
        return Refuse("code CRC check of an area that is not a 128 KiB bank");
    reply = 1;
    for (const Segment& s : m_segments) {
        if (s.begin < address || s.end > address + length) continue;
        // A byte that CorruptWrite stored wrong breaks the code's CRC.
        const bool corrupt = m_corruptWrite >= s.begin && m_corruptWrite < static_cast<int64_t>(s.end) &&
                             m_flash[static_cast<size_t>(m_corruptWrite)] != 0xFF;
        if (!corrupt && find_image_tag(m_flash.data() + s.begin, s.end - s.begin)) reply = 2;
    }
    return true;
}

bool Chip::IcStatus(uint8_t* out, size_t n) {
    if (!Ready("IC status") || !NeedEnabled("IC status")) return false;
    if (n == 0 || n > kIcStatusSize || !out) return Refuse("IC status of " + std::to_string(n) + " bytes");
    uint8_t s[kIcStatusSize] = {};
    s[0] = m_running ? m_settings.status0 : 0;
    s[2] = m_settings.status2;
    s[3] = static_cast<uint8_t>(m_version >> 8);
    s[4] = static_cast<uint8_t>(m_version);
    s[9] = kVendorValue & 0xFF;
    s[10] = kVendorValue >> 8;
    s[11] = static_cast<uint8_t>(m_settings.productId);
    s[12] = static_cast<uint8_t>(m_settings.productId >> 8);
    s[13] = m_settings.status13;
    s[14] = m_settings.status14;
    std::memcpy(out, s, n);
    return true;
}

bool Chip::ChangeClock(uint8_t value) {
    if (!Ready("MCU clock change") || !NeedEnabled("MCU clock change")) return false;
    m_clock = value;
    return true;
}

bool Chip::Query(uint8_t command, const uint8_t* out, size_t outLength, std::vector<uint8_t>& reply) {
    if (!Ready("status query")) return false;
    static const uint8_t statusReq[] = {0x00, 0x12, 0x00};
    static const uint8_t connectReq[] = {0x03, 0x00, 0x00, 0x0F};
    auto is = [&](const uint8_t* req, size_t n) {
        return out && outLength == n && std::memcmp(out, req, n) == 0;
    };
    if (command == cmd::Status && is(statusReq, sizeof statusReq)) {
        reply = m_settings.status;
        return true;
    }
    if (command == cmd::ConnectStatus && is(connectReq, sizeof connectReq)) {
        reply = m_settings.connect;
        return true;
    }
    return Refuse("unknown status query");
}

bool Chip::Program(const std::vector<uint8_t>& image) {
    if (image.empty() || image.size() > m_flash.size()) return Refuse("image does not fit the flash");
    if (!find_image_tag(image.data(), image.size())) return Refuse("image without a tag block");
    if (!Ready("PD firmware update")) return false;
    Event("erase");
    Event("program", 0, image.size());
    std::fill(m_flash.begin(), m_flash.end(), 0xFF);
    uint64_t ns = EraseNs();
    // Programmed block by block, as the flash writes are.
    constexpr size_t kBlock = 4096;
    for (size_t at = 0; at < image.size(); at += kBlock) {
        const size_t n = std::min(kBlock, image.size() - at);
        Store(static_cast<uint32_t>(at), image.data() + at, n);
        ns += ProgramNs(static_cast<uint32_t>(at), n);
    }
    // It validates and restarts into the image when done.
    Occupy(ns + uint64_t{m_timing.resetMs} * 1000000);
    m_segments.clear();
    m_erased = true;
    MarkProgrammed(0, static_cast<uint32_t>(image.size()));
    // The controller validates what it programmed against the checksum it
    // kept over the data as it arrived: an image stored wrong anywhere is
    // refused, and its tag cleared, so that the chip never starts from it and
    // stays in its ROM loader.
    const bool intact = crc32(m_flash.data(), image.size()) == crc32(image.data(), image.size());
    if (!intact) {
        if (const std::optional<size_t> tag = find_image_tag(m_flash.data(), image.size())) {
            m_flash[*tag] = 0x00;
            m_flash[*tag + 1] = 0x00;
        }
    }
    WriteWhole();
    Boot();
    SaveState();
    if (!intact) return Refuse("programmed image differs from the data received");
    if (!m_running) return Refuse("programmed image holds no valid tag block");
    return true;
}

bool Chip::SmBlockWrite(uint8_t command, const uint8_t* bytes, size_t n) {
    m_replyReady = false;
    m_reply.clear();
    m_smStatus = kStatusError;
    if (!bytes && n) return Refuse("null block");
    if (n > kSmBusBlock)
        return Refuse("block of " + std::to_string(n) + " bytes is longer than an SM-bus block");
    if (command == cmd::PortControl) {
        // The EC's port control block carries the vendor id at bytes 4 and 5.
        if (n < 6 || bytes[4] != (kVendorValue & 0xFF) || bytes[5] != (kVendorValue >> 8))
            return Refuse("port control block without the vendor id");
        m_portControl.assign(bytes, bytes + n);
        m_smStatus = kStatusDone;
        return true;
    }
    if (n < 3) return Refuse("block shorter than value16 and length");
    const uint16_t value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    if (Command(command, value, bytes[2], bytes + 3, n - 3)) m_smStatus = kStatusDone;
    return true; // the block was taken; the status byte tells the outcome
}

bool Chip::Command(uint8_t command, uint16_t value, uint8_t length, const uint8_t* data, size_t n) {
    auto reply = [&](std::vector<uint8_t> r) {
        m_reply = std::move(r);
        m_replyReady = true;
        return true;
    };
    auto noData = [&]() { return n == 0 || Refuse("request carries data"); };
    switch (command) {
    case cmd::Enable:
        if (value == kVendorValue) return Enable(length);
        if ((value & 0xFF) == 0x04) return SelectFlash(static_cast<uint8_t>(value >> 8));
        return Refuse("command 0x01 with an unknown value");
    case cmd::ResetToRom:
        if (value != kVendorValue) return Refuse("reset to ROM without the vendor value");
        return ResetToRom(n ? data[0] : 0);
    case cmd::Erase:
        if (value != kVendorValue) return Refuse("erase without the vendor value");
        return Erase(length);
    case cmd::ResetToFlash:
        if (value != kVendorValue) return Refuse("reset to flash without the vendor value");
        return ResetToFlash();
    case cmd::Write0:
    case cmd::Write1:
    case cmd::Write2:
    case cmd::Write3:
        if (length != n) return Refuse("write length byte does not match the data");
        if (n == 0 || n > kMaxWriteBlock) return Refuse("write of " + std::to_string(n) + " bytes");
        return Write(bank_base(command) + value, data, n);
    case cmd::Read0:
    case cmd::Read1:
    case cmd::Read2:
    case cmd::Read3: {
        if (!noData()) return false;
        if (length == 0 || length > kMaxReadBlock)
            return Refuse("read of " + std::to_string(length) + " bytes");
        std::vector<uint8_t> r(length);
        if (!Read(bank_base(command) + value, r.data(), length)) return false;
        return reply(std::move(r));
    }
    case cmd::DownloadMode:
        if (!noData()) return false;
        SetDlMode(static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8));
        return reply({});
    case cmd::WriteMemory:
        if (length != n || n != 4) return Refuse("memory write needs 4 bytes");
        return WriteMemory(value, data, n);
    case cmd::ReadMemory: {
        if (!noData()) return false;
        if (length != 4) return Refuse("memory read needs 4 bytes");
        std::vector<uint8_t> r(4);
        if (!ReadMemory(value, r.data(), 4)) return false;
        return reply(std::move(r));
    }
    case cmd::CrcCheck: {
        if (!noData()) return false;
        if (length != 1) return Refuse("code CRC check answers 1 byte");
        const uint8_t bank = static_cast<uint8_t>(value >> 8);
        if (bank > 1) return Refuse("code CRC check of an unknown bank");
        uint8_t r = 0;
        if (!CheckCrc(bank ? 0x20000 : 0, 0x20000, r)) return false;
        return reply({r});
    }
    case cmd::IcStatus: {
        if (!noData()) return false;
        if (value != 0) return Refuse("IC status with a nonzero value");
        std::vector<uint8_t> r(length);
        if (!IcStatus(r.data(), length)) return false;
        return reply(std::move(r));
    }
    default: {
        char text[48];
        std::snprintf(text, sizeof text, "unknown command 0x%02x", command);
        return Refuse(text);
    }
    }
}

bool Chip::SmBlockRead(uint8_t command, uint8_t* out, size_t n) {
    if (command != cmd::BlockRead) return Refuse("block read with a command other than 0x80");
    if (!m_replyReady) return Refuse("block read without a prepared answer");
    if (n > m_reply.size() || (n && !out)) return Refuse("block read longer than the answer");
    std::copy_n(m_reply.begin(), n, out);
    m_replyReady = false;
    return true;
}

} // namespace korvix::sim
