// Appends COUNT history records, each naming WRITER and its number, to PATH
// through the tool's own history writer: two of these at once show whether
// appends from two processes ever tear or interleave a line.
// usage: history_append PATH WRITER COUNT
#include "report/history.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: history_append PATH WRITER COUNT\n");
        return 2;
    }
    korvix::HistoryLog::Configure(true, argv[1]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        korvix::HistoryRecord r;
        r.time = "2026-12-14T05:01:02.123Z";
        r.station = argv[2];
        r.operation = std::to_string(i);
        // Long enough that a torn write would show, with every character that needs quoting.
        r.imagePath = "C:\\firmware\\board \"A\", rev " + std::to_string(i) + std::string(200, 'x') + ".bin";
        r.resultText = "Update Flash Code Succeed.";
        if (const uint32_t error = korvix::HistoryLog::Append(r)) {
            std::fprintf(stderr, "append %d failed: error %u\n", i, static_cast<unsigned>(error));
            return 1;
        }
    }
    return 0;
}
