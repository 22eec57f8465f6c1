// Starts the device log in a scratch folder so that the log lines of the flow
// steps are echoed to the debug trace the tests capture.
#include "report/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class DeviceLogEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("korvix-flow-tests-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(m_dir);
        korvix::logger::start(korvix::LOG_DEVICE, m_dir.string());
    }
    void TearDown() override {
        korvix::logger::stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

  private:
    std::filesystem::path m_dir;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceLogEnvironment);

} // namespace
