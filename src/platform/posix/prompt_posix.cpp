#include "platform/prompt.h"

#include <cstdio>

namespace korvix::platform {

// No window system here: the text goes to standard error so it is never lost
// and never mixed into the output that scripts parse.
void message_box(const std::string& text, const std::string& caption, BoxIcon) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace korvix::platform
