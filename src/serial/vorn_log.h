// The program's one diagnostics log: levelled, time-stamped lines appended
// to a text file that is opened and closed for every line.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    LOG_OFF = 0,
    LOG_ERROR = 1,
    LOG_MILESTONE = 10,
    LOG_DETAIL = 30,
    LOG_TRAFFIC = 40,
};

class VornLog {
public:
    // NULL path means "error.txt" in the current directory. A level other
    // than 0, 1, 10, 30 or 40 becomes 1. erase != 0 deletes the file first.
    VornLog(const char* path, uint32_t level, char erase);
    ~VornLog();
    VornLog(const VornLog&) = delete;
    VornLog& operator=(const VornLog&) = delete;

    char* path = nullptr;
    uint32_t level = LOG_ERROR;
    uint32_t sizeCap = 0;  // 0: no limit (the program never sets one)
};

bool LogSetLevel(VornLog* log, uint32_t level);
int LogPrint(VornLog* log, uint32_t level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void LogTrim(VornLog* log);

// The line stamp "%d %s %d %d:%02d:%02d" (day, month name for month0 0..11,
// year, hour, minutes, seconds); returns its length as snprintf does.
int LogFormatStamp(char* out, size_t cap, int day, int month0, int year, int hour, int minute, int second);
