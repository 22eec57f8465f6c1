// One writer per host path: an operation whose path another program holds
// waits its bound, then ends with 41518 before any step reaches the chip; a
// free path is held for the whole operation, once however the steps nest.
#include "scripted_device.h"

#include "hubaccess/bus_types.h"
#include "platform/host_path_lock.h"
#include "test_support/scoped_env.h"
#include "test_support/field_access.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <unistd.h>

namespace korvix {
namespace {

using platform::HostPathLock;

constexpr const char* kWaiting = "Another Korvix is using this host path; waiting ...\r\n";

// A device whose hub library counts as loaded; its lock is this test's own.
template <class Base> class Lockable : public Base {
  public:
    explicit Lockable(const DeviceSettings& settings) : Base(settings) {
        this->onHubOpen = [this] {
            HostPathLock probe(LockName());
            duringOpen.push_back(probe.try_lock());
            HostPathLock writer(WriterName());
            writerDuringOpen.push_back(writer.try_lock());
        };
    }
    std::optional<std::string> HostPathLockScope() const override {
        return "Test" + std::to_string(::getpid());
    }
    std::string LockName() const {
        return host_path_lock_name(this->BusClass(), this->Host(), *HostPathLockScope());
    }
    std::string WriterName() const { return writer_lock_name(*HostPathLockScope()); }
    // Whether another holder could take the path, and the machine's writer
    // lock, at each open of the chip's hub.
    std::vector<HostPathLock::Result> duringOpen, writerDuringOpen;
};
using SmDevice = Lockable<test::Scripted<CFlashInfo_SM>>;
using UsbDevice = Lockable<test::ScriptedUsb>;

class HostPathHoldTest : public test::FlowTest {
  protected:
    // A runtime folder of its own, for as long as the fixture lives.
    test::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", dir.path()};
    template <class D> std::unique_ptr<D> Make(uint8_t busClass) {
        auto d = std::make_unique<D>(Settings(busClass));
        fields(*d).m_szCompareDir = dir.path() + "/";
        fields(*d).m_Image.data = Image(0x8000, 0x7F00);
        return d;
    }
};

struct HeldCase {
    const char* name;
    uint8_t busClass;
    bool usb;
    std::function<int(CFlashInfo&)> run;
};
void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldPath : public HostPathHoldTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldPath, EndsTheOperationWith41518BeforeTheChip) {
    const HeldCase& c = GetParam();
    std::unique_ptr<CFlashInfo> device;
    std::string name;
    const std::vector<std::string>* calls = nullptr;
    if (c.usb) {
        auto d = Make<UsbDevice>(c.busClass);
        name = d->LockName();
        calls = &d->calls;
        device = std::move(d);
    } else {
        auto d = Make<SmDevice>(c.busClass);
        name = d->LockName();
        calls = &d->calls;
        device = std::move(d);
    }
    HostPathLock other(name);
    ASSERT_EQ(other.try_lock(), HostPathLock::Result::Locked);

    const uint32_t before = platform::tick_count();
    EXPECT_EQ(c.run(*device), 0);
    // It waited the whole bound (skipped at time scale 0, still counted).
    EXPECT_GE(platform::tick_count() - before, kHostPathWaitMs);
    EXPECT_EQ(*calls, std::vector<std::string>{});
    EXPECT_TRUE(console.Has(kWaiting, ConsoleColor::Default));
    ASSERT_FALSE(posts.Of(UM_FAIL).empty());
    EXPECT_EQ(posts.Of(UM_FAIL).back(), msg::HostPathBusy);
    EXPECT_EQ(g_dwErrorCode.load(), msg::HostPathBusy);
}

INSTANTIATE_TEST_SUITE_P(
    HostPathHold, HeldPath,
    ::testing::Values(
        HeldCase{"SmDownload", BUS_CLASS_SM, false, [](CFlashInfo& d) { return d.DEV_Download(); }},
        HeldCase{"SmErase", BUS_CLASS_SM, false, [](CFlashInfo& d) { return d.DEV_Erase(); }},
        HeldCase{"SmRead", BUS_CLASS_SM, false, [](CFlashInfo& d) { return d.DEV_Read(); }},
        HeldCase{"SmVersion", BUS_CLASS_SM, false, [](CFlashInfo& d) { return d.DEV_ReadFWVersion(); }},
        HeldCase{"SmStatus", BUS_CLASS_SM, false, [](CFlashInfo& d) { return d.DEV_ReadStatus(); }},
        HeldCase{"SmArgVersion", BUS_CLASS_SM, false, [](CFlashInfo& d) { return d.Arg_ReadFWVersion(); }},
        HeldCase{"SmArgStatus", BUS_CLASS_SM, false, [](CFlashInfo& d) { return d.Arg_ReadStatus(); }},
        HeldCase{"CcDownload", BUS_CLASS_CC, false, [](CFlashInfo& d) { return d.DEV_Download(); }},
        HeldCase{"UsbDownload", BUS_CLASS_USB, true, [](CFlashInfo& d) { return d.DEV_Download(); }},
        HeldCase{"UsbErase", BUS_CLASS_USB, true, [](CFlashInfo& d) { return d.DEV_Erase(); }},
        HeldCase{"UsbRead", BUS_CLASS_USB, true, [](CFlashInfo& d) { return d.DEV_Read(); }},
        HeldCase{"UsbVersion", BUS_CLASS_USB, true, [](CFlashInfo& d) { return d.DEV_ReadFWVersion(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The download holds the path and the writer lock from before its open to
// after its close, and the nested operations (the leaf's download around the
// family's) take each once.
TEST_F(HostPathHoldTest, AFreePathIsHeldForTheWholeOperationAndReleased) {
    auto usb = Make<UsbDevice>(BUS_CLASS_USB);
    EXPECT_EQ(usb->DEV_Download(), 1);
    // Every open of the hub: the ROM open's walks, the reconnect after the reset to flash.
    auto busy = [](const std::vector<HostPathLock::Result>& r) {
        return std::all_of(r.begin(), r.end(),
                           [](HostPathLock::Result x) { return x == HostPathLock::Result::Busy; });
    };
    ASSERT_FALSE(usb->duringOpen.empty());
    EXPECT_TRUE(busy(usb->duringOpen));
    EXPECT_EQ(usb->writerDuringOpen.size(), usb->duringOpen.size());
    EXPECT_TRUE(busy(usb->writerDuringOpen));
    EXPECT_FALSE(console.Has(kWaiting, ConsoleColor::Default));
    HostPathLock after(usb->LockName());
    EXPECT_EQ(after.try_lock(), HostPathLock::Result::Locked);
    HostPathLock writerAfter(usb->WriterName());
    EXPECT_EQ(writerAfter.try_lock(), HostPathLock::Result::Locked);
}

// Another program writes a chip of this machine through another host path
// (this path is free): an erase or a write waits its bound for the writer
// lock, holding its own path meanwhile, then ends with 43076 before the chip
// hears of anything; reads do not take the writer lock and run.
struct WriterCase {
    const char* name;
    uint8_t busClass;
    bool usb;
    bool writes;
    std::function<int(CFlashInfo&)> run;
};
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class WriterHeld : public HostPathHoldTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(WriterHeld, StopsWhatErasesOrWritesAndNothingElse) {
    const WriterCase& c = GetParam();
    constexpr const char* kWaitingWriter =
        "Another Korvix is writing a chip on this machine; waiting ...\r\n";
    std::unique_ptr<CFlashInfo> device;
    std::string path, writer;
    const std::vector<std::string>* calls = nullptr;
    auto setUp = [&](auto d) {
        d->chip.icStatus[0] = 1;
        path = d->LockName();
        writer = d->WriterName();
        calls = &d->calls;
        device = std::move(d);
    };
    if (c.usb)
        setUp(Make<UsbDevice>(c.busClass));
    else
        setUp(Make<SmDevice>(c.busClass));
    ini->WriteInt("Vendor Info M1", "DisableVerify", 0);
    HostPathLock other(writer);
    ASSERT_EQ(other.try_lock(), HostPathLock::Result::Locked);
    // The wait asks for a stop between its tries: the path is held then.
    std::vector<HostPathLock::Result> pathWhileWaiting;
    posts.stop = [&] {
        HostPathLock probe(path);
        pathWhileWaiting.push_back(probe.try_lock());
        return 0;
    };

    const uint32_t before = platform::tick_count();
    const int result = c.run(*device);
    posts.stop = nullptr;
    if (!c.writes) {
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(calls->empty());
        EXPECT_FALSE(console.Has(kWaitingWriter, ConsoleColor::Default));
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_GE(platform::tick_count() - before, kHostPathWaitMs);
    EXPECT_EQ(*calls, std::vector<std::string>{});
    EXPECT_TRUE(console.Has(kWaitingWriter, ConsoleColor::Default));
    EXPECT_FALSE(console.Has(kWaiting, ConsoleColor::Default));
    ASSERT_FALSE(posts.Of(UM_FAIL).empty());
    EXPECT_EQ(posts.Of(UM_FAIL).back(), msg::WriterBusy);
    EXPECT_EQ(g_dwErrorCode.load(), msg::WriterBusy);
    EXPECT_EQ(posts.Of(UM_PHASE), std::vector<uintptr_t>{static_cast<uintptr_t>(Phase::WaitWriter)});
    ASSERT_FALSE(pathWhileWaiting.empty());
    EXPECT_TRUE(std::all_of(pathWhileWaiting.begin(), pathWhileWaiting.end(),
                            [](HostPathLock::Result r) { return r == HostPathLock::Result::Busy; }));
    // Its own path is free again.
    HostPathLock after(path);
    EXPECT_EQ(after.try_lock(), HostPathLock::Result::Locked);
}

INSTANTIATE_TEST_SUITE_P(
    WriterLock, WriterHeld,
    ::testing::Values(
        WriterCase{"SmDownload", BUS_CLASS_SM, false, true, [](CFlashInfo& d) { return d.DEV_Download(); }},
        WriterCase{"SmArgDownload", BUS_CLASS_SM, false, true,
                   [](CFlashInfo& d) { return dynamic_cast<CFlashInfo_SM&>(d).FFS_Download(); }},
        WriterCase{"SmErase", BUS_CLASS_SM, false, true, [](CFlashInfo& d) { return d.DEV_Erase(); }},
        WriterCase{"CcDownload", BUS_CLASS_CC, false, true, [](CFlashInfo& d) { return d.DEV_Download(); }},
        WriterCase{"UsbDownload", BUS_CLASS_USB, true, true, [](CFlashInfo& d) { return d.DEV_Download(); }},
        WriterCase{"UsbErase", BUS_CLASS_USB, true, true, [](CFlashInfo& d) { return d.DEV_Erase(); }},
        WriterCase{"SmVersion", BUS_CLASS_SM, false, false,
                   [](CFlashInfo& d) { return d.DEV_ReadFWVersion(); }},
        WriterCase{"UsbVersion", BUS_CLASS_USB, true, false,
                   [](CFlashInfo& d) { return d.DEV_ReadFWVersion(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The SPB download holds the writer lock before it installs the driver.
TEST_F(HostPathHoldTest, TheSpbDriverIsNotInstalledWhileAnotherWrites) {
    auto sm = Make<SmDevice>(BUS_CLASS_SM);
    fields(*sm).SmbusHostType = test::host::kSpb;
    HostPathLock other(sm->WriterName());
    ASSERT_EQ(other.try_lock(), HostPathLock::Result::Locked);
    EXPECT_EQ(sm->DEV_Download(), 0);
    EXPECT_EQ(sm->calls, std::vector<std::string>{});
    EXPECT_EQ(g_dwErrorCode.load(), msg::WriterBusy);
}

// A refused image is refused at once, not after waiting for the path.
TEST_F(HostPathHoldTest, ARefusedImageDoesNotWaitForThePath) {
    auto sm = Make<SmDevice>(BUS_CLASS_SM);
    fields(*sm).m_Image.data = Image(0x8000, std::nullopt);
    HostPathLock other(sm->LockName());
    ASSERT_EQ(other.try_lock(), HostPathLock::Result::Locked);
    EXPECT_EQ(sm->DEV_Download(), 0);
    EXPECT_EQ(g_dwErrorCode.load(), msg::LoadFlashDataFail);
    EXPECT_FALSE(console.Has(kWaiting, ConsoleColor::Default));
}

// Which bus types share one lock: everything through the maker's hub, the
// HID bridge alone, everything over the machine's own buses.
TEST(HostPathLockName, BusTypesShareTheLockOfTheirPhysicalPath) {
    std::map<std::string, std::vector<uint32_t>> families;
    for (uint32_t t = 0; t < kBusTypeCount; ++t) {
        const BusTypeInfo& info = *bus_type_info(t);
        const uint32_t host = info.smbusHostType.value_or(kHubCableHost);
        families[host_path_lock_name(info.busClass, host_path(host), "")].push_back(t);
    }
    const std::map<std::string, std::vector<uint32_t>> expected{
        {"Korvix.HostPath.Hub", {0, 1, 2, 6, 9, 27}},
        {"Korvix.HostPath.HidI2c", {14}},
        {"Korvix.HostPath.Platform",
         {3, 4, 5, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
    };
    EXPECT_EQ(families, expected);
    EXPECT_EQ(host_path_lock_name(BUS_CLASS_CC, host_path(kHubCableHost), "Sim00000000000000AB"),
              "Korvix.HostPath.Hub.Sim00000000000000AB");
}

} // namespace
} // namespace korvix
