#include "serial/vorn_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ascii_text.h"
#include "platform/local_time.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool ValidLevel(uint32_t level) {
    return level == LOG_OFF || level == LOG_ERROR || level == LOG_MILESTONE || level == LOG_DETAIL ||
           level == LOG_TRAFFIC;
}

char* CopyPath(const char* path) {
    const char* src = path ? path : "error.txt";
    size_t n = std::strlen(src);
    char* copy = new char[n + 1];
    std::memcpy(copy, src, n + 1);
    return copy;
}

}  // namespace

VornLog::VornLog(const char* p, uint32_t lvl, char erase)
    : path(CopyPath(p)), level(ValidLevel(lvl) ? lvl : LOG_ERROR), sizeCap(0) {
    if (erase) std::remove(path);  // a missing file is no error
}

VornLog::~VornLog() { delete[] path; }

bool LogSetLevel(VornLog* log, uint32_t level) {
    if (!log || !ValidLevel(level)) return false;
    log->level = level;
    return true;
}

int LogFormatStamp(char* out, size_t cap, int day, int month0, int year, int hour, int minute, int second) {
    const char* month = month0 >= 0 && month0 < 12 ? kMonths[month0] : "???";
    return std::snprintf(out, cap, "%d %s %d %d:%02d:%02d", day, month, year, hour, minute, second);
}

int LogPrint(VornLog* log, uint32_t level, const char* tag, const char* format, ...) {
    if (!log || !log->path || level > log->level) return 0;
    // Formatted first, so every text a unit, a file or a port name brought
    // in is masked here, whoever logs it: a line holds no control character
    // but its own CR LF, and reading the log in a terminal runs nothing.
    std::string message;
    if (format) {
        char small[512];
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(small, sizeof small, format, args);
        va_end(args);
        if (n > 0 && static_cast<size_t>(n) < sizeof small) {
            message.assign(small, static_cast<size_t>(n));
        } else if (n > 0) {
            message.resize(static_cast<size_t>(n) + 1);
            std::vsnprintf(message.data(), message.size(), format, again);
            message.resize(static_cast<size_t>(n));
        }
        va_end(again);
    }
    message = plat::AsciiPrintable(std::move(message));
    const std::string shownTag = plat::AsciiPrintable(tag ? tag : "");

    FILE* f = std::fopen(log->path, "ab");
    if (!f) return 0;
    plat::LocalStamp t = plat::LocalTimeAt(plat::CalendarNow());
    char stamp[64];
    LogFormatStamp(stamp, sizeof stamp, t.day, t.month, t.year, t.hour, t.minute, t.second);

    int total = 0;
    int n = std::fprintf(f, "%s - %s: ", stamp, shownTag.c_str());
    if (n > 0) total += n;
    if (!message.empty() && std::fwrite(message.data(), 1, message.size(), f) == message.size())
        total += static_cast<int>(message.size());
    if (std::fputs("\r\n", f) >= 0) total += 2;
    long size = std::ftell(f);
    std::fclose(f);
    if (log->sizeCap != 0 && size > 0 && static_cast<unsigned long>(size) > log->sizeCap) LogTrim(log);
    return total;
}

void LogTrim(VornLog* log) {
    if (!log || !log->path || log->sizeCap == 0) return;
    FILE* in = std::fopen(log->path, "rb");
    if (!in) return;
    if (std::fseek(in, 0, SEEK_END) != 0) {
        std::fclose(in);
        return;
    }
    long size = std::ftell(in);
    if (size < 0 || static_cast<unsigned long>(size) < log->sizeCap) {
        std::fclose(in);
        return;
    }
    long keep = static_cast<long>(static_cast<uint64_t>(log->sizeCap) * 33 / 100);
    if (keep > size) keep = size;
    std::fseek(in, size - keep, SEEK_SET);
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    }
    std::string temp = std::string(log->path) + ".temp";
    // Truncate: a temp file left by an earlier failed trim must not end up in the log.
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return;
    }
    char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = ok && std::fwrite(buf, 1, n, out) == n;
    std::fclose(in);
    ok = (std::fclose(out) == 0) && ok;
    // rename replaces the log in one step, so no line is ever lost half way.
    if (!ok || std::rename(temp.c_str(), log->path) != 0) std::remove(temp.c_str());
}
