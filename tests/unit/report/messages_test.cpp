#include "report/messages.h"
#include "report/show_info.h"
#include "test_support/recorders.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvix;

TEST(Messages, TextsAndLabels) {
    EXPECT_STREQ(message_text(41500), "Not Support!");
    EXPECT_STREQ(message_text(41511),
                 "Detect Device or connection Fail!\n\nPlease Insert Host and check connection.");
    EXPECT_STREQ(message_text(43074), "Check FW CRC valid Fail!");
    EXPECT_STREQ(message_text(41503), ""); // a gap in the table
    const char* shorts[] = {"Efuse", "FF", "EE", "SF"};
    const char* longs[] = {"EFUSE", "FLASH", "EEPROM", "Serial Flash"};
    const char* buses[] = {"USB", "PCIE", "SM", "CC"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(short_memory_name(i), shorts[i]);
        EXPECT_EQ(long_memory_name(i), longs[i]);
        EXPECT_EQ(bus_name(i), buses[i]);
    }
    EXPECT_EQ("TypeC" + short_memory_name(1), "TypeCFF");
}

TEST(Poster, OnlyFailuresReachTheErrorCodeAndEverythingReachesTheDialog) {
    CShowInfo poster;
    g_dwErrorCode = 0;
    poster.PostToUI(UM_PROGRESS, 50);
    poster.PostToUI(UM_SUCCESS, msg::UpdateFlashSucceed);
    EXPECT_EQ(g_dwErrorCode, 0u);
    poster.PostToUI(UM_FAIL, msg::EraseFlashFail);
    EXPECT_EQ(g_dwErrorCode, 41705u); // no dialog needed: the command line's exit code
    poster.PostToUI(UM_SUCCESS, msg::UpdateFlashSucceed);
    EXPECT_EQ(g_dwErrorCode, 41705u); // a later success keeps the failure
    poster.PostToUI(UM_LOAD_LIB_FAIL, msg::LoadHlvLibFail);
    EXPECT_EQ(g_dwErrorCode, 41501u);
    EXPECT_EQ(poster.IsStopRequested(), 0);

    test::PostRecorder dialog;
    set_ui_sink(&dialog);
    poster.PostToUI(UM_PROGRESS, 10);
    poster.PostToUI(UM_FAIL, msg::NotSupport);
    EXPECT_EQ(poster.IsStopRequested(), 0);
    // The operator asked to stop: the failure that follows is the cancel.
    dialog.stop = [] { return 1; };
    poster.PostToUI(UM_FAIL, msg::UpdateFlashDataFail);
    EXPECT_EQ(poster.IsStopRequested(), 1);
    set_ui_sink(nullptr);
    ASSERT_EQ(dialog.posted.size(), 3u);
    EXPECT_EQ(dialog.posted[0], (test::Posted{UM_PROGRESS, 10}));
    EXPECT_EQ(dialog.posted[1], (test::Posted{UM_FAIL, msg::NotSupport}));
    EXPECT_EQ(dialog.posted[2], (test::Posted{UM_FAIL, msg::CancelledByOperator}));
    EXPECT_EQ(g_dwErrorCode, 43075u);
    g_dwErrorCode = 0;
}
