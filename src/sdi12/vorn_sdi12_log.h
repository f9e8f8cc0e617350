// The link's log lines: level 30, tag "VornSDI12", only with a log attached.
#pragma once

class VornSDI12;

void SDINote(const VornSDI12* link, const char* format, ...) __attribute__((format(printf, 2, 3)));
