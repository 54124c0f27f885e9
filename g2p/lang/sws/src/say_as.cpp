/*
 * Turns say-as annotations of the index track into codes in the raw text: 0x1E, two characters and
 * a blank open a type, and 0x1F closes it. A Pass copies the index entries and the text, walks
 * annotations and region markers together in text order, inserting codes and shifting entry
 * positions by the bytes inserted so far. Only a complete run is stored back, so a text that would
 * overflow leaves the tracks as they were.
 */
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "g2psws/sws.h"

namespace {

struct SayAs {
    const char* name;
    const char* code;
};

constexpr SayAs kSayAs[] = {
    {"number_cardinal", "N1 "}, {"number_digit", "N2 "}, {"number_decimal", "N3 "}, {"number_fraction", "N4 "},
    {"date_mdy", "D1 "},        {"date_dmy", "D2 "},     {"date_ymd", "D3 "},       {"date_ym", "D4 "},
    {"date_my", "D5 "},         {"date_dm", "D6 "},      {"date_md", "D7 "},        {"date_year", "D8 "},
    {"time_timeofday", "T1 "},  {"time_hm", "T2 "},      {"time_ms", "T3 "},        {"time_hms", "T4 "},
};

// Little-endian reads; entry offset 0 holds the kind, 12 the text position and 20 the name's
// offset in the names track.
uint32_t field32(const uint8_t* entry, int offset) {
    return uint32_t(entry[offset]) | uint32_t(entry[offset + 1]) << 8 | uint32_t(entry[offset + 2]) << 16 |
           uint32_t(entry[offset + 3]) << 24;
}

void setField32(uint8_t* entry, int offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) entry[offset + i] = uint8_t(v >> (8 * i));
}

// One pass over the text, on copies that are stored only when every
// insertion fitted.
class Pass {
public:
    // The entry count is clamped to the track capacity and the text to its capacity before
    // copying.
    Pass(const G2pTrackItem& names, G2pTrackItem& index, const G2pTrackItem& raw)
        : names_(names), index_(index), count_(std::min(index.length, index.capacity)),
          entries_(static_cast<const uint8_t*>(index.data),
                   static_cast<const uint8_t*>(index.data) + size_t(count_) * kG2pIndexEntrySize),
          text_(static_cast<const uint8_t*>(raw.data),
                static_cast<const uint8_t*>(raw.data) + std::min(raw.length, raw.capacity)),
          capacity_(raw.capacity) {}

    bool run();
    // The text length is written even for an empty text, so an emptied text stores length 0.
    void store(G2pTrackItem& raw) const {
        if (!text_.empty()) std::memcpy(raw.data, text_.data(), text_.size());
        raw.length = uint16_t(text_.size());
        if (!entries_.empty()) std::memcpy(index_.data, entries_.data(), entries_.size());
    }

private:
    uint8_t* entry(int e) { return entries_.data() + size_t(e) * kG2pIndexEntrySize; }
    // The code of entry e when it is a say-as annotation the module knows.
    bool known(int e, std::string* code) {
        // Besides the kind, the name's offset must lie inside the names track and a terminating
        // zero must follow it there before the name is read.
        if (field32(entry(e), 0) != kG2pSayAsKind) return false;
        const uint32_t at = field32(entry(e), 20);
        const auto* n = static_cast<const char*>(names_.data);
        if (at >= names_.capacity || !std::memchr(n + at, 0, names_.capacity - at)) return false;
        char out[8];
        if (!G2pSwsSayAsCode(n + at, sizeof out, out)) return false;
        *code = out;
        return true;
    }
    // Entry index from e on of the next known annotation; entries passed on
    // the way take the shift.
    int nextAnnotation(int e, std::string* code) {
        for (; e < count_; ++e) {
            if (known(e, code)) return e;
            // Entries skipped as unknown still move by the bytes inserted before them.
            setField32(entry(e), 12, field32(entry(e), 12) + uint32_t(shift_));
        }
        return count_;
    }
    bool insert(size_t at, const std::string& s) {
        // An empty code is accepted with nothing changed; one that would pass the raw capacity
        // fails the whole pass.
        if (s.empty()) return true;
        if (text_.size() + s.size() > capacity_) return false;
        at = std::min(at, text_.size());
        text_.insert(text_.begin() + long(at), s.begin(), s.end());
        shift_ += int32_t(s.size());
        return true;
    }
    // Position from 0 of the next marker at or after from, or the end.
    size_t nextMarker(size_t from) const {
        // A marker is two bytes, so a final lone byte is never matched.
        for (size_t j = from; j + 1 < text_.size(); ++j)
            if ((text_[j] == 0x0F && (text_[j + 1] == 'A' || text_[j + 1] == 'S')) ||
                (text_[j] == 0x11 && text_[j + 1] == '/'))
                return j;
        return text_.size();
    }

    const G2pTrackItem& names_;
    G2pTrackItem& index_;
    int count_;
    std::vector<uint8_t> entries_;
    std::vector<uint8_t> text_;
    size_t capacity_;
    int32_t shift_ = 0;
};

bool Pass::run() {
    std::string current, next;
    bool open[3] = {};  // regions 0x11 '/', 0x0F 'A', 0x0F 'S'
    // Entry positions count from the first entry's position, plus the shift of insertions so far.
    const uint32_t base = count_ ? field32(entry(0), 12) : 0;
    int a = nextAnnotation(0, &next);
    size_t j = nextMarker(0);
    for (;;) {
        const bool markerLeft = j + 1 < text_.size();
        const int64_t at = a < count_ ? int64_t(field32(entry(a), 12)) - base + shift_ : 0;
        // An annotation is handled first when it lies before the next marker or no marker is left.
        if (a < count_ && (!markerLeft || at < int64_t(j))) {
            // The shift excludes this entry's own insertion, so the entry points at its code.
            setField32(entry(a), 12, field32(entry(a), 12) + uint32_t(shift_));
            std::string ins;
            // Inside any open region no code is inserted. Outside: N1 after nothing inserts 0x1E
            // N1 blank; normal after N1 inserts 0x1F; D1 after N1 inserts 0x1F then the D1 code;
            // N1 after N1, compared without regard to case, inserts nothing.
            if (!open[0] && !open[1] && !open[2]) {
                if (next.empty() && !current.empty()) ins = "\x1F";
                else if (!next.empty() && current.empty()) ins = next;
                else if (!next.empty() && strcasecmp(next.c_str(), current.c_str()) != 0) ins = "\x1F" + next;
            }
            // A position outside the text gets no code.
            if (!ins.empty() && at >= 0 && at <= int64_t(text_.size())) {
                if (!insert(size_t(at), ins)) return false;
                // The insertion lies before the marker, which moves on by its length.
                j += ins.size();
            }
            current = next;
            a = nextAnnotation(a + 1, &next);
        } else if (markerLeft) {
            const int r = text_[j] == 0x11 ? 0 : text_[j + 1] == 'A' ? 1 : 2;
            size_t resume = j + 2;
            // Only when no other region is open and a type is current: an opening marker gets 0x1F
            // before it, and a closing one gets the current code three bytes from its start,
            // clamped to the end.
            if (!open[(r + 1) % 3] && !open[(r + 2) % 3] && !current.empty()) {
                if (!open[r]) {
                    if (!insert(j, "\x1F")) return false;
                    resume = j + 3;
                } else {
                    const size_t at3 = std::min(j + 3, text_.size());
                    if (!insert(at3, current)) return false;
                    resume = at3 + current.size();
                }
            }
            open[r] = !open[r];
            j = nextMarker(resume);
        } else {
            break;
        }
    }
    // A type still open at the end is closed after the last byte.
    if (!current.empty() && !insert(text_.size(), "\x1F")) return false;
    return true;
}

}  // namespace

int G2pSwsSayAsCode(const char* name, uint32_t size, char* out) {
    if (!name || !out) return 0;
    // normal needs two bytes of room and gives the empty text.
    if (std::strcmp(name, "normal") == 0) {
        if (size < 2) return 0;
        out[0] = 0;
        return 1;
    }
    for (const SayAs& s : kSayAs)
        if (std::strcmp(name, s.name) == 0) {
            if (size < 6) return 0;
            out[0] = char(kG2pSayAsOpen);
            // The four bytes include the code's terminating zero, so out holds 0x1E, the code and
            // a zero in five of its six bytes.
            std::memcpy(out + 1, s.code, 4);
            return 1;
        }
    return 0;
}

G2pErrorCode G2pSwsApplySayAs(CTrackTable* table) {
    G2pTrackItem *names, *index, *raw;
    uint16_t cap;
    // A missing track returns the table's error before any pass.
    if (G2pErrorCode rc = CTrackTable::Get(table, kG2pTrackSayAs, &names, &cap)) return rc;
    if (G2pErrorCode rc = CTrackTable::Get(table, kG2pTrackIndex, &index, &cap)) return rc;
    if (G2pErrorCode rc = CTrackTable::Get(table, kG2pTrackRaw, &raw, &cap)) return rc;
    Pass pass(*names, *index, *raw);
    // Nothing was stored, so every track keeps its old contents.
    if (!pass.run()) return kG2pBufferTooSmall;
    pass.store(*raw);
    return raw->length;
}
