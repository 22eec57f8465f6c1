#include "model/world.h"

#include "platform/fs.h"
#include "platform/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace korvix::sim {

namespace {
constexpr uint32_t kPadAddresses[] = {0xFDAF0538, 0xFDAE0508};
constexpr uint32_t kIteRequest = 0x640, kIteBlock = 0x641, kIteDone = 0x642, kIteData = 0x647;
constexpr uint8_t kIteStart = 0x10, kIteOk = 0xFA, kIteNak = 0xEE;
constexpr uint32_t kPdfuBlock = 4096;
constexpr uint16_t kCmosIndexPort = 0x72, kCmosDataPort = 0x73;
// Exit code of a process ended by ExitAt.
constexpr int kPowerCutExit = 137;
} // namespace

World::World(Scenario scenario) : m_sc(std::move(scenario)), m_clock(m_sc.rates) {
    m_controller = std::make_unique<Chip>("controller", m_sc.controller, m_sc.stateDir, m_sc.corruptRead,
                                          m_sc.corruptWrite);
    if (m_sc.controller2Present)
        m_controller2 = std::make_unique<Chip>("controller2", m_sc.controller2, m_sc.stateDir,
                                               m_sc.corruptRead, m_sc.corruptWrite);
    m_usbChip = std::make_unique<Chip>("usbdevice", m_sc.usbDevice, m_sc.stateDir, m_sc.corruptRead,
                                       m_sc.corruptWrite);
    for (Chip* c : {m_controller.get(), m_controller2.get(), m_usbChip.get()})
        if (c) c->SetClock(&m_clock, m_sc.timing);
    LoadCmos();
    if (!m_sc.traceFile.empty()) m_trace = platform::open_file(m_sc.traceFile, "ab");
    // A key the simulator does not know is a fault line out of its section, a
    // misspelling: said where the run is looked at, not taken silently.
    for (const std::string& key : m_sc.unknownKeys) {
        const std::string line = "scenario " + m_sc.path + ": unknown key " + key;
        TraceLine("# " + line);
        std::fprintf(stderr, "[KorvixSim] %s\n", line.c_str());
    }
    if (m_trace && m_sc.chipEvents)
        for (Chip* c : {m_controller.get(), m_controller2.get(), m_usbChip.get()})
            if (c) c->SetEventSink([this](const std::string& e) { TraceLine("# chip " + e); });
    for (uint32_t a : kPadAddresses)
        for (int i = 0; i < 4; ++i)
            m_mem[a + i] = static_cast<uint8_t>(m_sc.padValue >> (8 * i));
    m_usbPresent = m_sc.hubPresent;
}

World::~World() {
    const std::string totals = format_totals(m_clock.Totals());
    TraceLine("# clock " + totals);
    if (m_trace) std::fclose(m_trace);
    if (!m_sc.summaryFile.empty()) {
        if (std::FILE* f = platform::open_file(m_sc.summaryFile, "ab")) {
            std::fprintf(f, "%s\n", totals.c_str());
            std::fclose(f);
        }
    }
}

void World::Wait(uint64_t us) {
    m_clock.Wait(us);
    if (m_trace) TraceLine("# wait " + std::to_string(us) + " us");
}

bool World::Settle(const Chip& c, uint64_t pollNs, uint32_t limitMs, bool data, bool ownPollAhead) {
    uint64_t busy = c.BusyNs();
    // The own poll's time passed while the chip already worked.
    if (ownPollAhead && pollNs) busy = busy > pollNs ? busy - pollNs : 0;
    if (!busy) return true;
    const uint64_t limitNs = uint64_t{limitMs ? limitMs : m_sc.pollLimitMs} * 1000000;
    if (pollNs == 0) {
        m_clock.ChipWait(std::min(busy, limitNs));
        return busy <= limitNs;
    }
    // Poll k (after the command's own) ends k * pollNs later and sees the chip done once that passed busy.
    const uint64_t needed = (busy + pollNs - 1) / pollNs;
    const uint64_t allowed = std::max<uint64_t>(1, limitNs / pollNs);
    m_clock.BusyPolls(std::min(needed, allowed), pollNs, data);
    return needed <= allowed;
}

void World::Note(const std::string& why) {
    platform::debug_output("[KorvixSim] refused: " + why);
}

std::string World::StateFile(const char* name) const {
    if (m_sc.stateDir.empty()) return {};
    std::string path = m_sc.stateDir;
    if (!platform::is_separator(path.back())) path += platform::path_separator();
    return path + name;
}

void World::LoadCmos() {
    const std::string path = StateFile("cmos.bin");
    if (path.empty()) return;
    if (std::FILE* f = platform::open_file(path, "rb")) {
        const size_t got = std::fread(m_cmos, 1, sizeof m_cmos, f);
        (void)got; // a short file leaves the rest 0
        std::fclose(f);
    }
}

void World::SaveCmos() {
    const std::string path = StateFile("cmos.bin");
    if (path.empty()) return;
    if (std::FILE* f = platform::open_file(path, "wb")) {
        std::fwrite(m_cmos, 1, sizeof m_cmos, f);
        std::fclose(f);
    }
}

bool World::ShouldFail(const std::string& exportName) {
    const uint32_t total = ++m_totalCalls;
    if (m_sc.exitAt != 0 && total == m_sc.exitAt) {
        // A power cut: nothing more is written, no destructor runs. Every
        // flash byte and area written so far is already in the state folder.
        if (m_trace) {
            const std::string line = "power cut at call " + std::to_string(total) + " (" + exportName + ")\n";
            std::fwrite(line.data(), 1, line.size(), m_trace);
            std::fflush(m_trace);
        }
        std::_Exit(kPowerCutExit);
    }
    const uint32_t n = ++m_calls[exportName];
    if (m_sc.stallMs && n == m_sc.stallAt && exportName == m_sc.stallExport)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_sc.stallMs));
    if (m_sc.failCall != 0 && total >= m_sc.failCall &&
        (m_sc.failCount == 0 || total < m_sc.failCall + m_sc.failCount))
        return true;
    if (m_sc.failExport.empty() || exportName != m_sc.failExport) return false;
    if (n < m_sc.failAt) return false;
    return m_sc.failCount == 0 || n < m_sc.failAt + m_sc.failCount;
}

uint32_t World::Calls(const std::string& exportName) const {
    auto it = m_calls.find(exportName);
    return it == m_calls.end() ? 0 : it->second;
}

void World::TraceLine(const std::string& line) {
    if (!m_trace) return;
    std::fwrite(line.data(), 1, line.size(), m_trace);
    std::fputc('\n', m_trace);
    std::fflush(m_trace);
}

void World::SmOut(size_t n, bool data) {
    size_t done = 0;
    do {
        const size_t part = std::min(n - done, kMaxWriteBlock);
        m_clock.SmBus(wire::block_write_bits(3 + part), data);
        m_clock.SmBus(wire::kReceiveByteBits, data);
        done += part;
    } while (done < n);
}

void World::SmIn(size_t n, bool data) {
    size_t done = 0;
    do {
        const size_t part = std::min(n - done, kMaxReadBlock);
        m_clock.SmBus(wire::block_write_bits(3), data);
        m_clock.SmBus(wire::kReceiveByteBits, data);
        if (part) m_clock.SmBus(wire::block_read_bits(part), data);
        done += part;
    } while (done < n);
}

Chip* World::ControllerAt(uint8_t slave) {
    if (m_controller->Answers(slave)) return m_controller.get();
    if (m_controller2 && m_controller2->Answers(slave)) return m_controller2.get();
    char text[64];
    std::snprintf(text, sizeof text, "no device answers at slave address 0x%02x", slave);
    Note(text);
    return nullptr;
}

bool World::BlockWrite(uint8_t slave, uint8_t command, const uint8_t* bytes, uint32_t length,
                       uint32_t timeoutMs) {
    return BlockWrite(slave, command, bytes, length, timeoutMs, is_write_command(command));
}

bool World::BlockWrite(uint8_t slave, uint8_t command, const uint8_t* bytes, uint32_t length,
                       uint32_t timeoutMs, bool data) {
    // The port control block is the EC's own: it takes it at the port's plain
    // address even where the controller answers at another one.
    Chip* c = command == cmd::PortControl ? m_controller.get() : ControllerAt(slave);
    if (!c) return false;
    m_clock.SmBus(wire::block_write_bits(length), data);
    if (!c->SmBlockWrite(command, bytes, length)) return false;
    m_clock.SmBus(wire::kReceiveByteBits, data);
    if (!Settle(*c, ReceiveByteNs(), timeoutMs, data)) return false;
    if (c->SmReceiveByte() != kStatusDone) return false;
    // The EC switching the port over power-cycles the USB device behind it,
    // which then starts from its flash like after a plug-in.
    if (command == cmd::PortControl && UsbPresent()) UsbChip().Restart();
    return true;
}

bool World::VdBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* data, uint32_t length,
                       uint32_t timeoutMs) {
    if (length + 3 > kSmBusBlock) {
        Note("block out of " + std::to_string(length) + " bytes is longer than an SM-bus block");
        return false;
    }
    if (length && !data) return false;
    uint8_t packet[kSmBusBlock];
    packet[0] = static_cast<uint8_t>(value16);
    packet[1] = static_cast<uint8_t>(value16 >> 8);
    packet[2] = static_cast<uint8_t>(length);
    if (length) std::memcpy(packet + 3, data, length);
    return BlockWrite(slave, command, packet, length + 3, timeoutMs);
}

bool World::VdBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* out, uint32_t length,
                      uint32_t timeoutMs) {
    if (length > kSmBusBlock) {
        Note("block in of " + std::to_string(length) + " bytes is longer than an SM-bus block");
        return false;
    }
    if (length && !out) return false;
    const uint8_t packet[3] = {static_cast<uint8_t>(value16), static_cast<uint8_t>(value16 >> 8),
                               static_cast<uint8_t>(length)};
    // The request of a flash read is part of moving the data.
    if (!BlockWrite(slave, command, packet, 3, timeoutMs, is_read_command(command))) return false;
    if (length == 0) return true;
    Chip* c = ControllerAt(slave);
    if (!c) return false;
    m_clock.SmBus(wire::block_read_bits(length), is_read_command(command));
    return c->SmBlockRead(cmd::BlockRead, out, length);
}

uintptr_t World::OpenHub(uint32_t index) {
    if (!m_sc.hubPresent) return 0;
    if (index < m_sc.hubIndex) {
        const uintptr_t h = m_nextHandle++;
        m_hubs[h] = index;
        return h;
    }
    if (index != m_sc.hubIndex) return 0;
    if (!Attempt()) return 0;
    const uintptr_t h = m_nextHandle++;
    m_hubs[h] = index;
    return h;
}

// True when the device is on the bus for this open. After a drop the first
// ReconnectOpens attempts fail; the one after finds the device again.
bool World::Attempt() {
    if (!m_usbPresent && !m_sc.noReconnect && m_opensUntilBack == 0 && m_clock.Totals().NowNs() >= m_backAtNs)
        m_usbPresent = true;
    if (m_usbPresent) return true;
    if (m_opensUntilBack > 0) --m_opensUntilBack;
    return false;
}

bool World::CloseHub(uintptr_t handle) {
    m_hubs.erase(handle);
    return true;
}

World::HubKind World::Kind(uintptr_t handle) const {
    auto it = m_hubs.find(handle);
    if (it == m_hubs.end()) return HubKind::Invalid;
    return it->second == m_sc.hubIndex ? HubKind::Target : HubKind::Other;
}

uint32_t World::IndexOf(uintptr_t handle) const {
    auto it = m_hubs.find(handle);
    return it == m_hubs.end() ? 0xFFFFFFFF : it->second;
}

bool World::OpenDummy(uint32_t index) {
    if (!m_sc.hubPresent || !m_sc.billboard || index != 0) return false;
    if (!Attempt()) return false;
    m_dummyOpen = true;
    return true;
}

bool World::CloseDummy() {
    m_dummyOpen = false;
    return true;
}

void World::DropUsb() {
    // Handles to the device die with it; the other hubs stay.
    for (auto it = m_hubs.begin(); it != m_hubs.end();) {
        if (it->second == m_sc.hubIndex)
            it = m_hubs.erase(it);
        else
            ++it;
    }
    m_dummyOpen = false;
    m_usbPresent = false;
    m_opensUntilBack = m_sc.reconnectOpens;
    m_backAtNs = m_clock.Totals().NowNs() + uint64_t{m_sc.reconnectMs} * 1000000;
    if (m_opensUntilBack == 0 && m_sc.reconnectMs == 0) m_usbPresent = !m_sc.noReconnect;
    m_dlSlaveMode = 0;
    m_dlSlaveAddr = 0;
    m_pdfu = 0;
    m_usbChip->DropVendorMode();
}

Chip* World::UsbTarget() {
    if (m_dlSlaveMode == 0) return m_usbChip.get();
    return ControllerAt(m_dlSlaveAddr);
}

bool World::SetDlSlave(uint8_t mode, uint8_t address) {
    if (mode > 1) {
        Note("download slave address mode " + std::to_string(mode));
        return false;
    }
    m_dlSlaveMode = mode;
    m_dlSlaveAddr = mode ? address : 0;
    return true;
}

void World::HubStatus(uint8_t* out, size_t n, bool other) const {
    uint8_t s[32] = {};
    s[0] = static_cast<uint8_t>(m_sc.hubVendorId >> 8);
    s[1] = static_cast<uint8_t>(m_sc.hubVendorId);
    if (!other) {
        s[2] = static_cast<uint8_t>(m_sc.hubProductId >> 8);
        s[3] = static_cast<uint8_t>(m_sc.hubProductId);
        s[10] = static_cast<uint8_t>(m_sc.hubFwVersion >> 8);
        s[11] = static_cast<uint8_t>(m_sc.hubFwVersion);
        s[14] = m_sc.pdMode;
    } else {
        s[2] = 0x07;
        s[3] = 0x00;
        s[10] = 0x01;
    }
    std::memcpy(out, s, std::min<size_t>(n, sizeof s));
}

uintptr_t World::OpenHid(uint32_t index, uint16_t vendorId, uint16_t productId) {
    if (index != 0 || vendorId != m_sc.hidVendorId || productId != m_sc.hidProductId) return 0;
    m_hid = 0x4000 + (m_hid & 0xFF) + 1;
    return m_hid;
}

bool World::CloseHid(uintptr_t handle) {
    if (handle != m_hid) return false;
    m_hid = 0;
    return true;
}

bool World::OpenSpb() {
    m_spbOpen = true;
    return true;
}

bool World::CloseSpb() {
    m_spbOpen = false;
    return true;
}

World::Ec* World::EcFor(uint16_t port, bool& isCommand) {
    isCommand = port == 0x6E || port == 0x6C;
    if (port == 0x6E || port == 0x6A) return &m_ec6e;
    if (port == 0x6C || port == 0x68) return &m_ec6c;
    return nullptr;
}

void World::WritePort(uint16_t port, uint8_t value) {
    m_clock.Port();
    m_portWrites.emplace_back(port, value);
    m_ports[port] = value;
    const std::string log = StateFile("ports.log");
    if (!log.empty()) {
        if (std::FILE* f = platform::open_file(log, "ab")) {
            std::fprintf(f, "0x%02x 0x%02x\n", port, value);
            std::fclose(f);
        }
    }
    if (port == kCmosIndexPort) {
        m_cmosIndex = value;
        return;
    }
    if (port == kCmosDataPort) {
        m_cmos[m_cmosIndex] = value;
        SaveCmos();
        return;
    }
    bool isCommand = false;
    Ec* ec = EcFor(port, isCommand);
    if (!ec) return;
    if (isCommand) {
        ec->phase = value == 0x80 ? 1 : value == 0x81 ? 2 : 0;
        return;
    }
    switch (ec->phase) {
    case 1:
        ec->output = ec->regs[value];
        ec->outputFull = true;
        ec->phase = 0;
        break;
    case 2:
        ec->reg = value;
        ec->phase = 3;
        break;
    case 3:
        ec->regs[ec->reg] = value;
        ec->phase = 0;
        break;
    default:
        break;
    }
}

uint8_t World::ReadPort(uint16_t port) {
    m_clock.Port();
    bool isCommand = false;
    Ec* ec = EcFor(port, isCommand);
    if (ec) {
        if (isCommand) return ec->outputFull ? 0x01 : 0x00; // input buffer always empty
        ec->outputFull = false;
        return ec->output;
    }
    if (port == kCmosIndexPort) return m_cmosIndex;
    if (port == kCmosDataPort) return m_cmos[m_cmosIndex];
    auto it = m_ports.find(port);
    return it == m_ports.end() ? 0 : it->second;
}

uint8_t World::EcRegister(uint16_t commandPort, uint8_t reg) const {
    return commandPort == 0x6C ? m_ec6c.regs[reg] : m_ec6e.regs[reg];
}

void World::WriteMemory(uint32_t address, const uint8_t* data, uint32_t n) {
    m_clock.Port();
    m_memWrites.emplace_back(address, std::vector<uint8_t>(data, data + n));
    for (uint32_t i = 0; i < n; ++i)
        m_mem[address + i] = data[i];
}

void World::ReadMemory(uint32_t address, uint8_t* out, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) {
        auto it = m_mem.find(address + i);
        out[i] = it == m_mem.end() ? 0 : it->second;
    }
}

void World::PhyWrite(uint16_t reg, const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        m_phy[static_cast<uint16_t>(reg * 2 + i)] = data[i];
}

void World::PhyRead(uint16_t reg, uint8_t* out, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) {
        auto it = m_phy.find(static_cast<uint16_t>(reg * 2 + i));
        out[i] = it == m_phy.end() ? 0 : it->second;
    }
}

bool World::IteInit() {
    m_iteInit = true;
    return true;
}

bool World::IteWrite(uint32_t reg, const uint8_t* data, uint32_t n) {
    if (!m_iteInit) {
        Note("ITE mailbox used before ITI2C_WMIInit");
        return false;
    }
    if (!data || n == 0 || n > 256) return false;
    for (uint32_t i = 0; i < n; ++i)
        m_ite[reg + i] = data[i];
    if (reg <= kIteRequest && reg + n > kIteRequest && data[kIteRequest - reg] == kIteStart) IteRun();
    return true;
}

// One mailbox request: the transfer block at 0x641 is protocol, 0, slave,
// command, count, 1, data.
void World::IteRun() {
    auto at = [&](uint32_t r) -> uint8_t {
        auto it = m_ite.find(r);
        return it == m_ite.end() ? 0 : it->second;
    };
    m_ite[kIteRequest] = 0;
    const uint8_t protocol = at(kIteBlock);
    const uint8_t slave = at(kIteBlock + 2);
    const uint8_t command = at(kIteBlock + 3);
    const uint8_t count = at(kIteBlock + 4);
    bool ok = false;
    Chip* c = ControllerAt(slave);
    if (c) {
        switch (protocol) {
        case 0x0A: { // block write
            std::vector<uint8_t> bytes(count);
            for (uint32_t i = 0; i < count; ++i)
                bytes[i] = at(kIteData + i);
            m_lastSmCommand = command;
            m_clock.SmBus(wire::block_write_bits(bytes.size()),
                          is_write_command(command) || is_read_command(command));
            ok = c->SmBlockWrite(command, bytes.data(), bytes.size());
            break;
        }
        case 0x05: // receive byte
            m_clock.SmBus(wire::kReceiveByteBits,
                          is_write_command(m_lastSmCommand) || is_read_command(m_lastSmCommand));
            m_ite[kIteData] = c->SmReceiveByte();
            ok = true;
            break;
        case 0x0B: { // block read
            std::memset(m_iteSlots, 0, sizeof m_iteSlots);
            m_clock.SmBus(wire::block_read_bits(count), is_read_command(m_lastSmCommand));
            ok = count <= 32 && c->SmBlockRead(command, m_iteSlots, count);
            break;
        }
        default:
            Note("unknown ITE mailbox protocol");
            break;
        }
    }
    m_ite[kIteDone] = ok ? kIteOk : kIteNak;
}

uint8_t World::IteRead(uint32_t reg) const {
    auto it = m_ite.find(reg);
    return it == m_ite.end() ? 0 : it->second;
}

bool World::IteRead32(uint32_t* slots, uint32_t reg) const {
    if (!m_iteInit || !slots || reg != kIteData) return false;
    for (int i = 0; i < 32; ++i)
        slots[i] = m_iteSlots[i];
    return true;
}

bool World::PdfuGetFwId() {
    if (m_sc.pdMode != 0x81) {
        Note("PD firmware update without PD 3.0 support in the hub status");
        return false;
    }
    m_pdfu = 1;
    return true;
}

bool World::PdfuInit(const uint8_t* payload, uint32_t n) {
    if (m_pdfu == 0 || !payload || n != 8) {
        Note("PDFU initiate out of order or with a payload other than 8 bytes");
        return false;
    }
    m_pdfu = 2;
    m_pdfuImage.clear();
    return true;
}

bool World::PdfuData(uint32_t offset, const uint8_t* data, uint32_t n) {
    if (m_pdfu != 2 || !data || n == 0 || n > kPdfuBlock) {
        Note("PDFU data out of order or of a bad length");
        return false;
    }
    if (offset != m_pdfuImage.size() || offset + n > m_controller->Flash().size()) {
        Note("PDFU data at an offset that does not follow the previous block");
        return false;
    }
    m_pdfuImage.insert(m_pdfuImage.end(), data, data + n);
    return true;
}

bool World::PdfuValidate() {
    if (m_pdfu != 2) {
        Note("PDFU validate without an update in progress");
        return false;
    }
    m_pdfu = 0;
    return m_controller->Program(m_pdfuImage);
}

bool World::PdfuAbort() {
    m_pdfu = 0;
    m_pdfuImage.clear();
    return true;
}

bool World::PdfuPause() {
    return m_pdfu != 0;
}

} // namespace korvix::sim
