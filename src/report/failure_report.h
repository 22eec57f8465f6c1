// Which failure identifier an operation posts, and whether. One rule set for
// every device operation:
// - a step's failure is posted only on the last attempt (no retries left);
//   the "always" failures are posted whatever the retries;
// - a failed operation whose steps posted nothing since its start ends with
//   the operation's own identifier: no failure may end as a success;
// - a failed read ends with the identifier of why it failed.
#pragma once

#include "report/show_info.h"

#include <cstdint>

namespace korvix {

class FailureReport {
  public:
    // Why the last read failed, for its identifier.
    enum class ReadFailure { None, Open, NoPath, Read };

    // retriesLeft: the running operation's retry count, read at each post.
    FailureReport(const CShowInfo& poster, const int& retriesLeft)
        : m_poster(poster), m_retriesLeft(retriesLeft) {}

    // Posts id on the last attempt only.
    void Post(uint32_t id);
    // Posts id whatever the retries.
    void PostAlways(uint32_t id);

    // Where an operation or an attempt starts: posts before it do not count.
    [[nodiscard]] uint32_t Mark() const { return m_poster.FailPostCount(); }
    [[nodiscard]] bool PostedSince(uint32_t mark) const { return m_poster.FailPostCount() != mark; }
    // A failed result (0) that posted nothing since mark posts id; returns result.
    int PostIfSilent(int result, uint32_t mark, uint32_t id);
    // A failed result ends with id as its last failure: posted unless nothing
    // else was posted since mark and id was already the last.
    int PostAsLast(int result, uint32_t mark, uint32_t id);

    void SetReadFailure(ReadFailure why) { m_eReadFailure = why; }
    // Keeps an earlier reason; sets why when none was given.
    void SetReadFailureIfNone(ReadFailure why);
    [[nodiscard]] ReadFailure GetReadFailure() const { return m_eReadFailure; }
    // The identifier for the last read failure.
    [[nodiscard]] static uint32_t ReadFailureId(ReadFailure why);
    // A read that failed without posting since mark ends with ReadFailureId.
    void PostReadFailure(uint32_t mark);

  private:
    const CShowInfo& m_poster;
    const int& m_retriesLeft;
    ReadFailure m_eReadFailure = ReadFailure::None;
};

// What a failed operation or attempt ends with. Made where it starts, so that
// what was posted before does not count; its result goes through one of the
// endings.
class [[nodiscard]] FailureScope {
  public:
    explicit FailureScope(FailureReport& report) : m_report(report), m_mark(report.Mark()) {}
    FailureScope(const FailureScope&) = delete;
    FailureScope& operator=(const FailureScope&) = delete;
    // A failure that posted nothing in the scope posts id.
    int EndIfSilent(int result, uint32_t id) { return m_report.PostIfSilent(result, m_mark, id); }
    // A failure ends with id as its last failure.
    int EndAsLast(int result, uint32_t id) { return m_report.PostAsLast(result, m_mark, id); }
    // A failed read ends with the identifier of why it failed.
    int EndRead(int result) {
        if (!result) m_report.PostReadFailure(m_mark);
        return result;
    }

  private:
    FailureReport& m_report;
    uint32_t m_mark;
};

} // namespace korvix
