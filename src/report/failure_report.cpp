#include "report/failure_report.h"

#include "report/messages.h"

namespace korvix {

void FailureReport::Post(uint32_t id) {
    if (m_retriesLeft == 0) PostAlways(id);
}

void FailureReport::PostAlways(uint32_t id) {
    m_poster.PostToUI(UM_FAIL, id);
}

int FailureReport::PostIfSilent(int result, uint32_t mark, uint32_t id) {
    if (!result && !PostedSince(mark)) PostAlways(id);
    return result;
}

int FailureReport::PostAsLast(int result, uint32_t mark, uint32_t id) {
    if (!result && (!PostedSince(mark) || m_poster.LastFailPosted() != id)) PostAlways(id);
    return result;
}

void FailureReport::SetReadFailureIfNone(ReadFailure why) {
    if (m_eReadFailure == ReadFailure::None) m_eReadFailure = why;
}

uint32_t FailureReport::ReadFailureId(ReadFailure why) {
    switch (why) {
    case ReadFailure::Open:
        return msg::DetectDeviceFail;
    case ReadFailure::NoPath:
        return msg::NotSupport;
    case ReadFailure::Read:
    case ReadFailure::None:
        break;
    }
    return msg::ReadI2CFail;
}

void FailureReport::PostReadFailure(uint32_t mark) {
    if (!PostedSince(mark)) PostAlways(ReadFailureId(m_eReadFailure));
}

} // namespace korvix
