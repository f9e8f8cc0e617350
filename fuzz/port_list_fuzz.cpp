// The port list on a stand-in device tree built from the input: tty entries
// with or without a device behind them, USB parents whose id, serial, maker
// and product files hold any bytes, 8250 ports with any type. Every row the
// list makes names a walked port in its fields, and the naming rules take
// the raw texts too.
//
// Input: one byte (the table's capacity), then up to six entries, each a
// byte of flags (low two bits: no device, USB, 8250, a dangling link; then
// which of the USB files exist), a name, and the file contents; texts are a
// length byte and that many bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "serial/comm_port_enum.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "port_list_fuzz: check failed at line %u\n", line);
    std::abort();
}

const std::string& Root() {
    static const std::string root = [] {
        char templ[] = "/tmp/vorn-ports-fuzz-XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) std::abort();
        setenv("VORN_SYSFS_ROOT", made, 1);
        return std::string(made);
    }();
    return root;
}

struct Input {
    const uint8_t* p;
    const uint8_t* end;
    uint8_t byte() { return p < end ? *p++ : 0; }
    std::string text(size_t max) {
        size_t n = byte() % (max + 1);
        if (n > size_t(end - p)) n = size_t(end - p);
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
};

// A name that is one path component: bytes outside a safe set become 'S'.
std::string Component(std::string s) {
    for (char& c : s) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == ':' || c == '.';
        if (!safe) c = 'S';
    }
    if (s.empty() || s == "." || s == "..") s = "tty" + s + "0";
    return s;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

template <size_t N>
size_t FieldLength(const char (&field)[N]) {
    const size_t n = strnlen(field, N);
    Check(n < N);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = Root();
    std::error_code ec;
    fs::remove_all(root / "class", ec);
    fs::remove_all(root / "devices", ec);
    fs::create_directories(root / "class" / "tty", ec);
    fs::create_directories(root / "devices" / "platform" / "serial8250", ec);

    Input in{data, data + size};
    const uint32_t capacity = 1 + in.byte() % 8;
    std::set<std::string> names;
    for (int entry = 0; entry < 6 && in.p < in.end; ++entry) {
        const uint8_t flags = in.byte();
        // Mostly names the list takes, now and then anything.
        std::string name = Component(in.text(36));
        if (flags & 0x80) name = "tty" + name;
        const fs::path tty = root / "class" / "tty" / name;
        if (!fs::create_directory(tty, ec)) continue;
        names.insert(name);
        const std::string vendor = in.text(8), product = in.text(8), serial = in.text(80);
        const std::string maker = in.text(80), model = in.text(80), type = in.text(4);
        switch (flags & 3) {
            case 0: break;  // a virtual terminal: no device behind it
            case 1: {
                const fs::path usb = root / "devices" / ("usb" + std::to_string(entry)) / "1-1";
                const fs::path port = usb / "1-1:1.0" / name;
                fs::create_directories(port, ec);
                const std::string* files[] = {&vendor, &product, &serial, &maker, &model};
                const char* fileNames[] = {"idVendor", "idProduct", "serial", "manufacturer", "product"};
                for (int i = 0; i < 5; ++i)
                    if (flags & (4 << i)) WriteBytes(usb / fileNames[i], *files[i]);
                fs::create_directory_symlink(port, tty / "device", ec);
                break;
            }
            case 2:
                WriteBytes(tty / "type", type);
                fs::create_directory_symlink(root / "devices" / "platform" / "serial8250", tty / "device", ec);
                break;
            case 3: fs::create_directory_symlink(root / "devices" / "gone", tty / "device", ec); break;
        }
        // The naming rules on the raw texts, as another system's list would give them.
        CommPortEntry row;
        char renamed[kFriendlyNameMax + 1];
        const std::string friendly = maker + " " + model;
        const std::string instance = "USB\\VID_" + vendor + "&PID_" + product + "\\" + serial;
        if (NameCommPort(name.c_str(), (flags & 4) ? friendly.c_str() : nullptr,
                         (flags & 8) ? instance.c_str() : nullptr, &row, renamed, sizeof renamed)) {
            Check(FieldLength(row.portName) <= kPortNameField);
            Check(FieldLength(row.displayName) <= kDisplayNameField);
            Check(FieldLength(renamed) < kFriendlyNameMax);
            MarkRadioModem(&row);
            Check(FieldLength(row.displayName) <= kDisplayNameField);
        }
    }

    CommPortEntry table[8];
    uint32_t count = capacity;
    const StatusCode r = CommPortEnum(nullptr, table, &count, 0);
    Check(r >= 0 && count <= capacity);
    for (uint32_t i = 0; i < count; ++i) {
        Check(FieldLength(table[i].portName) <= kPortNameField);
        Check(FieldLength(table[i].displayName) <= kDisplayNameField);
        uint32_t number = 0;
        Check(ParseCommPortName(table[i].portName, &number) && number == table[i].portNumber);
        Check(names.count(table[i].portName) == 1);
        Check(std::strncmp(table[i].displayName, table[i].portName, std::strlen(table[i].portName)) == 0);
    }
    return 0;
}
