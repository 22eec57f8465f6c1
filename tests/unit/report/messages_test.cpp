#include "report/messages.h"
#include "next_steps_doc.h"
#include "report/show_info.h"
#include "test_support/recorders.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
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

// The operator reads the failure, why, and what to do, as one sentence each.
TEST(FailureAdvice, JoinsTheReasonAndTheNextStep) {
    const struct {
        uint32_t id;
        const char* reason;
        const char* advice;
        const char* line;
    } cases[] = {
        {msg::UpdateFlashDataFail, "the device stopped answering during the write",
         "The device stopped answering during the write: reconnect the device, then update it again.",
         "Update Flash Data Fail! The device stopped answering during the write: reconnect the device, then "
         "update it again."},
        {msg::CancelledByOperator, "", "Update it again before the board is used.",
         "Cancelled by the operator. Update it again before the board is used."},
        // A success has no next step; without a reason there is nothing to add.
        {msg::UpdateFlashSucceed, "", "", "Update Flash Code Succeed."},
        {msg::UpdateFlashSucceed, "it was verified", "It was verified.",
         "Update Flash Code Succeed. It was verified."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_advice(c.id, c.reason), c.advice) << c.id;
        EXPECT_EQ(failure_line(c.id, c.reason), c.line) << c.id;
    }
}

// docs/usage.md holds the same next step for every identifier that has one, and no other.
TEST(FailureAdvice, TheDocumentsTableIsTheCodes) {
    std::map<uint32_t, std::string> documented;
    std::istringstream doc(kNextStepsDoc);
    std::string line;
    bool inTable = false;
    while (std::getline(doc, line)) {
        if (line.rfind("| code |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) continue;
        if (line.rfind("| ", 0) != 0) break;
        const size_t bar = line.find(" | ", 2);
        ASSERT_NE(bar, std::string::npos) << line;
        documented[static_cast<uint32_t>(std::stoul(line.substr(2, bar - 2)))] =
            line.substr(bar + 3, line.size() - bar - 5);
    }
    ASSERT_FALSE(documented.empty());
    size_t withStep = 0;
    for (uint32_t id = 41500; id < 44000; ++id) {
        const std::string step = next_step(id);
        if (step.empty()) continue;
        ++withStep;
        EXPECT_EQ(documented[id], step) << id;
    }
    EXPECT_EQ(documented.size(), withStep);
}
