#include "instrument/settings/index.h"

#include <chrono>
#include <cstring>
#include <new>

namespace settings_text {

namespace {

bool KeyAt(const char* at, const char* key, size_t keyLen) {
    return std::strncmp(at, key, keyLen) == 0 && at[keyLen] == '=' && at[keyLen + 1] == '"';
}

// A CR in a value would become a second command on the instrument.
Found Take(const char* start, size_t len, Span* value) {
    value->p = start;
    value->len = len;
    for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(start[i]);
        if (c < 0x20 || c == 0x7F) return Found::Control;
    }
    return Found::Value;
}

// Seeded once per process, so that no file can be made whose keys all land
// on one slot.
uint64_t Seed() {
    static const uint64_t seed = [] {
        uint64_t s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        s ^= reinterpret_cast<uintptr_t>(&s) * 0x9E3779B97F4A7C15ULL;
        return s | 1;
    }();
    return seed;
}

uint64_t Step(uint64_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL; }

uint32_t Finish(uint64_t h, size_t len) {
    h ^= len;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

constexpr size_t kFirstSlots = 64;

}  // namespace

// A plain search would hit "lat" inside a site named "Platte" or "sn"
// inside a name like "Basin".
Found ScanValue(const char* text, const char* key, Span* value) {
    if (!text || !key || !key[0]) return Found::Missing;
    const size_t keyLen = std::strlen(key);
    const char* hit = KeyAt(text, key, keyLen) ? text : nullptr;
    for (const char* p = text; !hit && (p = std::strchr(p, '\n')) != nullptr;) {
        ++p;
        if (KeyAt(p, key, keyLen)) hit = p;
    }
    if (!hit) return Found::Missing;
    const char* start = hit + keyLen + 2;
    const char* end = std::strchr(start, '"');
    return Take(start, end ? static_cast<size_t>(end - start) : std::strlen(start), value);
}

KeyIndex::KeyIndex(const char* text) : text_(text), end_(text ? text + std::strlen(text) : nullptr) {
    if (!text_) {
        scanOnly_ = true;
        return;
    }
    try {
        build();
    } catch (const std::bad_alloc&) {
        std::vector<Slot>().swap(slots_);
        used_ = 0;
        scanOnly_ = true;
    }
}

void KeyIndex::build() {
    slots_.assign(kFirstSlots, Slot{});
    indexLine(text_);
    for (const char* p = text_; (p = static_cast<const char*>(std::memchr(p, '\n', end_ - p))) != nullptr;)
        indexLine(++p);
}

// Every =" in the line's first kKeyMax + 1 bytes ends a key: "Port
// number=\"1\" value" holds one itself. A key never reaches past the line's
// end; those that would are left to the scan.
void KeyIndex::indexLine(const char* line) {
    uint64_t h = Seed();
    for (size_t j = 0; j <= kKeyMax && line + j < end_; ++j) {
        const char c = line[j];
        if (j > 0 && c == '=' && line[j + 1] == '"') insert(line, static_cast<uint32_t>(j), Finish(h, j));
        if (c == '\n') break;
        h = Step(h, c);
    }
}

void KeyIndex::insert(const char* at, uint32_t len, uint32_t hash) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (!s.at) {
            s = Slot{at, hash, len};
            ++used_;
            return;
        }
        // Lines are indexed in text order: an earlier line keeps the key.
        if (s.hash == hash && s.len == len && std::memcmp(s.at, at, len) == 0) return;
    }
}

void KeyIndex::grow() {
    std::vector<Slot> wider(slots_.size() * 2);
    const size_t mask = wider.size() - 1;
    for (const Slot& s : slots_) {
        if (!s.at) continue;
        size_t i = s.hash & mask;
        while (wider[i].at) i = (i + 1) & mask;
        wider[i] = s;
    }
    slots_.swap(wider);
}

Found KeyIndex::find(const char* key, Span* value) const {
    if (!key || !key[0]) return Found::Missing;
    const size_t len = strnlen(key, kKeyMax + 1);
    if (scanOnly_ || len > kKeyMax || std::strchr(key, '\n')) return ScanValue(text_, key, value);
    uint64_t h = Seed();
    for (size_t j = 0; j < len; ++j) h = Step(h, key[j]);
    const uint32_t hash = Finish(h, len);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.at) return Found::Missing;
        if (s.hash == hash && s.len == len && std::memcmp(s.at, key, len) == 0) {
            const char* start = s.at + len + 2;
            const auto* quote = static_cast<const char*>(std::memchr(start, '"', end_ - start));
            return Take(start, static_cast<size_t>((quote ? quote : end_) - start), value);
        }
    }
}

}  // namespace settings_text
