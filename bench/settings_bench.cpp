// Reading the largest settings file the reader accepts (kind 15, 1000 user
// and 1000 equation records), from the disk as a resume does; and the
// readers on a text made to give the key index the most keys it can hold.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "instrument/settings/file_format.h"
#include "instrument/settings/largest_file.h"
#include "sim/test_support.h"

namespace {

void BM_ReadLargestFile(benchmark::State& state) {
    sim::TempDir dir{"vorn-settings-bench"};
    const std::string path = dir.file("Ostrale 4.settings.txt");
    std::ofstream(path, std::ios::binary) << itest::LargestOs4File().text;
    Vorn_protocol vp(nullptr);
    vp.kind = KIND_OS4;
    for (auto _ : state) {
        if (ReadInfoFile(&vp, path.c_str()) != 1 || vp.eqnRecords.count != kMaxRecords ||
            vp.userRecords.count != kMaxRecords) {
            state.SkipWithError("file not read whole");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSettingsFileMax);
}

// Lines of 35 bytes, each a different number followed by =" again and
// again: 14 keys of their own per line, about 420 000 in all.
void BM_ReadDenseKeys(benchmark::State& state) {
    std::string text = std::string(kSettingsFileHeader) + "\r\n\r\ntype=\"OS4\"\r\n";
    for (int n = 0; text.size() + 35 <= static_cast<size_t>(kSettingsFileMax); ++n) {
        char head[16];
        std::snprintf(head, sizeof head, "%05d", n);
        text += head;
        for (int k = 0; k < 14; ++k) text += "=\"";
        text += "\r\n";
    }
    Vorn_protocol vp(nullptr);
    vp.kind = KIND_OS4;
    for (auto _ : state) {
        if (ReadInstrumentInfo(&vp, text.c_str()) != 1) {
            state.SkipWithError("not read");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_ReadLargestFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDenseKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
