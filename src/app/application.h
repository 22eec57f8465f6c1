// The application object: start-up, one mode, exit. It owns the process-wide
// objects (configuration, IC settings, the device object) from start to exit.
#pragma once

#include "device/devflow.h"

#include <cstdint>
#include <string>

namespace korvix {

// The one device object; null when the project type and bus class have no leaf.
CDevFlow* current_device();

// Replaces the device object with a new one for the project type and bus
// class, built with the loaded IC settings, and clears g_dwErrorCode.
void rebuild_device_object(uint8_t project_type, uint8_t bus_class);

// "1.79" from FileVersion "1.79.0.0": first character, a point, the third and
// fourth. Empty when the version cannot be read.
std::string version_text();

class COrvexaApp {
  public:
    // Start-up, the chosen mode, exit; returns the exit code.
    int Run(const std::string& command_line);

  private:
    void InitGlobals();
    void ReleaseGlobals();
    int ExitInstance();
};

} // namespace korvix
