// A flow object bound to the recording export table, with a scripted chip
// behind the SM-bus exports, a recording poster and the device log echoed to
// the captured trace.
#pragma once

#include "report/messages.h"
#include "report/show_info.h"
#include "report/console_writer.h"
#include "flow/memory_and_rom_open.h"
#include "platform/clock.h"
#include "settings/ictypeini.h"
#include "test_support/recorders.h"
#include "unit/hubaccess/fake_exports.h"
#include "hubaccess/ic_status.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvix::test {

// Copies bytes into a pointer argument of a recorded call.
inline void fill(const FakeArg& arg, const uint8_t* bytes, size_t n) {
    if (arg.ptr && n) std::memcpy(arg.ptr, bytes, n);
}

class FlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::set_time_scale(0);
        fake_libs().Reset();
        g_dwErrorCode = 0;
        set_ui_sink(&sink);
        set_console_output(&console);
        ic.fill(0);
        ic[ic_status::kFwMajor] = 0x01; // running flash firmware
    }
    void TearDown() override {
        set_ui_sink(nullptr);
        set_console_output(nullptr);
        fake_libs().Reset();
    }

    // A new flow for the bus class, with the IC settings once a test gave
    // one, bound to the fakes with the host type given.
    void Use(uint32_t host, uint8_t busClass = BUS_CLASS_SM) {
        m_host = host;
        m_busClass = busClass;
        // A device object keeps the settings it was built with: build it again.
        std::destroy_at(&flow);
        std::construct_at(&flow, DeviceSettings{busClass, m_withIni ? &ini : nullptr});
        fields(flow).SmbusHostType = host;
        fake_libs().Bind(flow.Hub());
        fields(flow).m_hHub = 0x1000; // as the fake's open hands out
    }

    // IC settings with the given "Korvix Config" / "Vendor Info M1" entries.
    // The first one builds the flow again with them: set the flow's own
    // fields after it.
    void Setting(const std::string& section, const std::string& name, const std::string& value) {
        ini.WriteString(section, name, value);
        if (m_withIni) return;
        m_withIni = true;
        Use(m_host, m_busClass);
    }

    // The chip answers IC status reads on every path with `ic`.
    void AnswerICStatus() {
        auto status = [this](size_t bufferArg, size_t lengthArg) {
            return [this, bufferArg, lengthArg](const std::vector<FakeArg>& a) -> int64_t {
                ++icReads;
                if (onICRead) onICRead(icReads, ic);
                fill(a[bufferArg], ic.data(), std::min<size_t>(a[lengthArg].value, ic.size()));
                return 0;
            };
        };
        FakeLibs& f = fake_libs();
        f.hooks["MvHub_SmbusGetICStatus2"] = status(1, 2);
        f.hooks["MvHub_GetICStatus"] = status(1, 2);
        f.hooks["MvHub_VDMGetICStatus"] = status(1, 2);
        f.hooks["VoDided_GetICStatus"] = [s = status(0, 1)](const std::vector<FakeArg>& a) {
            s(a);
            return int64_t{1};
        };
        // Legacy hosts: IC status is command 0x3A of a block in.
        auto legacy = [s = status(3, 4)](const std::vector<FakeArg>& a) -> int64_t {
            if (a[1].value == 0x3A) return s(a);
            return 0;
        };
        f.hooks["MvHub_SmbusBlockIn"] = legacy;
        f.hooks["MvHub_ECSmbusBlockIn2"] = legacy;
    }

    // Every hub open reports this speed.
    void HubSpeed(uint8_t speed) {
        fake_libs().hooks["MvHub_Speed"] = [speed](const std::vector<FakeArg>& a) {
            fill(a[1], &speed, 1);
            return int64_t{0};
        };
    }

    // A debug trace line, or a device log line (echoed with its scope prefix) with this message.
    bool Traced(const std::string& text) const {
        const std::string logged = ":> " + text;
        for (const std::string& line : trace.lines)
            if (line == text || (line.size() >= logged.size() &&
                                 line.compare(line.size() - logged.size(), logged.size(), logged) == 0))
                return true;
        return false;
    }

    size_t Count(const std::string& name) const { return fake_libs().CallsOf(name).size(); }

    CIcTypeIni ini;
    CMpFlow4 flow{DeviceSettings{BUS_CLASS_SM}};
    PostRecorder sink;
    ConsoleRecorder console{true};
    TraceCapture trace;
    std::array<uint8_t, 20> ic{};
    int icReads = 0;
    std::function<void(int, std::array<uint8_t, 20>&)> onICRead;

  private:
    uint32_t m_host = 0;
    uint8_t m_busClass = BUS_CLASS_SM;
    bool m_withIni = false;
};

} // namespace korvix::test
