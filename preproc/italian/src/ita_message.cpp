// Messages: the shared cutting, spelling, in-band and marker steps over this
// build's tokens, and the character conversion of this build.
#include <cstring>

#include "ita_tpp.h"
#include "preproc/tpp_fold.h"
#include "preproc/tpp_readings.h"

namespace ita {

namespace {

// 0x80..0xFF to code page 437, or to a near character or a blank where that
// code page has none.
// The capitals with a grave accent, which it lacks, become the small ones:
// the accent tells the word (È vero, PERCHÈ, CITTÀ), the case does not.
constexpr uint8_t kToCp437[128] = {
    0x80, 0x20, 0x2C, 0x9F, 0x22, 0x20, 0x20, 0x20,  // 0x80
    0x5E, 0x20, 0x53, 0x3C, 0x45, 0x20, 0x20, 0x20,  // 0x88
    0x20, 0x60, 0x27, 0x22, 0x22, 0x20, 0x20, 0x20,  // 0x90
    0x7E, 0x20, 0x73, 0x3E, 0x65, 0x20, 0x20, 0x59,  // 0x98
    0x20, 0xAD, 0x9B, 0x9C, 0x20, 0x9D, 0x7C, 0x15,  // 0xA0
    0x20, 0x20, 0xA6, 0xAE, 0xAA, 0x2D, 0x20, 0x20,  // 0xA8
    0xF8, 0xF1, 0xB2, 0xB3, 0x27, 0xE6, 0x20, 0xFA,  // 0xB0
    0x20, 0x20, 0xA7, 0xAF, 0xAC, 0xAB, 0x20, 0xA8,  // 0xB8
    0x85, 0x41, 0x41, 0x41, 0x8E, 0x8F, 0x92, 0x80,  // 0xC0
    0x8A, 0x90, 0x45, 0x45, 0x8D, 0x49, 0x49, 0x49,  // 0xC8
    0x44, 0xA5, 0x95, 0x4F, 0x4F, 0x4F, 0x99, 0x78,  // 0xD0
    0x20, 0x97, 0x55, 0x55, 0x9A, 0x59, 0xDE, 0xE1,  // 0xD8
    0x85, 0xA0, 0x83, 0x61, 0x84, 0x86, 0x91, 0x87,  // 0xE0
    0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // 0xE8
    0x64, 0xA4, 0x95, 0xA2, 0x93, 0x6F, 0x94, 0xF6,  // 0xF0
    0x20, 0x97, 0xA3, 0x96, 0x81, 0x79, 0x20, 0x98,  // 0xF8
};

// Shared kind of each of this build's kinds, and back.
constexpr int32_t kToShared[24] = {
    0,           kTppTokSwitch, kTppTokUnit,  kTppTokWord,          kTppTokRegion,
    kTppTokQuote, kTppTokPos,   kTppTokReadMode, kTppTokRate,       kTppTokPitch,
    kTppTokVolume, kTppTokSpeaker, kTppTokSpeakerGender, kTppTokWait, kTppTokReset,
    kTppTokProsody, kTppTokSpell, kTppTokAddress, kTppTokVoiceChar, kTppTokArticulation,
    kTppTokPause, kTppTokBeep,  kTppTokDtmf,  kTppTokBookmark,
};

// Inverts kToShared by linear search and returns the first build kind that matches. Shared kinds
// with no build kind become 0.
int32_t fromSharedKind(int32_t kind) {
    for (int32_t k = 1; k < 24; ++k)
        if (kToShared[k] == kind) return k;
    return 0;
}

// Makes room for n bytes before index at in both parts (part 1 gets zeros).
// False, with nothing moved, when the text would reach the capacity.
bool openGap(TppMsgRecord* m, uint32_t length, uint32_t at, uint32_t n) {
    // The strict >= keeps one byte free for the NUL written after the text. For example, with
    // capacity 100 and length 98, a gap of 2 is refused.
    if (length + n >= m->capacity) return false;
    // Both parts move together, so each count byte stays with its character.
    std::memmove(m->parts[0] + at + n, m->parts[0] + at, length - at);
    std::memmove(m->parts[1] + at + n, m->parts[1] + at, length - at);
    // The new bytes start with no tokens counted at them.
    std::memset(m->parts[1] + at, 0, n);
    return true;
}

}  // namespace

// The build's None maps to the shared end mark; unknown regions give -1.
int32_t ItaRegionToShared(int32_t region) {
    switch (region) {
    case kItaRegionPhonetic: return kTppRegionPhonetic;
    case kItaRegionPlus: return kTppRegionPlus;
    case kItaRegionTilde: return kTppRegionTilde;
    case kItaRegionNone: return kTppRegionEnd;
    default: return -1;
    }
}

// Every value but the three opening kinds comes back as None, including the end mark, so None
// survives a round trip.
int32_t ItaRegionFromShared(int32_t value) {
    switch (value) {
    case kTppRegionPhonetic: return kItaRegionPhonetic;
    case kTppRegionPlus: return kItaRegionPlus;
    case kTppRegionTilde: return kItaRegionTilde;
    default: return kItaRegionNone;
    }
}

// The value is converted before the kind, because the region test needs the build's kind. Kinds
// outside 1..23 become 0.
void ItaKindsToShared(TppMarkerNode* chain) {
    for (TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
        if (t->kind == kItaRegion) t->value = ItaRegionToShared(t->value);
        t->kind = t->kind > 0 && t->kind < 24 ? kToShared[t->kind] : 0;
    }
}

// Here the kind is converted first, so the region test again sees the build's kind.
void ItaKindsFromShared(TppMarkerNode* chain) {
    for (TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
        t->kind = fromSharedKind(t->kind);
        if (t->kind == kItaRegion) t->value = ItaRegionFromShared(t->value);
    }
}

// Turns the run of None region marks at the head of a chain into phonetic ones. It stops at the
// first region mark with any other value, and other tokens in the run are skipped.
void ItaOpenLoneEnds(TppMarkerNode* chain) {
    for (TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
        if (t->kind != kItaRegion) continue;
        if (t->value != kItaRegionNone) return;
        t->value = kItaRegionPhonetic;
    }
}

// Bytes below 0x80 pass unchanged; the upper half goes through kToCp437.
uint8_t ItaTppConvertByte(uint8_t b) { return b < 0x80 ? b : kToCp437[b - 0x80]; }

// Converts each character in place and widens some into several characters, keeping token
// positions in step. At each index, part 1 says how many chain tokens sit there, and each token's
// outPos grows by the characters inserted before it. Each region token toggles inRegion, and text
// inside a region is only converted. When a gap cannot be opened it answers -1 and keeps the text
// done so far.
int32_t ItaTppConvertChars(TppMsgRecord* m, TppMarkerNode* chain) {
    if (!m || !m->parts[0] || !m->parts[1]) return -1;
    char* text = m->parts[0];
    char* counts = m->parts[1];
    uint32_t length = m->length;
    int32_t inserted = 0;
    bool inRegion = false;
    TppMarkerNode* t = chain;
    int32_t result = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // The walk takes tokens in chain order, so it assumes the chain is sorted by position as
        // part 1 counts them.
        for (int c = static_cast<uint8_t>(counts[i]); c > 0 && t; --c, t = TppTokenNext(t)) {
            t->outPos += inserted;
            if (t->kind == kItaRegion) inRegion = !inRegion;
        }
        uint8_t original = static_cast<uint8_t>(text[i]);
        uint8_t b = ItaTppConvertByte(original);
        text[i] = static_cast<char>(b);
        if (inRegion) continue;
        const char* word = nullptr;
        // A letter Italian does not read becomes what its readers say for it.
        char folded[8] = {};
        // Folding looks at the original byte and converts its result byte by byte. A result of 8
        // or more characters is not used, since it would not fit folded with its NUL.
        if (const char* f = TppFoldLetter("ITI", original); f && std::strlen(f) < sizeof folded) {
            for (size_t k = 0; f[k]; ++k) folded[k] = static_cast<char>(ItaTppConvertByte(static_cast<uint8_t>(f[k])));
            word = folded;
        } else if (original == 0x80)
            word = "EUR";
        else if (b == 0xE1)
            word = "ss";
        else if (b <= 0x0D || b >= 0xB0)
            text[i] = ' ';
        if (!word) continue;
        // For example, "EUR" at i=4 in a text of 10: extra is 2, a gap opens at 5, the word fills
        // 4..6, length becomes 12, and the loop resumes at 7 with what was at 5.
        uint32_t extra = static_cast<uint32_t>(std::strlen(word)) - 1;
        if (!openGap(m, length, i + 1, extra)) {
            result = -1;
            break;
        }
        std::memcpy(text + i, word, extra + 1);
        length += extra;
        inserted += static_cast<int32_t>(extra);
        i += extra;
    }
    // openGap's strict check leaves room for this NUL.
    text[length] = '\0';
    m->length = static_cast<uint16_t>(length);
    return result;
}

// ---- the shared steps ------------------------------------------------------------

int32_t CItaTppInstance::ChunkUnits(uint16_t* length, TppMarkerNode** chain) {
    // The settings go to the shared step in its form and are copied back afterwards, so the next
    // cut continues from the region, spell, address and read mode reached.
    TppSettings& s = *settings_;
    ::TppSettings shared{ItaRegionToShared(s.region), s.spell, s.address, s.readMode,
                         static_cast<uint32_t>(s.mask), &table_};
    // The held tokens are in shared kinds only during the call; both they and the chain cut off
    // come back in the build's kinds.
    ItaKindsToShared(held_.tokens.first);
    const char* text = held_.text ? held_.text + held_.position : "";
    uint32_t left = held_.text ? held_.length - held_.position : 0;
    int32_t r = TppChunkUnits(&shared, length, chain, text, left, &held_.tokens);
    ItaKindsFromShared(held_.tokens.first);
    ItaKindsFromShared(*chain);
    s.region = ItaRegionFromShared(shared.regionKind);
    s.spell = shared.spell;
    s.address = shared.address;
    s.readMode = shared.readMode;
    return r;
}

// Readings are applied first and spelling only when they succeed. The kinds are converted back
// whatever the result.
int32_t CItaTppInstance::SpellOut() {
    ItaKindsToShared(held_.tokens.first);
    int32_t r = TppReadOut(&held_, &table_, &TppReadingsITI(), settings_->readMode);
    if (r == 0) r = TppSpellOut(&held_, &table_, &ItaTppCharNames);
    ItaKindsFromShared(held_.tokens.first);
    return r;
}

// In-band codes and marker records for a chain; the first record goes to the
// host, and part 1 counts the records per character.
void CItaTppInstance::MakeMarkers(TppMsgRecord* m, TppMarkerNode* chain,
                                  lce::TtsMrkNode** markers) {
    TppMarkerList list;
    TppMarkerListInit(&list);
    list.mask = static_cast<uint32_t>(settings_->mask);
    TppMarkerListSetNodeFuncs(&list, nodeAlloc_.user, nodeFree_.user,
                              reinterpret_cast<TppNodeAllocFn>(nodeAlloc_.fn),
                              reinterpret_cast<TppNodeFreeFn>(nodeFree_.fn));
    // Lone ends are opened before the kinds change, since ItaOpenLoneEnds compares the build's
    // kinds.
    ItaOpenLoneEnds(chain);
    ItaKindsToShared(chain);
    TppInsertCodes(m, chain);
    TppTokensToMarkers(chain, &list);
    *markers = list.first;
    // Part 1 is cleared across its whole capacity and then counts marker records per offset from
    // the first record's pcmPos. A count stops at 255, and offsets beyond the capacity are
    // skipped.
    std::memset(m->parts[1], 0, m->capacity);
    if (!list.first) return;
    uint32_t base = list.first->pcmPos;
    for (const lce::TtsMrkNode* n = list.first; n; n = TppMarkerNext(&list, n)) {
        uint32_t at = n->pcmPos - base;
        if (at < m->capacity && static_cast<uint8_t>(m->parts[1][at]) < 0xFF) ++m->parts[1][at];
    }
}

// ---- message ---------------------------------------------------------------------------

int32_t CItaTppInstance::BuildMessage(TppMsgRecord* m, lce::TtsMrkNode** markers) {
    // Either cuts the next piece from held text, or first scans a new unit and holds its text.
    // Answers 0, 1 for a last message made of markers only, 2 when no input is there yet, -3 when
    // nothing is left, and -1 on failure.
    TppText* text = TppTextCreate(&table_);
    if (!text) return -1;
    int32_t answer = 0;
    TppMarkerNode* chain = nullptr;
    // There is still something to cut while held text remains or held tokens are left.
    bool cut = (held_.text && held_.position < held_.length) || held_.tokens.first;
    if (!cut) {
        TppHeldDrop(&held_, &table_);
        int32_t r = lexer_.yylex(text, &held_.tokens);
        TppMarkerNode* head = held_.tokens.first;
        if (r == -1) {
            answer = 2;
        } else if (r == kTppScanLost) {
            answer = -1;  // the unit lacks text that could not be kept
            TppTokenListFree(&held_.tokens, &table_);
        } else if (TppTextRemaining(text) == 0) {
            // No text: the tokens after the unit head alone make the message.
            answer = -3;
            // The tokens after the head are cut off into chain, freed at the end. The head stays
            // alone in the held list, which is freed below.
            if (head && TppTokenNext(head)) {
                chain = TppTokenNext(head);
                TppTokenSetNext(head, nullptr);
                held_.tokens.last = head;
                m->length = 0;
                m->parts[0][0] = '\0';
                MakeMarkers(m, chain, markers);
                // Only when markers result is this the last message; otherwise -3 ends the run.
                if (*markers) answer = 1;
            }
            TppTokenListFree(&held_.tokens, &table_);
        } else if (!head) {
            answer = -1;  // text without a unit head cannot be delivered
        } else {
            uint32_t n = TppTextRemaining(text);
            // span covers every token position from the head to the last token. The text is padded
            // with blanks until it is that long: for example 5 characters with tokens at 0..6
            // gives a span of 7 and two blanks. Padding stops if an append fails.
            int32_t span = held_.tokens.last->outPos - head->outPos + 1;
            while (static_cast<int32_t>(n) < span && TppTextAppend(text, " ")) ++n;
            held_.text = static_cast<char*>(table_.alloc(n + 1));
            if (!held_.text) {
                answer = -1;
            } else {
                TppTextRead(text, held_.text, static_cast<uint16_t>(n));
                held_.text[n] = '\0';
                held_.length = n;
                held_.position = 0;
                // Readings and spelling run once per unit, over the whole held text, before any
                // cutting.
                cut = SpellOut() == 0;
                if (!cut) answer = -1;
            }
        }
    }
    if (cut && answer == 0) {
        uint16_t L = 0;
        if (ChunkUnits(&L, &chain) != 0) {
            answer = -1;
        } else {
            // L is kept below the capacity to leave room for the NUL.
            if (L >= m->capacity) L = static_cast<uint16_t>(m->capacity - 1);
            std::memcpy(m->parts[0], held_.text ? held_.text + held_.position : "", L);
            m->parts[0][L] = '\0';
            m->first = 1;
            m->length = L;
            // The counts per character are rebuilt from each token's offset from the first token,
            // stopping at 255.
            std::memset(m->parts[1], 0, L);
            if (chain) {
                int32_t base = chain->outPos;
                for (TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
                    int32_t at = t->outPos - base;
                    if (at >= 0 && at < m->capacity && static_cast<uint8_t>(m->parts[1][at]) < 0xFF)
                        ++m->parts[1][at];
                }
            }
            // The position moves on before conversion, so held text stays unconverted and the next
            // cut starts after this one.
            held_.position = static_cast<uint16_t>(held_.position + L);
            ItaTppConvertChars(m, chain);
            MakeMarkers(m, chain, markers);
        }
    }
    // The text and any chain cut off are freed on every path; the held tokens stay for the next
    // call.
    TppTextFree(&text);
    TppTokenChainFree(chain, &table_);
    return answer;
}

}  // namespace ita
