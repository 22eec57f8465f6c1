/*
 * Checks the bus type table and the two steps built on it: select_bus_type turns a bus type number
 * and the user's values into a BusSelection, and apply_bus_selection writes that selection into a
 * CHlvFun. The tests run from table consistency through an out-of-range number and resolved
 * selections to the device fields. Selections are compared as whole objects, so an expected value
 * names just the fields that should differ from their defaults.
 */
#include "hubaccess/bus_types.h"
#include "hubaccess/hlvfun.h"
#include "test_support/host_numbers.h"
#include "test_support/field_access.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvix {
namespace {

namespace host = test::host;

TEST(BusTypes, LabelsAreUniqueAndClassesMatchTheHostPath) {
    std::set<std::string> labels;
    for (uint32_t t = 0; t < kBusTypeCount; ++t) {
        const BusTypeInfo& info = kBusTypes[t];
        // A repeated label collapses in the set, which makes the size check after the loop fail.
        labels.insert(info.label);
        // Only SM-bus types choose a host path, and only they take the user's slave address.
        EXPECT_EQ(info.smbusHostType.has_value(), info.busClass == 2) << t;
        EXPECT_EQ(info.needsSlave, info.busClass == 2) << t;
        if (info.smbusHostType) {
            EXPECT_LT(*info.smbusHostType, kSmbusHostTypeCount) << t;
        }
    }
    EXPECT_EQ(labels.size(), kBusTypeCount);
    EXPECT_STREQ(bus_type_label(0), "SM Bus(SM bus cable)");
    EXPECT_STREQ(bus_type_label(13), "ITE PCH SM bus(no cable)");
    EXPECT_STREQ(bus_type_label(27), "ZANTOR CC(no cable)");
}

// 28 has no table entry, so the info pointer is null, yet the class falls back to 2 and the label
// to an empty string.
TEST(BusTypes, AboveTwentySevenIsAnSmBusWithoutSettings) {
    EXPECT_EQ(bus_type_info(28), nullptr);
    EXPECT_EQ(bus_type_class(28), 2);
    EXPECT_EQ(bus_type_class(255), 2);
    EXPECT_STREQ(bus_type_label(28), "");
    EXPECT_FALSE(bus_type_needs_slave_addr(28));
    BusSelection expected;
    expected.busClass = 2;
    // The download flag and slave address 0xD4 are passed in but must not show up in the result,
    // which carries the class alone.
    EXPECT_EQ(select_bus_type(28, true, 0xD4, 0), expected);
}

struct SelectCase {
    uint32_t busType;
    bool download;
    BusSelection expected;
};

TEST(BusTypes, SelectionResolvesTheUsersValues) {
    const uint32_t slave = 0xD6, flash = 0, ite = 1000;
    // Types 0 and 4 appear with both download flags: the flash type is expected just for the
    // download, and the bridge value of type 4 goes from 0 to 1. Type 23 expects both even without
    // a download. Type 9 ignores the user's 0xD6 and gets 0xAC.
    const std::vector<SelectCase> cases = {
        {0, false, {.busClass = 2, .smbusHostType = host::kSmBusCable, .slaveAddr = slave}},
        {0,
         true,
         {.busClass = 2, .smbusHostType = host::kSmBusCable, .slaveAddr = slave, .flashType = flash}},
        {1, false, {.busClass = 0}},
        {4, false, {.busClass = 2, .smbusHostType = host::kSpb, .slaveAddr = slave, .pchBridge = 0}},
        {4,
         true,
         {.busClass = 2,
          .smbusHostType = host::kSpb,
          .slaveAddr = slave,
          .flashType = flash,
          .pchBridge = 1}},
        {8, false, {.busClass = 2, .smbusHostType = host::kT907Ec, .slaveAddr = slave, .ecVariant = 3}},
        {9, false, {.busClass = 0, .slaveAddr = 0xAC, .billboard2 = 1}},
        {13,
         false,
         {.busClass = 2, .smbusHostType = host::kItePchSmBus, .slaveAddr = slave, .iteDelay = ite}},
        {23,
         false,
         {.busClass = 2,
          .smbusHostType = host::kSpb,
          .slaveAddr = slave,
          .flashType = flash,
          .pchBridge = 1,
          .bridgeAddr = 0xFDAF0538}},
        {27, true, {.busClass = 3, .flashType = flash, .billboard2 = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busType);
        EXPECT_EQ(select_bus_type(c.busType, c.download, slave, flash, ite), c.expected);
    }
}

// One device goes through three selections in turn, so the order matters: later checks depend on
// what earlier steps left behind.
TEST(BusTypes, ApplyStoresTheBindingsPartAndLeavesAbsentValues) {
    CHlvFun dev;
    fields(dev).SmbusHostType = host::kQskEc;
    // Starts at 9 so that the 1 expected after bus type 24 proves a write took place.
    fields(dev).m_byECVariant = 9;
    apply_bus_selection(dev, select_bus_type(24, false, 0xD4, 1));
    EXPECT_EQ(fields(dev).SmbusHostType, host::kYlvraEc);
    EXPECT_EQ(fields(dev).m_byECVariant, 1);

    apply_bus_selection(dev, select_bus_type(6, false, 0xD4, 1));
    EXPECT_EQ(fields(dev).SmbusHostType, host::kYlvraEc); // unchanged on a USB bus type
    EXPECT_EQ(fields(dev).m_byBillboard1, 1);

    apply_bus_selection(dev, select_bus_type(22, false, 0xD4, 1));
    EXPECT_EQ(fields(dev).m_byPchBridge, 1);
    EXPECT_EQ(fields(dev).m_dwBridgeAddr, 0xFDAE0508u);
}

} // namespace
} // namespace korvix
