// Everything the simulated libraries reach: the PD controller, the USB device
// (hub, CC tool, Billboard) with its own flash, the HID bridge, the SPB
// driver, the EC port registers, physical memory, the ITE mailbox, the PD
// firmware update, the fault plan and the trace file.
#pragma once

#include "model/chip.h"
#include "model/scenario.h"
#include "model/wire.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvix::sim {

class World {
  public:
    explicit World(Scenario scenario);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const Scenario& Sc() const { return m_sc; }
    Chip& Controller() { return *m_controller; }
    // The second controller on the SM bus, null when the scenario has none.
    Chip* Controller2() { return m_controller2.get(); }
    Chip& UsbChip() { return *m_usbChip; }

    // Counts a call of the export and tells whether the fault plan fails it.
    // At the call named by ExitAt the process ends here, as at a power cut.
    bool ShouldFail(const std::string& exportName);
    uint32_t TotalCalls() const { return m_totalCalls; }
    uint32_t Calls(const std::string& exportName) const;
    bool Tracing() const { return m_trace != nullptr; }
    void TraceLine(const std::string& line);

    // The virtual clock of this run: wire time of every transfer and the waits
    // the tool asked for (Wait). Its totals go to the trace and the summary file
    // when the model ends.
    VirtualClock& Clock() { return m_clock; }
    void Wait(uint64_t us);
    // A delay the library waits itself, and waits the tool made before it loaded the library.
    void LibraryWait(uint64_t ms) { m_clock.LibraryWait(ms * 1000); }
    void WaitBefore(uint64_t us) { m_clock.WaitBefore(us); }
    // After a command the host finds out when the chip is done with it: by
    // status polls of pollNs each on the wire (the command's own poll is
    // counted with its transfer: after the chip's start, or with ownPollAhead
    // before it, as a bridge's whole request is), or, with pollNs 0, by an
    // answer the device holds back until then. False when limitMs (0: the
    // library's own limit) passes first; the chip then goes on working.
    bool Settle(const Chip& c, uint64_t pollNs, uint32_t limitMs, bool data, bool ownPollAhead = false);
    // One status poll (receive byte) on the SM bus.
    uint64_t ReceiveByteNs() const { return wire::smbus_ns(wire::kReceiveByteBits, m_clock.Rates()); }
    // Wire time of the vendor commands a bridge sends on an SM bus for one
    // request of n bytes: block writes of at most 29 data bytes, each with its
    // status poll; for a read the request and poll, then block reads of at most 31.
    void SmOut(size_t n, bool data);
    void SmIn(size_t n, bool data);

    // The controller that answers at slave, else null.
    Chip* ControllerAt(uint8_t slave);

    // Legacy vendor commands over a plain SM-bus host: block write, status
    // polls until the chip is done or timeoutMs (0: the library's own limit)
    // passed, and for block in the block read with command 0x80.
    bool VdBlockOut(uint8_t slave, uint8_t command, uint16_t value16, const uint8_t* data, uint32_t length,
                    uint32_t timeoutMs = 0);
    bool VdBlockIn(uint8_t slave, uint8_t command, uint16_t value16, uint8_t* out, uint32_t length,
                   uint32_t timeoutMs = 0);
    // Raw block write followed by the status polls.
    bool BlockWrite(uint8_t slave, uint8_t command, const uint8_t* bytes, uint32_t length,
                    uint32_t timeoutMs);

    // USB device. Open indices below hubIndex are other hubs of the maker.
    enum class HubKind { Invalid, Target, Other };
    uintptr_t OpenHub(uint32_t index);
    bool CloseHub(uintptr_t handle);
    HubKind Kind(uintptr_t handle) const;
    uint32_t IndexOf(uintptr_t handle) const;
    bool OpenDummy(uint32_t index);
    bool CloseDummy();
    bool DummyOpen() const { return m_dummyOpen; }
    // A reset made the USB device drop off the bus; it comes back after
    // ReconnectOpens failed opens once ReconnectMs of virtual time passed
    // (never with NoReconnect).
    void DropUsb();
    bool UsbPresent() const { return m_usbPresent; }
    // Where the USB device's plain vendor commands go: its own flash, or the
    // controller once a download slave address names it.
    Chip* UsbTarget();
    bool SetDlSlave(uint8_t mode, uint8_t address);
    // True while the USB device hands its plain vendor commands on to a
    // controller over its own SM bus.
    bool UsbForwards() const { return m_dlSlaveMode != 0; }
    void HubStatus(uint8_t* out, size_t n, bool other) const;

    // HID bridge and SPB driver.
    uintptr_t OpenHid(uint32_t index, uint16_t vendorId, uint16_t productId);
    bool CloseHid(uintptr_t handle);
    bool HidValid(uintptr_t handle) const { return handle != 0 && handle == m_hid; }
    bool OpenSpb();
    bool CloseSpb();
    bool SpbOpen() const { return m_spbOpen; }

    // I/O ports: every write is recorded (also in ports.log of the state
    // folder); the ACPI-style EC pairs (0x6E, 0x6A) and (0x6C, 0x68) answer
    // register reads and writes (0x80 / 0x81); 0x72 / 0x73 index and hold the
    // extended CMOS bytes, kept in cmos.bin of the state folder.
    void WritePort(uint16_t port, uint8_t value);
    uint8_t ReadPort(uint16_t port);
    const std::vector<std::pair<uint16_t, uint8_t>>& PortWrites() const { return m_portWrites; }
    uint8_t EcRegister(uint16_t commandPort, uint8_t reg) const;
    uint8_t Cmos(uint8_t index) const { return m_cmos[index]; }

    // Physical memory: every write is recorded.
    void WriteMemory(uint32_t address, const uint8_t* data, uint32_t n);
    void ReadMemory(uint32_t address, uint8_t* out, uint32_t n) const;
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& MemoryWrites() const { return m_memWrites; }

    // PHY registers of the hub and of the controller over CC.
    void PhyWrite(uint16_t reg, const uint8_t* data, uint32_t n);
    void PhyRead(uint16_t reg, uint8_t* out, uint32_t n) const;

    // ITE mailbox registers.
    bool IteInit();
    bool IteInitDone() const { return m_iteInit; }
    bool IteWrite(uint32_t reg, const uint8_t* data, uint32_t n);
    uint8_t IteRead(uint32_t reg) const;
    bool IteRead32(uint32_t* slots, uint32_t reg) const;
    void IteFlashMode(bool on) { m_iteFlashMode = on; }
    bool IteFlashMode() const { return m_iteFlashMode; }

    // PD 3.0 firmware update, offered when the hub reports PD mode 0x81.
    bool PdfuGetFwId();
    bool PdfuInit(const uint8_t* payload, uint32_t n);
    bool PdfuData(uint32_t offset, const uint8_t* data, uint32_t n);
    bool PdfuValidate();
    bool PdfuAbort();
    bool PdfuPause();

    uint8_t ReInitBus() const { return m_reinit[0]; }
    void ReInit(uint8_t bus, uint8_t dev, uint8_t func) {
        m_reinit[0] = bus, m_reinit[1] = dev, m_reinit[2] = func;
    }

    void Note(const std::string& why);

  private:
    struct Ec {
        uint8_t regs[256] = {};
        int phase = 0; // 0 idle, 1 read address, 2 write address, 3 write data
        uint8_t reg = 0;
        bool outputFull = false;
        uint8_t output = 0;
    };
    Ec* EcFor(uint16_t port, bool& isCommand);
    // data: the transactions move flash data (the floor of an update).
    bool BlockWrite(uint8_t slave, uint8_t command, const uint8_t* bytes, uint32_t length, uint32_t timeoutMs,
                    bool data);
    bool Attempt();
    void IteRun();
    void LoadCmos();
    void SaveCmos();
    std::string StateFile(const char* name) const;

    Scenario m_sc;
    std::unique_ptr<Chip> m_controller;
    std::unique_ptr<Chip> m_controller2;
    std::unique_ptr<Chip> m_usbChip;
    std::map<std::string, uint32_t> m_calls;
    uint32_t m_totalCalls = 0;
    std::FILE* m_trace = nullptr;
    VirtualClock m_clock;
    uint8_t m_lastSmCommand = 0; // the ITE mailbox's block read answers it

    std::map<uintptr_t, uint32_t> m_hubs; // handle -> open index
    uintptr_t m_nextHandle = 0x1000;
    bool m_usbPresent = true;
    uint32_t m_opensUntilBack = 0;
    uint64_t m_backAtNs = 0; // virtual time from which a dropped device can be found again
    bool m_dummyOpen = false;
    uint8_t m_dlSlaveMode = 0;
    uint8_t m_dlSlaveAddr = 0;

    uintptr_t m_hid = 0;
    bool m_spbOpen = false;

    std::vector<std::pair<uint16_t, uint8_t>> m_portWrites;
    std::map<uint16_t, uint8_t> m_ports;
    Ec m_ec6e, m_ec6c;
    uint8_t m_cmosIndex = 0;
    uint8_t m_cmos[256] = {};
    std::map<uint32_t, uint8_t> m_mem;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> m_memWrites;
    std::map<uint16_t, uint8_t> m_phy;

    bool m_iteInit = false;
    bool m_iteFlashMode = false;
    std::map<uint32_t, uint8_t> m_ite;
    uint8_t m_iteSlots[32] = {};

    int m_pdfu = 0; // 0 idle, 1 firmware id read, 2 initiated
    std::vector<uint8_t> m_pdfuImage;

    uint8_t m_reinit[3] = {0, 31, 3};
};

} // namespace korvix::sim
