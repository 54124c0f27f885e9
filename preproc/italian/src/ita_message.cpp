// Messages: cutting the held unit text, spelling, character conversion,
// in-band codes and marker records.
#include <cstdio>
#include <cstring>

#include "ita_tpp.h"

namespace ita {

namespace {

constexpr int32_t kLimitLow = 832;
constexpr int32_t kLimitMid = 896;
constexpr int32_t kLimitHigh = 960;
constexpr uint32_t kSpellWorkSize = 1024;

// 0x80..0xFF to code page 437, or to a near character or a blank where that
// code page has none.
constexpr uint8_t kToCp437[128] = {
    0x80, 0x20, 0x2C, 0x9F, 0x22, 0x20, 0x20, 0x20,  // 0x80
    0x5E, 0x20, 0x53, 0x3C, 0x45, 0x20, 0x20, 0x20,  // 0x88
    0x20, 0x60, 0x27, 0x22, 0x22, 0x20, 0x20, 0x20,  // 0x90
    0x7E, 0x20, 0x73, 0x3E, 0x65, 0x20, 0x20, 0x59,  // 0x98
    0x20, 0xAD, 0x9B, 0x9C, 0x20, 0x9D, 0x7C, 0x15,  // 0xA0
    0x20, 0x20, 0xA6, 0xAE, 0xAA, 0x2D, 0x20, 0x20,  // 0xA8
    0xF8, 0xF1, 0xB2, 0xB3, 0x27, 0xE6, 0x20, 0xFA,  // 0xB0
    0x20, 0x20, 0xA7, 0xAF, 0xAC, 0xAB, 0x20, 0xA8,  // 0xB8
    0x41, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80,  // 0xC0
    0x45, 0x90, 0x45, 0x45, 0x49, 0x49, 0x49, 0x49,  // 0xC8
    0x44, 0xA5, 0x4F, 0x4F, 0x4F, 0x4F, 0x99, 0x78,  // 0xD0
    0x20, 0x55, 0x55, 0x55, 0x9A, 0x59, 0xDE, 0xE1,  // 0xD8
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87,  // 0xE0
    0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // 0xE8
    0x64, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6,  // 0xF0
    0x20, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x20, 0x98,  // 0xF8
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int32_t weight(char c) {
    if (c >= '0' && c <= '9') return 25;
    return std::strchr("()[]<>$%~+-/\\{}_", c) && c ? 25 : 2;
}

int32_t rel(const TppMarkerNode* t, const TppMarkerNode* head) { return t->outPos - head->outPos; }

// Makes room for n bytes before index at in both parts (part 1 gets zeros).
// False, with nothing moved, when the text would reach the capacity.
bool openGap(ItaMessage* m, uint32_t length, uint32_t at, uint32_t n) {
    if (length + n >= m->capacity) return false;
    std::memmove(m->text + at + n, m->text + at, length - at);
    std::memmove(m->counts + at + n, m->counts + at, length - at);
    std::memset(m->counts + at, 0, n);
    return true;
}

bool isControlKind(int32_t k) {
    return k == kItaSwitch || k == kItaReset || k == kItaArticulation || k == kItaBeep ||
           k == kItaDtmf;
}

bool isBoundaryKind(int32_t k) {
    return k == kItaSwitch || k == kItaReadMode || k == kItaSpeaker || k == kItaSpeakerGender ||
           k == kItaWait || k == kItaReset || k == kItaVoiceChar || k == kItaArticulation ||
           k == kItaBeep || k == kItaDtmf;
}

// The in-band code of a region value.
const char* regionCode(int32_t value) {
    switch (value) {
    case kItaRegionPlus: return " \x11/+ ";
    case kItaRegionTilde: return "\x11/~";
    default: return " \x11/ ";
    }
}

}  // namespace

uint8_t ItaTppConvertByte(uint8_t b) { return b < 0x80 ? b : kToCp437[b - 0x80]; }

int32_t ItaTppConvertChars(ItaMessage* m, TppMarkerNode* chain) {
    if (!m || !m->text || !m->counts) return -1;
    uint32_t length = m->length;
    int32_t inserted = 0;
    bool inRegion = false;
    TppMarkerNode* t = chain;
    int32_t result = 0;
    for (uint32_t i = 0; i < length; ++i) {
        for (int c = static_cast<uint8_t>(m->counts[i]); c > 0 && t; --c, t = TppTokenNext(t)) {
            t->outPos += inserted;
            if (t->kind == kItaRegion) inRegion = !inRegion;
        }
        uint8_t original = static_cast<uint8_t>(m->text[i]);
        uint8_t b = ItaTppConvertByte(original);
        m->text[i] = static_cast<char>(b);
        if (inRegion) continue;
        const char* word = nullptr;
        if (original == 0x80)
            word = "EUR";
        else if (b == 0xE1)
            word = "ss";
        else if (b <= 0x0D || b >= 0xB0)
            m->text[i] = ' ';
        if (!word) continue;
        uint32_t extra = static_cast<uint32_t>(std::strlen(word)) - 1;
        if (!openGap(m, length, i + 1, extra)) {
            result = -1;
            break;
        }
        std::memcpy(m->text + i, word, extra + 1);
        length += extra;
        inserted += static_cast<int32_t>(extra);
        i += extra;
    }
    m->text[length] = '\0';
    m->length = static_cast<uint16_t>(length);
    return result;
}

// ---- in-band codes ---------------------------------------------------------------------

int32_t CItaTppInstance::InsertCodes(ItaMessage* m, TppMarkerNode* chain) {
    uint32_t length = m->length;
    if (length == 0) {
        for (TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
            if (t->kind == kItaSwitch) {
                const char* name = TppTokenName(t);
                size_t n = name ? std::strlen(name) : 0;
                if (n == 0 || n + 1 > m->capacity) return -1;
                std::memcpy(m->text, name, n + 1);
                std::memset(m->counts, 0, n);
                m->length = static_cast<uint16_t>(n);
                return 0;
            }
            if (t->kind == kItaArticulation) {
                if (m->capacity < 3) return -1;
                m->text[0] = 'A';
                m->text[1] = static_cast<char>(t->value);
                m->text[2] = '\0';
                m->counts[0] = m->counts[1] = 0;
                m->length = 2;
                return 0;
            }
        }
        m->text[0] = '\0';
        return 0;
    }

    int32_t inserted = 0;
    int32_t lastRegion = kItaRegionPhonetic;
    bool spell = false, address = false;
    int32_t result = 0;
    // Writes code before index at; the character there loses one count.
    auto put = [&](uint32_t& at, const char* code) {
        uint32_t n = static_cast<uint32_t>(std::strlen(code));
        if (!openGap(m, length, at, n)) return false;
        std::memcpy(m->text + at, code, n);
        length += n;
        at += n;
        inserted += static_cast<int32_t>(n);
        if (m->counts[at] > 0) --m->counts[at];
        return true;
    };
    TppMarkerNode* t = chain;
    for (uint32_t i = 0; i < length && result == 0; ++i) {
        int c = static_cast<uint8_t>(m->counts[i]);
        for (; c > 0 && t && result == 0; --c, t = TppTokenNext(t)) {
            t->outPos += inserted;
            char buf[8];
            bool ok = true;
            switch (t->kind) {
            case kItaRegion:
                if (t->value != kItaRegionNone) lastRegion = t->value;
                ok = put(i, regionCode(t->value == kItaRegionNone ? lastRegion : t->value));
                break;
            case kItaQuote: ok = put(i, " \x11\" "); break;
            case kItaPos:
                std::snprintf(buf, sizeof buf, " \x11@%c ", static_cast<char>(t->value));
                ok = put(i, buf);
                break;
            case kItaProsody:
                std::snprintf(buf, sizeof buf, " \x11P%c ", static_cast<char>('0' + t->value % 10));
                ok = put(i, buf);
                break;
            case kItaSpell:
                spell = !spell;
                if (address)
                    ok = put(i, spell ? " \x0F" "A  \x0F" "S " : " \x0F" "S  \x0F" "A ");
                else
                    ok = put(i, " \x0F" "S ");
                break;
            case kItaAddress:
                address = !address;
                if (!spell) ok = put(i, " \x0F" "A ");
                break;
            default: break;
            }
            if (!ok) result = -1;
        }
    }
    if (result == 0 && spell) {
        uint32_t at = length;
        if (!put(at, " \x0F" "S ")) result = -1;
    }
    if (result == 0 && address) {
        uint32_t at = length;
        if (!put(at, " \x0F" "A ")) result = -1;
    }
    m->text[length] = '\0';
    m->length = static_cast<uint16_t>(length);
    return result;
}

// ---- marker records --------------------------------------------------------------------

int32_t CItaTppInstance::TokensToMarkers(TppMarkerNode* chain, TppMarkerList* list) {
    static constexpr uint32_t kVoiceChar[9] = {0, 1, 5, 6, 8, 2, 4, 7, 3};
    const TppMarkerNode* unit = nullptr;
    uint32_t d = 0;
    auto stamp = [](lce::TtsMrkNode* n, const TppMarkerNode* t) {
        n->pcmPos = static_cast<uint32_t>(t->outPos);
        n->pcmLen = static_cast<uint32_t>(t->outLen);
    };
    auto record = [&](int32_t type, const TppMarkerNode* t, int32_t data) {
        int32_t r = TppMarkerListAdd(list, type, t->inPos, t->inLen, data);
        if (r == 0) stamp(list->last, t);
        return r != -1;
    };
    auto control = [&](const TppMarkerNode* t, uint32_t data) {
        int32_t r = TppMarkerListAddControl(list, t->inPos, t->inLen, static_cast<int32_t>(data));
        if (r == 0) stamp(list->last, t);
        return r != -1;
    };
    auto head = [&](const TppMarkerNode* t, uint32_t data) {
        if (TppMarkerListAddHead(list, t->inPos, t->inLen, static_cast<int32_t>(data)) != 0)
            return -1;
        stamp(list->first, t);
        return 0;
    };
    for (const TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
        uint32_t v = static_cast<uint32_t>(t->value);
        bool ok = true;
        switch (t->kind) {
        case kItaUnit:
            unit = t;
            d = 0x0101;
            break;
        case kItaWord: ok = record(2, t, 0x30); break;
        case kItaRate: ok = control(t, (v + 0x30) * 0x10000 + 4); break;
        case kItaPitch: ok = control(t, (v + 0x30) * 0x10000 + 2); break;
        case kItaVolume: ok = control(t, v * 0x10000 + 1); break;
        case kItaSpeaker: ok = control(t, (v + 0x30) * 0x10000 + 8); break;
        case kItaVoiceChar: ok = control(t, (v < 9 ? kVoiceChar[v] : 0) * 0x10000 + 16); break;
        case kItaSpeakerGender:
            d = (d & 0x0000FFFFu) | ((v & 0x20000u) ? 2u : 1u) << 16 | (v & 0xFFu) << 24;
            break;
        case kItaWait: ok = record(128, t, static_cast<int32_t>(v + 0x30)); break;
        case kItaPause: ok = record(32, t, static_cast<int32_t>(v)); break;
        case kItaBookmark: ok = record(8, t, static_cast<int32_t>(v)); break;
        case kItaSwitch: return head(t, (d & ~0xFFu) | 2);
        case kItaReset: return head(t, (d & ~0xFFFFu) | 0x80);
        case kItaArticulation: return head(t, (d & ~0xFFu) | 0x40);
        case kItaBeep:
            return head(t, (d & ~0xFFFFu) | 0x10 | static_cast<uint32_t>('0' + v % 10) << 8);
        case kItaDtmf: {
            uint32_t key = v < 10 ? '0' + v : 'a' + (v - 10) % 6;
            return head(t, (d & ~0xFFFFu) | 0x20 | key << 8);
        }
        default: break;
        }
        if (!ok) return -1;
    }
    if (!unit || (d & 0xFF) == 0) return -1;
    return head(unit, d);
}

void CItaTppInstance::CountMarkers(ItaMessage* m, const TppMarkerList* list) {
    std::memset(m->counts, 0, m->capacity);
    if (!list->first) return;
    uint32_t base = list->first->pcmPos;
    for (const lce::TtsMrkNode* n = list->first; n; n = TppMarkerNext(list, n)) {
        uint32_t at = n->pcmPos - base;
        if (at < m->capacity && static_cast<uint8_t>(m->counts[at]) < 0xFF) ++m->counts[at];
    }
}

void CItaTppInstance::ResNodeFree(lce::TtsMrkNode* chain) {
    if (chain && nodeFree_.fn) reinterpret_cast<TppNodeFreeFn>(nodeFree_.fn)(nodeFree_.user, chain);
}

// ---- spelling --------------------------------------------------------------------------

int32_t CItaTppInstance::ExpandSpell(int32_t from, int32_t to, TppMarkerNode* startToken,
                                     uint32_t* heldLen, char* work) {
    TppMarkerNode* head = tokens_.first;
    TppWordWork ww{};
    ww.text = work;
    for (int32_t c = from; c < to && c < static_cast<int32_t>(*heldLen);) {
        uint8_t ch = TppToLower(static_cast<uint8_t>(held_[c]));
        int digits = std::snprintf(work, kSpellWorkSize, "%u", static_cast<unsigned>(ch));
        uint16_t last = static_cast<uint16_t>(digits);
        if (!TppCharNameLookup(ItaTppCharNames, ww, 1, last, kSpellWorkSize - 1)) {
            ++c;
            continue;
        }
        uint32_t n = static_cast<uint32_t>(last) + 1;  // the name and a blank
        if (*heldLen + n - 1 > kTppTextMax) return -1;
        auto* grown = static_cast<char*>(table_.realloc(held_, *heldLen + n));
        if (!grown) return -1;
        held_ = grown;
        std::memmove(held_ + c + n, held_ + c + 1, *heldLen - static_cast<uint32_t>(c));
        std::memcpy(held_ + c, work, n - 1);
        held_[c + n - 1] = ' ';
        *heldLen += n - 1;
        for (TppMarkerNode* t = TppTokenNext(startToken); t; t = TppTokenNext(t))
            if (rel(t, head) > c) t->outPos += static_cast<int32_t>(n - 1);
        head->outLen += static_cast<int32_t>(n - 1);
        to += static_cast<int32_t>(n - 1);
        c += static_cast<int32_t>(n);
    }
    return 0;
}

int32_t CItaTppInstance::SpellOut() {
    TppMarkerNode* head = tokens_.first;
    if (!held_ || !head) return 0;
    auto* work = static_cast<char*>(table_.alloc(kSpellWorkSize));
    if (!work) return -1;
    uint32_t heldLen = static_cast<uint32_t>(std::strlen(held_));
    bool spelling = false, inRegion = false;
    int32_t start = 0;
    TppMarkerNode* startToken = head;
    int32_t r = 0;
    for (TppMarkerNode* t = TppTokenNext(head); t && r == 0; t = TppTokenNext(t)) {
        if (t->kind == kItaSpell) {
            if (t->value == 1 && !spelling) {
                spelling = true;
                start = rel(t, head);
                startToken = t;
            } else if (t->value != 1 && spelling) {
                if (!inRegion) r = ExpandSpell(start, rel(t, head), startToken, &heldLen, work);
                spelling = false;
            }
        } else if (t->kind == kItaRegion) {
            if (spelling && !inRegion) r = ExpandSpell(start, rel(t, head), startToken, &heldLen, work);
            inRegion = !inRegion;
            start = rel(t, head);
            startToken = t;
        }
    }
    if (r == 0 && spelling && !inRegion)
        r = ExpandSpell(start, static_cast<int32_t>(heldLen), startToken, &heldLen, work);
    table_.free(work);
    return r;
}

// ---- cutting ---------------------------------------------------------------------------

TppMarkerNode* CItaTppInstance::InsertAfterHead(int32_t kind, int32_t value) {
    TppMarkerNode* head = tokens_.first;
    TppMarkerNode* n = TppTokenNew(&table_);
    if (!n) return nullptr;
    n->kind = kind;
    n->inPos = head->inPos;
    n->outPos = head->outPos;
    n->value = value;
    TppMarkerNode* after = TppTokenNext(head);
    TppTokenSetNext(n, after);
    TppTokenSetNext(head, n);
    if (tokens_.last == head) tokens_.last = n;
    return n;
}

int32_t CItaTppInstance::WeightedCut(const char* text, uint16_t length, int32_t cut) {
    TppMarkerNode* head = tokens_.first;
    int32_t W = 0, V = 0, phase = 0, region = kItaRegionNone;
    TppMarkerNode* next = TppTokenNext(head);
    auto nextRegion = [&]() {
        while (next && !(next->kind == kItaRegion && rel(next, head) >= V)) next = TppTokenNext(next);
    };
    auto wt = [&](int32_t u) { return u < length ? weight(text[u]) : 2; };
    auto blankAt = [&](int32_t u) { return u >= 0 && u < length && isBlank(text[u]); };
    auto markAt = [&](int32_t u) {
        return u >= 0 && u + 1 < length && (text[u] == ',' || text[u] == ':') && blankAt(u + 1);
    };
    while (V < cut) {
        nextRegion();
        int32_t w = next && rel(next, head) < cut ? rel(next, head) : cut;
        if (region == kItaRegionNone) {
            int32_t u = V;
            if (phase == 0) {
                while (u < w && W < kLimitLow) W += wt(u++);
                if (u >= w && W < kLimitLow) goto whole;
                phase = 1;
            }
            if (phase == 1) {
                bool found = false;
                while (u < w - 1 && W < kLimitMid) {
                    if (markAt(u)) {
                        found = true;
                        break;
                    }
                    W += wt(u++);
                }
                if (found && W < kLimitMid) return u + 2;
                if (u >= w - 1 && W < kLimitMid) goto whole;
                phase = 2;
            }
            while (u < w && W < kLimitHigh && !blankAt(u)) W += wt(u++);
            if (u < w && W < kLimitHigh) return u + 1;
            if (u >= w && W < kLimitHigh) goto whole;
            for (int32_t t = u - 1; t >= V + 1; --t)
                if (blankAt(t)) return t + 1;
            while (u > V && W >= kLimitHigh) W -= wt(u--);
            return u + 1;
        } else {
            int32_t v = V;
            if (phase == 0) {
                if (W + (w - V) < kLimitLow) {
                    W += w - V;
                    goto whole;
                }
                v = V + kLimitLow - W - 1;
                if (v < V) v = V;
                phase = 1;
            }
            if (phase == 1) {
                bool found = false;
                while (v < w - 1 && v < V + kLimitMid - W - 1) {
                    if (markAt(v)) {
                        found = true;
                        break;
                    }
                    ++v;
                }
                if (found) return v + 2;
                if (v >= w - 1) {
                    W += w - V;
                    goto whole;
                }
                phase = 2;
            }
            while (v < V + kLimitHigh - W - 1 && v < w) {
                if (blankAt(v)) return v + 1;
                ++v;
            }
            if (v >= w) {
                W += w - V;
                goto whole;
            }
            int32_t top = V + kLimitHigh - W - 1;
            for (int32_t t = top; t >= V + 1; --t)
                if (blankAt(t)) return t + 1;
            for (int32_t t = top; t >= V + 1; --t) {
                if (t < length && text[t] == ']') return t + 1;
                if (t < length && text[t] == '[') return t - 1;
            }
            return V + kLimitHigh - W;
        }
    whole:
        V = w;
        if (next && rel(next, head) == w && w < cut) {
            region = next->value;
            next = TppTokenNext(next);
        }
    }
    return cut;
}

int32_t CItaTppInstance::ChunkUnits(uint16_t* length, TppTokenList* chain) {
    *chain = TppTokenList{};
    TppMarkerNode* head = tokens_.first;
    const char* text = held_ ? held_ + heldPos_ : "";
    const int32_t len = static_cast<int32_t>(std::strlen(text));
    TppSettings& s = *settings_;

    // A control sequence at the start is a message of its own.
    TppMarkerNode* ctl = nullptr;
    for (TppMarkerNode* t = TppTokenNext(head); t && rel(t, head) == 0; t = TppTokenNext(t))
        if (isControlKind(t->kind)) {
            ctl = t;
            break;
        }
    if (ctl) {
        s.region = kItaRegionNone;
        s.spell = s.address = 0;
        for (TppMarkerNode* t = head;; t = TppTokenNext(t)) {
            if (t->kind == kItaRegion) s.region = t->value;
            if (t->kind == kItaReadMode) s.readMode = t->value;
            if (t->kind == kItaSpell) s.spell = t->value;
            if (t->kind == kItaAddress) s.address = t->value;
            if (t == ctl) break;
        }
        if (ctl->kind == kItaReset) s.readMode = 2;
        *length = 0;
        chain->first = TppTokenNext(head);
        chain->last = ctl;
        TppMarkerNode* rest = TppTokenNext(ctl);
        TppTokenSetNext(ctl, nullptr);
        TppTokenSetNext(head, rest);
        if (!rest) tokens_.last = head;
        int32_t in = ctl->inPos + ctl->inLen, out = ctl->outPos + ctl->outLen;
        head->inLen -= in - head->inPos;
        head->inPos = in;
        head->outLen -= out - head->outPos;
        head->outPos = out;
        bool ok = true;
        if (s.spell != 0) ok = InsertAfterHead(kItaSpell, s.spell) && ok;
        if (s.address != 0) ok = InsertAfterHead(kItaAddress, s.address) && ok;
        return ok ? 0 : -1;
    }

    // Read mode and spelling at the start of the text.
    int32_t b = 0;
    while (b < len && isBlank(text[b])) ++b;
    int32_t spell = 0;
    for (TppMarkerNode* t = TppTokenNext(head); t && rel(t, head) < b + 1; t = TppTokenNext(t)) {
        if (t->kind == kItaReadMode) s.readMode = t->value;
        if (t->kind == kItaReset) s.readMode = 2;
        if (t->kind == kItaSpell) spell = t->value;
    }
    auto wordEnd = [&](int32_t from) {
        while (from < len && !isBlank(text[from])) ++from;
        return from;
    };
    int32_t L = len;
    switch (s.readMode) {
    case 0: {
        int regions = 0;
        TppMarkerNode* after = nullptr;
        for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
            if (t->kind != kItaRegion) continue;
            if (rel(t, head) < b + 1) ++regions;
            if (!after && rel(t, head) > b) after = t;
        }
        if (regions % 2)
            L = after ? rel(after, head) : len;
        else if (spell == 0)
            L = b < len ? b + 1 : len;
        else
            L = wordEnd(b);
        break;
    }
    case 1:
        if (spell == 0) {
            L = wordEnd(b);
        } else {
            int words = 0;
            for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t))
                if (t->kind == kItaWord && ++words == 2) {
                    L = rel(t, head);
                    break;
                }
        }
        break;
    default: break;
    }
    if (L > len) L = len;
    // Control sequences that force a boundary in front of them.
    for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
        int32_t p = rel(t, head);
        if (p <= 0) continue;
        if (p >= L) break;
        if (isBoundaryKind(t->kind)) {
            L = p;
            break;
        }
    }
    L = WeightedCut(text, static_cast<uint16_t>(len), L);
    if (L < 1) L = len < 1 ? len : 1;  // every cut moves on
    if (L > len) L = len;

    // State at the cut.
    s.spell = s.address = 0;
    s.region = kItaRegionNone;
    TppMarkerNode* lastBefore = head;
    TppMarkerNode* firstAfter = nullptr;
    for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
        if (rel(t, head) >= L) {
            firstAfter = t;
            break;
        }
        lastBefore = t;
        if (t->kind == kItaSpell) s.spell = t->value;
        if (t->kind == kItaAddress) s.address = t->value;
        if (t->kind == kItaRegion) s.region = t->value;
    }
    *length = static_cast<uint16_t>(L);

    if (L >= len) {
        // The rest of the text: every remaining token goes with it.
        *chain = tokens_;
        tokens_ = TppTokenList{};
        return 0;
    }

    TppMarkerNode* ch = TppTokenNew(&table_);
    if (!ch) return -1;
    ch->kind = kItaUnit;
    ch->inPos = head->inPos;
    ch->outPos = head->outPos;
    ch->outLen = L;
    ch->value = head->value;
    const TppMarkerNode* T = lastBefore;
    if (s.spell == 0) {
        ch->inLen = (T->inPos - head->inPos) + (T->kind >= kItaRegion ? T->inLen : 0) +
                    (L - rel(T, head));
    } else {
        int32_t spaces = 0;
        for (int32_t i = rel(T, head) < 0 ? 0 : rel(T, head); i < L; ++i) spaces += text[i] == ' ';
        ch->inLen = (T->inPos - head->inPos) + spaces;
    }
    if (firstAfter && rel(firstAfter, head) == L) {
        ch->inLen = firstAfter->inPos - head->inPos;
        ch->outLen = firstAfter->outPos - head->outPos;
    }
    // The chain: the new head and the tokens before the cut.
    TppMarkerNode* firstTok = TppTokenNext(head);
    if (firstTok && firstTok != firstAfter) {
        TppTokenSetNext(ch, firstTok);
        TppTokenSetNext(lastBefore, nullptr);
        chain->last = lastBefore;
    } else {
        chain->last = ch;
    }
    chain->first = ch;
    TppTokenSetNext(head, firstAfter);
    if (!firstAfter) tokens_.last = head;
    head->inPos += ch->inLen;
    head->inLen -= ch->inLen;
    head->outPos += ch->outLen;
    head->outLen -= ch->outLen;

    bool ok = true;
    if (s.region != kItaRegionNone) {
        if (firstAfter) {
            TppTokenList c = *chain;
            if (TppTokenListAdd(&c, &table_, kItaRegion, head->inPos, 0, head->outPos, 0,
                                kItaRegionNone) == 0)
                *chain = c;
            else
                ok = false;
        }
        ok = InsertAfterHead(kItaRegion, s.region) && ok;
    }
    if (s.spell != 0) ok = InsertAfterHead(kItaSpell, s.spell) && ok;
    if (s.address != 0) ok = InsertAfterHead(kItaAddress, s.address) && ok;
    return ok ? 0 : -1;
}

// ---- message ---------------------------------------------------------------------------

int32_t CItaTppInstance::BuildMessage(ItaMessage* m, lce::TtsMrkNode** markers) {
    TppText* text = TppTextCreate(&table_);
    if (!text) return -1;
    int32_t answer = 0;
    TppTokenList chain{};
    TppMarkerList list;
    TppMarkerListInit(&list);
    list.mask = static_cast<uint32_t>(settings_->mask);
    TppMarkerListSetNodeFuncs(&list, nodeAlloc_.user, nodeFree_.user,
                              reinterpret_cast<TppNodeAllocFn>(nodeAlloc_.fn),
                              reinterpret_cast<TppNodeFreeFn>(nodeFree_.fn));
    bool cut = (held_ && held_[heldPos_]) || tokens_.first;
    if (!cut) {
        table_.free(held_);
        held_ = nullptr;
        heldPos_ = 0;
        TppTokenListFree(&tokens_, &table_);
        int32_t r = lexer_.yylex(text, &tokens_);
        if (r == -1) {
            answer = 2;
        } else if (TppTextRemaining(text) == 0) {
            answer = -3;
            TppMarkerNode* head = tokens_.first;
            if (head && TppTokenNext(head)) {
                chain.first = TppTokenNext(head);
                chain.last = tokens_.last;
                TppTokenSetNext(head, nullptr);
                tokens_.last = head;
                m->length = 0;
                m->text[0] = '\0';
                InsertCodes(m, chain.first);
                TokensToMarkers(chain.first, &list);
                *markers = list.first;
                if (list.first) answer = 1;
                CountMarkers(m, &list);
            }
            TppTokenListFree(&tokens_, &table_);
        } else {
            TppMarkerNode* first = tokens_.first;
            uint32_t n = TppTextRemaining(text);
            if (first) {
                int32_t span = tokens_.last->outPos - first->outPos + 1;
                while (static_cast<int32_t>(n) < span && n < kTppTextMax) {
                    if (!TppTextAppend(text, " ")) break;
                    ++n;
                }
            }
            held_ = static_cast<char*>(table_.alloc(n + 1));
            if (!held_) {
                answer = -1;
            } else {
                TppTextRead(text, held_, static_cast<uint16_t>(n));
                held_[n] = '\0';
                heldPos_ = 0;
                if (SpellOut() != 0) answer = -1;
                cut = answer == 0;
            }
        }
    }
    if (cut && !tokens_.first) {
        // Text without a unit head cannot be told apart from the next unit.
        answer = -1;
        cut = false;
    }
    if (cut) {
        uint16_t L = 0;
        if (ChunkUnits(&L, &chain) != 0) {
            answer = -1;
        } else {
            if (L >= m->capacity) L = static_cast<uint16_t>(m->capacity - 1);
            std::memcpy(m->text, held_ + heldPos_, L);
            m->text[L] = '\0';
            m->first = 1;
            m->length = L;
            std::memset(m->counts, 0, L);
            if (chain.first) {
                int32_t base = chain.first->outPos;
                for (TppMarkerNode* t = chain.first; t; t = TppTokenNext(t)) {
                    int32_t at = t->outPos - base;
                    if (at >= 0 && at < m->capacity && static_cast<uint8_t>(m->counts[at]) < 0xFF)
                        ++m->counts[at];
                }
            }
            heldPos_ = static_cast<uint16_t>(heldPos_ + L);
            ItaTppConvertChars(m, chain.first);
            InsertCodes(m, chain.first);
            TokensToMarkers(chain.first, &list);
            *markers = list.first;
            CountMarkers(m, &list);
        }
    }
    TppTextFree(&text);
    TppTokenListFree(&chain, &table_);
    return answer;
}

}  // namespace ita
