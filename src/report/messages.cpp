#include "report/messages.h"

namespace korvix {

std::atomic<uint32_t> g_dwErrorCode{0};

namespace {

struct Entry {
    uint32_t id;
    const char* text;
};

constexpr Entry kTable[] = {
#define KORVIX_MESSAGE_ENTRY(name, id, text) {id, text},
    KORVIX_MESSAGES(KORVIX_MESSAGE_ENTRY)
#undef KORVIX_MESSAGE_ENTRY
};

} // namespace

const char* message_text(uint32_t id) {
    for (const Entry& e : kTable)
        if (e.id == id) return e.text;
    return "";
}

std::string message_line(uint32_t id) {
    std::string text;
    for (const char* p = message_text(id); *p; ++p) {
        if (*p != '\n')
            text += *p;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    return text;
}

std::string short_memory_name(uint32_t project_type) {
    return message_text(msg::LabelShortEfuse + project_type);
}
std::string long_memory_name(uint32_t project_type) {
    return message_text(msg::LabelEfuse + project_type);
}
std::string bus_name(uint32_t bus_class) {
    return message_text(msg::LabelUsb + bus_class);
}

} // namespace korvix
