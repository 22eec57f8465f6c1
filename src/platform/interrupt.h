// Ctrl+C on the command line. The first press asks the running operation to
// stop at its next safe point, as the dialog's Cancel does, so that it ends
// recorded as a cancel; a second press ends the process at once.
#pragma once

namespace korvix::platform {

// Catches Ctrl+C (and Ctrl+Break on Windows) from now on.
void catch_interrupt();
// Whether Ctrl+C was pressed since catch_interrupt.
bool interrupt_requested();

} // namespace korvix::platform
