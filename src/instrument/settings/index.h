// Key look-ups in a settings file's text. The rule: a key counts only at the
// start of the text or right after a line end (CR LF, or the LF alone that an
// editor may leave), and only when =" follows it; the
// first such place in the text wins. The value runs from there to the next
// '"' or the end of the text. ScanValue looks for one key by walking the
// text; KeyIndex walks it once and then answers any key by hashing, for the
// readers that ask for thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace settings_text {

enum class Found { Missing, Value, Control };

struct Span {
    const char* p = nullptr;
    size_t len = 0;
};

// Control: the value holds a control character (and is not to be taken).
Found ScanValue(const char* text, const char* key, Span* value);

class KeyIndex {
public:
    // Keys up to this long are indexed; longer ones are looked up by
    // ScanValue. Above every key the readers use.
    static constexpr size_t kKeyMax = 32;

    // text: terminated, and unchanged for the index's lifetime.
    explicit KeyIndex(const char* text);
    // As ScanValue(text, key, value).
    Found find(const char* key, Span* value) const;

private:
    struct Slot {
        const char* at = nullptr;  // the line start; nullptr: free
        uint32_t hash = 0;
        uint32_t len = 0;
    };
    void build();
    void indexLine(const char* line);
    void insert(const char* at, uint32_t len, uint32_t hash);
    void grow();

    const char* text_;
    const char* end_;
    std::vector<Slot> slots_;  // open addressing, a power of two long
    size_t used_ = 0;
    bool scanOnly_ = false;  // no memory for the index: every look-up scans
};

}  // namespace settings_text
