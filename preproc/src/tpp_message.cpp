/*
 * Turns a scanned unit of text and its token list into the messages handed to the host.
 * TppBuildMessage scans a new unit once the held text is used up. It pads the text so that every
 * token lies inside it, then applies readings and spelling, which rewrite text and token positions
 * in place. On each call it cuts one message with TppChunkUnits, copies that text, replaces
 * characters by symbol words, writes in-band codes and turns the tokens into marker records. All
 * cutting is done on output offsets measured from the list's head token, which moves forward past
 * each message. TppSettings carries region, spell and address across the cut so that the next
 * message reopens them.
 */
#include "preproc/tpp_message.h"
#include "preproc/tpp_readings.h"

#include <cstdio>
#include <cstring>

namespace {

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The kinds that become a message of their own when they open the text.
bool isControlKind(int32_t k) {
    return k == kTppTokSwitch || k == kTppTokReset || k == kTppTokArticulation ||
           k == kTppTokBeep || k == kTppTokDtmf;
}

// The kinds in front of which a message ends.
bool isBoundaryKind(int32_t k) {
    switch (k) {
    case kTppTokSwitch: case kTppTokReadMode: case kTppTokSpeaker: case kTppTokSpeakerGender:
    case kTppTokWait: case kTppTokReset: case kTppTokVoiceChar: case kTppTokArticulation:
    case kTppTokBeep: case kTppTokDtmf:
        return true;
    default:
        return false;
    }
}

// Digits and the listed symbols weigh 25, and any other byte weighs 2. The "&& c" is needed
// because strchr also finds the terminating NUL, which would otherwise give byte 0 the heavy
// weight.
uint16_t weightOf(uint8_t c) {
    if (c >= '0' && c <= '9') return 25;
    return std::strchr("()[]<>$%~+-/\\{}_", c) && c ? 25 : 2;
}

// The token's output offset from the head. Every position used in cutting is measured this way.
int32_t rel(const TppMarkerNode* t, const TppMarkerNode* head) { return t->outPos - head->outPos; }

// Returns nullptr when TppTokenNew fails. The lengths are left as TppTokenNew set them.
TppMarkerNode* newToken(const TppResourceTable* res, int32_t kind, int32_t inPos, int32_t outPos,
                        int32_t value) {
    TppMarkerNode* n = TppTokenNew(res);
    if (!n) return nullptr;
    n->kind = kind;
    n->inPos = inPos;
    n->outPos = outPos;
    n->value = value;
    return n;
}

// Puts a new token of the head's positions right after the head.
int32_t putAfterHead(TppTokenList* list, const TppResourceTable* res, int32_t kind, int32_t value) {
    // Expects the list to have a head. The new token shares the head's input and output positions.
    TppMarkerNode* head = list->first;
    TppMarkerNode* n = newToken(res, kind, head->inPos, head->outPos, value);
    if (!n) return -1;
    TppTokenSetNext(n, TppTokenNext(head));
    TppTokenSetNext(head, n);
    // Keeps last correct when the head was the final token.
    if (list->last == head) list->last = n;
    return 0;
}

// Puts the state carried over a cut after the head: head, address, spell,
// region, then the rest.
int32_t carryState(TppTokenList* list, const TppResourceTable* res, int32_t region, int32_t spell,
                   int32_t address) {
    // Each putAfterHead goes directly behind the head, so inserting region, then spell, then
    // address yields the reverse order. A failed insertion does not stop the others; it only makes
    // the result -1.
    int32_t r = 0;
    if (region != kTppRegionEnd && putAfterHead(list, res, kTppTokRegion, region) != 0) r = -1;
    if (spell != 0 && putAfterHead(list, res, kTppTokSpell, spell) != 0) r = -1;
    if (address != 0 && putAfterHead(list, res, kTppTokAddress, address) != 0) r = -1;
    return r;
}

// The result of a weighted cut: the message length L and the region kind in force at the cut.
struct Cut {
    uint32_t L;
    int32_t region;
    // Whether the cut lies inside a passage, where the last one opened and
    // the region kind in force before it.
    bool passage;
    int32_t openAt;
    int32_t outer;
};

bool endsSegment(const TppMarkerNode* t) { return t->kind == kTppTokRegion || t->kind == kTppTokPassage; }

// The weighted cut over text[0, L) with the region tokens of the list. A
// passage is cut as phonetic text.
Cut weightedCut(const char* text, uint32_t L, const TppMarkerNode* head) {
    // W is the weight gathered so far and V the start of the current segment. p is the phase: 0
    // while below the lower bound, 1 while looking for a comma or colon before the middle bound,
    // and 2 while looking for a blank before the upper bound. kind is the region kind of the
    // current segment.
    auto ch = [&](int32_t i) { return static_cast<uint8_t>(text[i]); };
    uint16_t W = 0;
    int32_t V = 0, p = 0, kind = kTppRegionEnd;
    bool passage = false;
    int32_t openAt = 0, saved = -1;
    const TppMarkerNode* next = TppTokenNext(head);
    const int32_t end = static_cast<int32_t>(L);
    // Packs the cut with the passage state. outer is the kind saved when the passage opened, or
    // region end when none was saved.
    auto cut = [&](int32_t at, int32_t k) {
        return Cut{static_cast<uint32_t>(at), k, passage, openAt, saved >= 0 ? saved : kTppRegionEnd};
    };
    for (;;) {
        // The segment ends at the next region token before L, or at L.
        while (next && (!endsSegment(next) || rel(next, head) < V)) next = TppTokenNext(next);
        // Only a region or passage token lying before L ends the segment early; otherwise the
        // segment runs to L.
        const bool atToken = next && endsSegment(next) && rel(next, head) < end;
        const int32_t w = atToken ? rel(next, head) : end;
        if (kind == kTppRegionEnd) {
            if (w > V) {
                int32_t u = V;
                if (p == 0) {
                    while (u < w && W < kTppCutLower) W = static_cast<uint16_t>(W + weightOf(ch(u++)));
                    if (u >= w && W < kTppCutLower) goto whole;
                    p = 1;
                }
                if (p == 1) {
                    bool found = false;
                    // Phase 1 cuts after the blank that follows a comma or colon, provided it
                    // comes before the middle bound. For "a, b" found at u = 1, the cut is at 3,
                    // so "a, " goes out.
                    while (u < w - 1 && W < kTppCutMiddle) {
                        if ((ch(u) == ',' || ch(u) == ':') && isBlank(ch(u + 1))) {
                            found = true;
                            break;
                        }
                        W = static_cast<uint16_t>(W + weightOf(ch(u++)));
                    }
                    if (found && W < kTppCutMiddle) return cut(u + 2, kind);
                    if (u >= w - 1 && W < kTppCutMiddle) goto whole;
                    p = 2;
                }
                // Phase 2 goes to the next blank while the weight stays under the upper bound, and
                // cuts just after that blank.
                while (u < w && W < kTppCutUpper && !isBlank(ch(u)))
                    W = static_cast<uint16_t>(W + weightOf(ch(u++)));
                if (u < w && isBlank(ch(u)) && W < kTppCutUpper) return cut(u + 1, kind);
                if (u >= w && W < kTppCutUpper) goto whole;
                // Hard cut: after the last blank, else where the weight fits.
                for (int32_t t = u - 1; t >= V + 1; --t)
                    if (isBlank(ch(t))) return cut(t + 1, kind);
                while (u > V && W >= kTppCutUpper) W = static_cast<uint16_t>(W - weightOf(ch(u--)));
                return cut(u + 1, kind);
            }
        } else if (kind == kTppRegionEmail || kind == kTppRegionWeb) {
            // Each address character weighs 8 in an e-mail region and 11 in a web region. An
            // address is never split: either the whole segment fits, or the cut is placed before
            // it.
            const uint32_t weight = static_cast<uint32_t>(w - V) * (kind == kTppRegionEmail ? 8u : 11u);
            if (W + weight > kTppCutUpper) {
                // An address heavier than a whole message goes out whole on
                // its own rather than being cut to nothing again and again.
                if (V == 0) return cut(w, kind);
                // The cut falls before the address, so no region is open at the cut.
                return cut(V, kTppRegionEnd);
            }
            W = static_cast<uint16_t>(W + weight);
            // The phase is raised from the weight reached, so that text after the address starts
            // in the phase it has reached.
            if (W > kTppCutMiddle) p = 2;
            else if (W > kTppCutLower) p = 1;
        } else {
            // Phonetic text: weight 1 per character, cut on positions.
            int32_t v = V;
            if (p == 0) {
                if (W + (w - V) < kTppCutLower) goto phonWhole;
                // Phonetic text weighs 1 per character, so the position where the lower bound is
                // reached is found by arithmetic. With W = 0, v starts kTppCutLower - 1 characters
                // into the segment.
                v = V + kTppCutLower - W - 1;
                if (v < V) v = V;
                p = 1;
            }
            if (p == 1) {
                // Looks for a comma or colon followed by a blank, up to the position where the
                // middle bound is reached.
                while (v < w - 1 && v < V + kTppCutMiddle - W - 1) {
                    if ((ch(v) == ',' || ch(v) == ':') && isBlank(ch(v + 1)))
                        return cut(v + 2, kind);
                    ++v;
                }
                if (v >= w - 1) goto phonWhole;
                p = 2;
            }
            // Looks for a blank up to the position where the upper bound is reached.
            while (v < V + kTppCutUpper - W - 1 && v < w) {
                if (isBlank(ch(v))) return cut(v + 1, kind);
                ++v;
            }
            if (v >= w) goto phonWhole;
            {
                // top is the last position the upper bound allows. The cut is placed after the
                // last blank before it; failing that, after a closing bracket, or at t - 1 for an
                // opening bracket at t.
                const int32_t top = V + kTppCutUpper - W - 1;
                for (int32_t t = top; t >= V + 1; --t)
                    if (isBlank(ch(t))) return cut(t + 1, kind);
                for (int32_t t = top; t >= V + 1; --t) {
                    if (ch(t) == ']') return cut(t + 1, kind);
                    if (ch(t) == '[' && t - 1 > 0) return cut(t - 1, kind);
                }
                // Last resort: cut at the upper bound itself, but never at less than 1.
                const int32_t l = V + kTppCutUpper - W;
                return cut(l > 0 ? l : 1, kind);
            }
        phonWhole:
            // The whole phonetic segment fits, so its length is added as its weight.
            W = static_cast<uint16_t>(W + (w - V));
        }
    whole:
        // The next segment starts where this one ended.
        V = w;
        // No region or passage token lies before L, so the cut is at L with the current kind.
        if (!atToken) return cut(end, kind);
        // Opening a passage saves the current kind, switches to phonetic text and records where it
        // opened. Closing it restores the saved kind.
        if (next->kind == kTppTokPassage) {
            if (next->value == 1) {
                saved = kind;
                kind = kTppRegionPhonetic;
                passage = true;
                openAt = w;
            } else {
                kind = saved >= 0 ? saved : kTppRegionEnd;
                saved = -1;
                passage = false;
            }
        } else {
            // A region token's value becomes the kind; the region end value returns to plain text.
            kind = next->value;
        }
        next = TppTokenNext(next);
    }
}

}  // namespace

// Does nothing for a null pointer. Read mode 2 lets a message take the whole text.
void TppSettingsInit(TppSettings* s, const TppResourceTable* res) {
    if (!s) return;
    s->regionKind = kTppRegionEnd;
    s->spell = 0;
    s->address = 0;
    s->readMode = 2;
    s->mask = kTppDefaultMask;
    s->resources = res;
}

// Without a symbol table, each byte maps to a one-character string of itself, built once. Byte 0
// maps to an empty string, which substitute treats as a deleted character.
const char* TppSymbolWord(const char* const* symbols, uint8_t byte) {
    struct Same {
        char s[256][2];
        Same() {
            for (int i = 0; i < 256; ++i) s[i][0] = static_cast<char>(i), s[i][1] = '\0';
        }
    };
    static const Same same;
    return symbols ? symbols[byte] : same.s[byte];
}

// ---- cutting ------------------------------------------------------------------

namespace {

// The first control sequence at the head's place, if any.
TppMarkerNode* openingControl(TppMarkerNode* head) {
    // Only tokens at the head's own output position count as opening the text.
    for (TppMarkerNode* t = TppTokenNext(head); t && t->outPos == head->outPos; t = TppTokenNext(t))
        if (isControlKind(t->kind)) return t;
    return nullptr;
}

// A control sequence that opens the text is a message of its own: the
// tokens up to it go out, the state they set is kept.
int32_t cutAtControl(TppSettings* st, TppMarkerNode** chain, TppTokenList* list, TppMarkerNode* head,
                     TppMarkerNode* control) {
    // The state is rebuilt by replaying every token from the head up to and including the control.
    st->regionKind = kTppRegionEnd;
    st->spell = st->address = 0;
    for (TppMarkerNode* t = head; t; t = TppTokenNext(t)) {
        if (t->kind == kTppTokRegion) st->regionKind = t->value;
        if (t->kind == kTppTokReadMode) st->readMode = t->value;
        if (t->kind == kTppTokSpell) st->spell = t->value;
        if (t->kind == kTppTokAddress) st->address = t->value;
        if (t == control) break;
    }
    // A reset control returns the read mode to 2.
    if (control->kind == kTppTokReset) st->readMode = 2;
    // Unlinks the tokens from just after the head up to the control as the message's chain; the
    // head then links to the tokens after it.
    TppMarkerNode* rest = TppTokenNext(control);
    *chain = TppTokenNext(head);
    TppTokenSetNext(control, nullptr);
    TppTokenSetNext(head, rest);
    if (list->last == control) list->last = head;
    // The head moves past the control's input and output extents. Its lengths shrink by the same
    // amounts and are clamped at 0.
    const int32_t in = control->inPos + control->inLen, out = control->outPos + control->outLen;
    head->inLen -= in - head->inPos;
    head->outLen -= out - head->outPos;
    if (head->inLen < 0) head->inLen = 0;
    if (head->outLen < 0) head->outLen = 0;
    head->inPos = in;
    head->outPos = out;
    // Puts the state tokens back after the head, so that the next message starts in the same
    // region, spell and address state.
    return carryState(list, st->resources, st->regionKind, st->spell, st->address);
}

// Read mode and spell value where the text starts (at b, its first
// character that is not blank); the spell value is returned.
int32_t readStartState(TppSettings* st, TppMarkerNode* head, uint32_t b) {
    // Tokens at offsets up to and including b count toward the start state. A reset token sets
    // read mode 2, and the last spell token gives the spell value.
    int32_t spell = 0;
    for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
        if (rel(t, head) >= static_cast<int32_t>(b + 1)) break;
        if (t->kind == kTppTokReadMode) st->readMode = t->value;
        if (t->kind == kTppTokReset) st->readMode = 2;
        if (t->kind == kTppTokSpell) spell = t->value;
    }
    st->spell = spell;
    return spell;
}

// The length the read mode lets a message have: a letter, a word, or (read
// mode 2) the whole text.
uint32_t cutByReadMode(const TppSettings* st, const char* text, uint32_t T, TppMarkerNode* head, uint32_t b,
                       int32_t spell) {
    auto ch = [&](uint32_t i) { return static_cast<uint8_t>(text[i]); };
    auto wordEnd = [&]() {
        uint32_t i = b;
        while (i < T && !isBlank(ch(i))) ++i;
        return i;
    };
    uint32_t L = T;
    // In read mode 0, an odd count of region or passage tokens up to b means b lies inside a
    // region. The message then runs to the next such token after b, or to T. Otherwise it is one
    // character, or one word while spelling; for example, b = 0 with no tokens gives L = 1.
    if (st->readMode == 0) {
        int32_t regions = 0;
        const TppMarkerNode* after = nullptr;
        for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
            if (!endsSegment(t)) continue;  // a passage counts as a region
            if (rel(t, head) < static_cast<int32_t>(b + 1)) ++regions;
            else if (!after && rel(t, head) > static_cast<int32_t>(b)) after = t;
        }
        if (regions % 2 == 1) L = after ? static_cast<uint32_t>(rel(after, head)) : T;
        else if (spell == 0) L = b < T ? b + 1 : T;
        else L = wordEnd();
    } else if (st->readMode == 1) {
        // In read mode 1, a message is one word. While spelling, it runs up to the second word
        // token instead, since the spelled names of a word contain blanks.
        if (spell == 0) {
            L = wordEnd();
        } else {
            int32_t words = 0;
            for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t))
                if (t->kind == kTppTokWord && ++words == 2) {
                    if (rel(t, head) > 0) L = static_cast<uint32_t>(rel(t, head));
                    break;
                }
        }
    }
    // A length of 0 falls back to the whole text.
    if (L > T) L = T;
    if (L == 0) L = T;
    return L;
}

// Some controls end the message in front of them; a caller's limit ends it
// after the last blank before it.
uint32_t cutAtBoundary(const char* text, TppMarkerNode* head, uint32_t L, uint32_t limit) {
    // The first boundary token strictly between 0 and L shortens the message to end in front of
    // it. A boundary at offset 0 is skipped so the message is not empty.
    for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
        const int32_t r = rel(t, head);
        if (r <= 0) continue;
        if (r >= static_cast<int32_t>(L)) break;
        if (isBoundaryKind(t->kind)) {
            L = static_cast<uint32_t>(r);
            break;
        }
    }
    // The limit comes from fittingLength. The cut goes after the last space before the limit,
    // looking down to index 1; for example, limit 10 with a space at 6 gives L = 7. Only ' '
    // counts here, not tabs.
    if (L > limit && limit > 0) {
        L = limit;
        for (uint32_t i = limit - 1; i > 0; --i)
            if (text[i] == ' ') {
                L = i + 1;
                break;
            }
    }
    return L;
}

// Where a weighted cut leaves a passage: a message never ends inside one,
// unless the passage opens the message and is longer than one: then it is
// cut where the weight says.
struct PassageAtCut {
    bool cut = false;                            // the passage is cut
    const TppMarkerNode* closeAtCut = nullptr;  // a passage that ends right at the cut goes with it
};

// When the cut lies inside a passage, the region kind after it returns to the one outside the
// passage. There are three outcomes. A closing passage token exactly at L goes with the message. A
// passage that opened after the start and before L pushes the cut back to its opening. Otherwise
// the passage itself is cut.
PassageAtCut placePassage(TppSettings* st, const Cut& cut, TppMarkerNode* head, uint32_t* L) {
    PassageAtCut p;
    if (!cut.passage) return p;
    st->regionKind = cut.outer;
    const TppMarkerNode* at = TppTokenNext(head);
    while (at && rel(at, head) < static_cast<int32_t>(*L)) at = TppTokenNext(at);
    if (at && at->kind == kTppTokPassage && at->value == 0 && rel(at, head) == static_cast<int32_t>(*L))
        p.closeAtCut = at;
    else if (cut.openAt > 0 && static_cast<uint32_t>(cut.openAt) < *L)
        *L = static_cast<uint32_t>(cut.openAt);
    else
        p.cut = true;
    return p;
}

// The input characters the message's L output characters came from.
int32_t inputLength(const TppSettings* st, const char* text, TppMarkerNode* head, TppMarkerNode* last,
                    TppMarkerNode* firstAfter, uint32_t L) {
    int32_t inLen;
    // When a token sits exactly at the cut, its input position gives the input length directly.
    if (firstAfter && rel(firstAfter, head) == static_cast<int32_t>(L)) {
        inLen = firstAfter->inPos - head->inPos;
    } else if (st->spell == 0) {
        // An input marker's length is the host's, not the scanner's.
        const bool own = last->kind >= 4 && last->kind != kTppTokInput;
        // Without spelling, the input runs to the last token, plus that token's own length, plus
        // one input character for each output character after it.
        inLen = last->inPos - head->inPos + (own ? last->inLen : 0) + (static_cast<int32_t>(L) - rel(last, head));
    } else {
        // While spelling, each character was replaced by its name and a space, so each space after
        // the last token stands for one input character.
        inLen = last->inPos - head->inPos;
        for (int32_t i = rel(last, head); i < static_cast<int32_t>(L); ++i)
            if (i >= 0 && text[static_cast<uint32_t>(i)] == ' ') ++inLen;
    }
    return inLen < 0 ? 0 : inLen;
}

// The message's chain: a unit token and the tokens before the cut, closed
// where the cut leaves a region or passage open; the head moves past it.
int32_t cutChain(TppSettings* st, TppMarkerNode** chain, TppTokenList* list, TppMarkerNode* head,
                 TppMarkerNode* last, TppMarkerNode* firstAfter, int32_t inLen, uint32_t L, bool passageCut) {
    // chainTail is null when no token lies before the cut. The chain is then only the new unit
    // token.
    const TppResourceTable* res = st->resources;
    TppMarkerNode* first = TppTokenNext(head);
    TppMarkerNode* chainTail = last == head ? nullptr : last;
    if (chainTail) TppTokenSetNext(chainTail, nullptr);
    // The head now links straight to the first token after the cut.
    TppTokenSetNext(head, firstAfter);
    if (!firstAfter) list->last = head;
    if (!chainTail) first = nullptr;

    int32_t result = 0;
    // The unit token takes the head's positions and value, with the message's input and output
    // lengths. If it cannot be made, the chain is just the plain tokens and the result is -1.
    TppMarkerNode* unit = newToken(res, kTppTokUnit, head->inPos, head->outPos, head->value);
    if (unit) {
        unit->inLen = inLen;
        unit->outLen = static_cast<int32_t>(L);
        TppTokenSetNext(unit, first);
        *chain = unit;
        if (!chainTail) chainTail = unit;
    } else {
        *chain = first;
        result = -1;
    }
    // The input and output positions where the next message starts.
    const int32_t cutIn = head->inPos + inLen, cutOut = head->outPos + static_cast<int32_t>(L);
    // A message cut inside a region (or passage) closes it; the rest opens it again.
    auto close = [&](int32_t kind, int32_t value) {
        TppMarkerNode* end = newToken(res, kind, cutIn, cutOut, value);
        if (!end) {
            result = -1;
            return;
        }
        TppTokenSetNext(chainTail, end);
        chainTail = end;
    };
    // The passage is closed before the region, and both closing tokens sit at the cut position.
    if (passageCut && chainTail) close(kTppTokPassage, 0);
    if (st->regionKind != kTppRegionEnd && chainTail) close(kTppTokRegion, kTppRegionEnd);
    // The head advances past the message. Its lengths shrink and are clamped at 0.
    head->inLen -= inLen;
    head->outLen -= static_cast<int32_t>(L);
    if (head->inLen < 0) head->inLen = 0;
    if (head->outLen < 0) head->outLen = 0;
    head->inPos = cutIn;
    head->outPos = cutOut;
    // The passage is reopened first, and carryState then inserts ahead of it. The head is followed
    // by address, spell, region, then the passage.
    if (passageCut && putAfterHead(list, res, kTppTokPassage, 1) != 0) result = -1;
    if (carryState(list, res, st->regionKind, st->spell, st->address) != 0) result = -1;
    return result;
}

// All tokens go out with the message.
int32_t takeAll(TppMarkerNode** chain, TppTokenList* list, TppMarkerNode* head) {
    *chain = head;
    list->first = list->last = nullptr;
    return 0;
}

}  // namespace

// Cuts one message off the front of the text. It returns 0 with length 0 and a null chain when the
// list is empty, and a control at the head's position becomes a message of its own. Otherwise it
// applies, in order, the read mode, the boundary controls and the fitting limit, then the weighted
// cut and the passage rules.
int32_t TppChunkUnits(TppSettings* st, uint16_t* length, TppMarkerNode** chain, const char* text,
                      uint32_t T, TppTokenList* list, const TppMessageConfig* config, uint32_t limit) {
    *length = 0;
    *chain = nullptr;
    TppMarkerNode* head = list->first;
    if (!head) return 0;
    if (TppMarkerNode* control = openingControl(head)) return cutAtControl(st, chain, list, head, control);
    // Tokens always lie inside the text; should none be left, they go out
    // together rather than being cut again and again.
    if (T == 0) return takeAll(chain, list, head);

    // b is the first character that is not blank.
    uint32_t b = 0;
    while (b < T && isBlank(static_cast<uint8_t>(text[b]))) ++b;
    const int32_t spell = readStartState(st, head, b);
    uint32_t L = cutByReadMode(st, text, T, head, b, spell);
    L = cutAtBoundary(text, head, L, limit);

    const Cut cut = weightedCut(text, L, head);
    L = cut.L;
    if (L > T) L = T;
    // The region kind in force at the cut. placePassage may replace it with the kind outside a
    // passage.
    st->regionKind = cut.region;
    const PassageAtCut passage = placePassage(st, cut, head, &L);
    // A zero-length cut fails only when the language's message configuration asks for it.
    if (L == 0 && config && config->zeroCutFails) return -1;

    // The state at the cut.
    st->spell = st->address = 0;
    TppMarkerNode* last = head;  // last token before the cut
    TppMarkerNode* firstAfter = nullptr;
    // Replays the spell and address tokens before the cut. A passage close lying exactly at L is
    // still taken into the message.
    for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
        if (rel(t, head) >= static_cast<int32_t>(L) && t != passage.closeAtCut) {
            firstAfter = t;
            break;
        }
        if (t->kind == kTppTokSpell) st->spell = t->value;
        if (t->kind == kTppTokAddress) st->address = t->value;
        last = t;
    }
    *length = static_cast<uint16_t>(L);
    // With nothing after the cut and the whole text taken, the whole list goes out, head included.
    if (!firstAfter && L >= T) return takeAll(chain, list, head);
    const int32_t inLen = inputLength(st, text, head, last, firstAfter, L);
    return cutChain(st, chain, list, head, last, firstAfter, inLen, L, passage.cut);
}

// ---- spelling -----------------------------------------------------------------

int32_t TppSpellOut(TppHeld* held, const TppResourceTable* res, const TppWordList* names) {
    // Returns 0 without doing anything when there are no character names, no head or no text. A
    // spell token with value 1 starts spelling and any other value ends it. A region value above
    // 31 pauses spelling until the next region end.
    TppMarkerNode* head = held->tokens.first;
    if (!names || !head || !held->text) return 0;
    bool spelling = false, phonetic = false;
    uint32_t i = 0;  // next character that may be spelled
    TppMarkerNode* start = nullptr;
    // Spells characters from i up to (not including) the token's position,
    // re-read after every expansion as the token moves with the text.
    auto spellUpTo = [&](const TppMarkerNode* until) -> int32_t {
        for (;;) {
            const uint32_t end = until ? static_cast<uint32_t>(rel(until, head)) : held->length;
            if (i >= end || i >= held->length) return 0;
            // The lowercased byte is written as decimal digits and looked up as a character name.
            // A byte without a name is left in the text unchanged.
            const uint8_t c = TppToLower(static_cast<uint8_t>(held->text[i]));
            char buf[kTppWorkCodes + 8];
            const int digits = std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(c));
            TppWordWork work{};
            work.text = buf;
            uint16_t last = static_cast<uint16_t>(digits);
            if (!TppCharNameLookup(*names, work, 1, last, sizeof buf - 2)) {
                ++i;
                continue;
            }
            const uint32_t nameLen = last;
            // The name followed by a space replaces one character, so the text grows by n - 1.
            buf[nameLen] = ' ';
            const uint32_t n = nameLen + 1;
            if (held->length + n - 1 > kTppTextMax) return -1;
            auto* grown = static_cast<char*>(res->realloc(held->text, held->length + n));
            if (!grown) return -1;
            held->text = grown;
            // Moves the rest of the text from i + 1, including its terminator, to make room for
            // the name.
            std::memmove(grown + i + n, grown + i + 1, held->length - i);  // terminator included
            std::memcpy(grown + i, buf, n);
            held->length += n - 1;
            const int32_t at = head->outPos + static_cast<int32_t>(i);
            bool afterStart = false;
            // Only tokens after the token that started spelling, and lying beyond the spelled
            // character, move with the text.
            for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
                if (afterStart && t->outPos > at) t->outPos += static_cast<int32_t>(n - 1);
                if (t == start) afterStart = true;
            }
            head->outLen += static_cast<int32_t>(n - 1);
            // Skips past the inserted name, so the name itself is never spelled again.
            i += n;
        }
    };
    for (TppMarkerNode* t = TppTokenNext(head); t; t = TppTokenNext(t)) {
        // While spelling outside phonetic text, characters are spelled up to each token before
        // that token is read.
        if (spelling && !phonetic && spellUpTo(t) != 0) return -1;
        const uint32_t at = static_cast<uint32_t>(rel(t, head) > 0 ? rel(t, head) : 0);
        if (t->kind == kTppTokSpell) {
            if (t->value == 1 && !spelling) {
                spelling = true;
                start = t;
                if (i < at) i = at;
            } else if (t->value != 1) {
                spelling = false;
            }
        } else if (t->kind == kTppTokRegion) {
            if (t->value > 31) {
                phonetic = true;
            } else if (t->value == kTppRegionEnd && phonetic) {
                phonetic = false;
                if (i < at) i = at;
            }
        }
        // When not spelling, i jumps to the token, so the text before it stays as it is.
        if (!spelling || phonetic) {
            if (i < at) i = at;
        }
    }
    if (spelling && !phonetic && spellUpTo(nullptr) != 0) return -1;
    return 0;
}

// ---- substitution and codes -----------------------------------------------------

namespace {

// Index of a token in the message, or -1 before it.
int32_t indexOf(const TppMarkerNode* t, int32_t base) { return t->outPos - base; }

}  // namespace

namespace {

// Adds by to the output position of every token in the chain.
void shiftChain(TppMarkerNode* chain, int32_t by) {
    if (by == 0) return;
    for (TppMarkerNode* t = chain; t; t = TppTokenNext(t)) t->outPos += by;
}

int32_t substitute(TppMsgRecord* rec, TppMarkerNode* chain, const char* const* symbols);
int32_t insertCodes(TppMsgRecord* rec, TppMarkerNode* chain);

}  // namespace

// After a successful substitution, the chain is shifted by the running offset, and the offset
// grows by the change in length. For example, offset 5 and a message growing from 10 to 13
// characters move the tokens by 5 and leave the offset at 8.
int32_t TppSubstituteChars(TppMsgRecord* rec, TppMarkerNode* chain, const char* const* symbols,
                           int32_t* offset) {
    const int32_t before = rec ? rec->length : 0;
    const int32_t r = substitute(rec, chain, symbols);
    if (r == 0 && offset) {
        shiftChain(chain, *offset);
        *offset += rec->length - before;
    }
    return r;
}

int32_t TppInsertCodes(TppMsgRecord* rec, TppMarkerNode* chain, int32_t* offset) {
    const int32_t before = rec ? rec->length : 0;
    const int32_t r = insertCodes(rec, chain);
    if (r == 0 && offset) {
        shiftChain(chain, *offset);
        // A message without text gets a name, not codes.
        if (before > 0) *offset += rec->length - before;
    }
    return r;
}

namespace {

// Replaces each character by its symbol word. A character whose word is empty is deleted, and its
// tokens move on to the next character. The first pass only measures the new length and fails
// without changing anything when it would not fit in cap - 1.
int32_t substitute(TppMsgRecord* rec, TppMarkerNode* chain, const char* const* symbols) {
    if (!rec || !rec->parts[0]) return -1;
    const uint32_t len = rec->length;
    const uint32_t cap = rec->capacity < kTppPartCapacity ? rec->capacity : kTppPartCapacity;
    if (len == 0) return 0;
    if (len >= cap) return -1;
    const int32_t base = chain ? chain->outPos : 0;
    uint16_t counts[kTppPartCapacity + 1] = {};
    for (const TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
        const int32_t i = indexOf(t, base);
        // Counts the tokens at each character position of the message.
        if (i >= 0 && static_cast<uint32_t>(i) < len) ++counts[i];
    }
    const auto* text = reinterpret_cast<const uint8_t*>(rec->parts[0]);
    // First pass: the new length, so that nothing changes when it would not fit.
    uint32_t total = 0;
    {
        uint16_t carried = 0;
        for (uint32_t j = 0; j < len; ++j) {
            const char* e = TppSymbolWord(symbols, text[j]);
            const uint32_t n = e ? static_cast<uint32_t>(std::strlen(e)) : 0;
            if (n == 0) {
                carried = static_cast<uint16_t>(carried + counts[j]);
                if (j == len - 1 && carried > 0) ++total;
                continue;
            }
            carried = 0;
            total += n;
        }
        if (total > cap - 1u) return -1;
    }
    char out[kTppPartCapacity];
    uint8_t marks[kTppPartCapacity];
    uint16_t map[kTppPartCapacity + 1];
    uint32_t k = 0;
    uint16_t carried = 0;
    for (uint32_t j = 0; j < len; ++j) {
        // map records where each input character starts in the output. For example, if '&' had a
        // three-letter word, "a&b" would become 5 characters, map would be {0, 1, 4, 5}, and a
        // token at index 2 would move to 4.
        map[j] = static_cast<uint16_t>(k);
        const char* e = TppSymbolWord(symbols, text[j]);
        const uint32_t n = e ? static_cast<uint32_t>(std::strlen(e)) : 0;
        const uint16_t here = static_cast<uint16_t>(carried + counts[j]);
        if (n == 0) {
            if (j == len - 1 && here > 0) {
                // A deleted last character keeps its tokens as a space.
                marks[k] = static_cast<uint8_t>(here);
                out[k++] = ' ';
            } else {
                carried = here;  // the tokens move on to the next character
            }
            continue;
        }
        carried = 0;
        std::memcpy(out + k, e, n);
        // The token count goes on the first character of a word, and the rest of the word's
        // characters get 0.
        marks[k] = static_cast<uint8_t>(here);
        std::memset(marks + k + 1, 0, n - 1);
        k += n;
    }
    map[len] = static_cast<uint16_t>(k);
    for (TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
        const int32_t i = indexOf(t, base);
        if (i < 0) continue;
        // Tokens past the text keep their distance from its end.
        t->outPos = base + (static_cast<uint32_t>(i) <= len ? map[i] : static_cast<int32_t>(k) + (i - static_cast<int32_t>(len)));
    }
    std::memcpy(rec->parts[0], out, k);
    rec->parts[0][k] = '\0';
    if (rec->parts[1]) std::memcpy(rec->parts[1], marks, k);
    rec->length = static_cast<uint16_t>(k);
    return 0;
}

struct CodeState {
    int32_t region = kTppRegionEnd;  // last region value seen
    bool spell = false, address = false;
};

// The in-band code a token writes, into buf; its length (0: none, -1: not a
// code token).
int32_t codeFor(const TppMarkerNode* t, CodeState& s, char* buf) {
    auto put = [&](const char* bytes, int32_t n) {
        std::memcpy(buf, bytes, static_cast<size_t>(n));
        return n;
    };
    switch (t->kind) {
    case kTppTokRegion: {
        const bool end = t->value == kTppRegionEnd;
        const int32_t v = end ? s.region : t->value;
        if (!end) s.region = t->value;
        switch (v) {
        case kTppRegionEmail:
        case kTppRegionWeb:
            if (s.spell) return 0;
            buf[0] = end ? 0x1F : 0x1E;
            buf[1] = v == kTppRegionEmail ? 'a' : 'u';
            buf[2] = v == kTppRegionEmail ? 'd' : 'r';
            return 3;
        case kTppRegionPhonetic: return put(" \x11/ ", 4);
        case kTppRegionPlus: return put(" \x11/+ ", 5);
        case kTppRegionTilde: return put("\x11/~", 3);
        default: return 0;
        }
    }
    case kTppTokPassage: return put(t->value == 1 ? "\x1Ete" : "\x1Fte", 3);
    case kTppTokQuote: return put(" \x11\" ", 4);
    case kTppTokPos:
        std::memcpy(buf, " \x11@", 3);
        buf[3] = static_cast<char>(t->value);
        buf[4] = ' ';
        return 5;
    case kTppTokProsody:
        std::memcpy(buf, " \x11P", 3);
        // Only the last decimal digit of the value is written.
        buf[3] = static_cast<char>('0' + (t->value % 10));
        buf[4] = ' ';
        return 5;
    case kTppTokSpell: {
        const bool opening = !s.spell;
        s.spell = opening;
        if (!s.address) return put(" \x0FS ", 4);
        return opening ? put(" \x0F" "A  \x0FS ", 8) : put(" \x0FS  \x0F" "A ", 8);
    }
    case kTppTokAddress:
        s.address = !s.address;
        return s.spell ? 0 : put(" \x0F" "A ", 4);
    default:
        return -1;
    }
}

// Writes the in-band codes of the chain into the message text.
int32_t insertCodes(TppMsgRecord* rec, TppMarkerNode* chain) {
    if (!rec || !rec->parts[0]) return -1;
    const uint32_t len = rec->length;
    const uint32_t cap = rec->capacity < kTppPartCapacity ? rec->capacity : kTppPartCapacity;
    if (len >= cap) return -1;
    // An empty message takes the name of its first switch token, or 'A' followed by the value of
    // an articulation token. With neither, it stays empty.
    if (len == 0) {
        for (const TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
            if (t->kind == kTppTokSwitch) {
                const char* name = TppTokenName(t);
                const size_t n = name ? std::strlen(name) : 0;
                if (n == 0 || n + 1 > cap) return -1;
                std::memcpy(rec->parts[0], name, n + 1);
                if (rec->parts[1]) std::memset(rec->parts[1], 0, n);
                rec->length = static_cast<uint16_t>(n);
                return 0;
            }
            if (t->kind == kTppTokArticulation) {
                if (cap < 3) return -1;
                rec->parts[0][0] = 'A';
                rec->parts[0][1] = static_cast<char>(t->value);
                rec->parts[0][2] = '\0';
                if (rec->parts[1]) std::memset(rec->parts[1], 0, 2);
                rec->length = 2;
                return 0;
            }
        }
        return 0;
    }
    const int32_t base = chain ? chain->outPos : 0;
    // Codes are written before the character of their token; the tokens at the
    // end of the text (a region closed at a cut) close it there.
    auto walk = [&](bool apply, uint32_t* total) -> bool {
        CodeState s;
        char out[kTppPartCapacity + 16];
        uint8_t marks[kTppPartCapacity + 16];
        uint32_t k = 0;
        const TppMarkerNode* t = chain;
        char code[16];
        for (uint32_t i = 0; i <= len; ++i) {
            uint8_t here = 0;
            for (; t && indexOf(t, base) <= static_cast<int32_t>(i); t = TppTokenNext(t)) {
                const int32_t n = codeFor(t, s, code);
                if (n < 0) {
                    if (apply) const_cast<TppMarkerNode*>(t)->outPos = base + static_cast<int32_t>(k);
                    ++here;
                    continue;
                }
                // Leaves room for the rest of the text, one byte per character, plus the
                // terminator.
                if (k + static_cast<uint32_t>(n) + (len - i) > cap - 1u) return false;
                std::memcpy(out + k, code, static_cast<size_t>(n));
                std::memset(marks + k, 0, static_cast<size_t>(n));
                k += static_cast<uint32_t>(n);
            }
            if (i == len) break;
            out[k] = rec->parts[0][i];
            marks[k++] = here;
        }
        // A spell or address still open at the end gets one closing code of 4 bytes, with spell
        // taking precedence.
        const char* tail = s.spell ? " \x0FS " : s.address ? " \x0F" "A " : nullptr;
        if (tail) {
            if (k + 4 > cap - 1u) return false;
            std::memcpy(out + k, tail, 4);
            std::memset(marks + k, 0, 4);
            k += 4;
        }
        // Tokens beyond the end keep their distance to it.
        for (; t; t = TppTokenNext(t))
            if (apply) const_cast<TppMarkerNode*>(t)->outPos += static_cast<int32_t>(k - len);
        *total = k;
        if (apply) {
            std::memcpy(rec->parts[0], out, k);
            rec->parts[0][k] = '\0';
            if (rec->parts[1]) std::memcpy(rec->parts[1], marks, k);
            rec->length = static_cast<uint16_t>(k);
        }
        return true;
    };
    uint32_t total = 0;
    if (!walk(false, &total)) return -1;
    walk(true, &total);
    return 0;
}

}  // namespace

// ---- markers ----------------------------------------------------------------------

int32_t TppTokensToMarkers(TppMarkerNode* chain, TppMarkerList* ml) {
    // Builds the host's marker list from the chain. The head record's data d holds the kind flags
    // in its low bits, with speaker-gender data in its upper half. The walk stops after the first
    // control token. kCharacter renumbers voice-character values 0 to 8, and any other value
    // becomes 0.
    static const int32_t kCharacter[9] = {0, 1, 5, 6, 8, 2, 4, 7, 3};
    uint32_t d = 0;
    const TppMarkerNode* unit = nullptr;
    const TppMarkerNode* control = nullptr;
    auto add = [&](const TppMarkerNode* t, int32_t type, int32_t data, bool whole) -> bool {
        // Tokens with whole set are added as control records. A result of -1 fails the walk. A
        // result of 0 means a record was added, and it gets the token's output position and
        // length. Any other result adds nothing.
        const int32_t r = whole ? TppMarkerListAddControl(ml, t->inPos, t->inLen, data)
                                : TppMarkerListAdd(ml, type, t->inPos, t->inLen, data);
        if (r == -1) return false;
        if (r == 0) {
            ml->last->pcmPos = static_cast<uint32_t>(t->outPos);
            ml->last->pcmLen = static_cast<uint32_t>(t->outLen);
        }
        return true;
    };
    for (const TppMarkerNode* t = chain; t && !control; t = TppTokenNext(t)) {
        bool ok = true;
        const int32_t v = t->value;
        switch (t->kind) {
        case kTppTokUnit:
            unit = t;
            // A unit sets the low 16 bits and keeps the upper half.
            d = (d & 0xFFFF0000u) | 0x0101u;
            break;
        case kTppTokWord: ok = add(t, 2, 0x30 + v, false); break;
        case kTppTokRate: ok = add(t, 16, (v + 0x30) * 0x10000 + 4, true); break;
        case kTppTokPitch: ok = add(t, 16, (v + 0x30) * 0x10000 + 2, true); break;
        case kTppTokVolume: ok = add(t, 16, v * 0x10000 + 1, true); break;
        case kTppTokSpeaker: ok = add(t, 16, (v + 0x30) * 0x10000 + 8, true); break;
        case kTppTokVoiceChar:
            ok = add(t, 16, (v >= 0 && v < 9 ? kCharacter[v] : 0) * 0x10000 + 16, true);
            break;
        case kTppTokSpeakerGender: {
            // Bit 0x20000 gives gender 2 and bit 0x10000 gives gender 1. The low byte of the value
            // goes into the top byte of d.
            const uint32_t gender = (v & 0x20000) ? 2 : (v & 0x10000) ? 1 : 0;
            d = (d & 0x0000FFFFu) | (gender << 16) | ((static_cast<uint32_t>(v) & 0xFF) << 24);
            break;
        }
        case kTppTokWait: ok = add(t, 128, v + 0x30, false); break;
        case kTppTokPause: ok = add(t, 32, v, false); break;
        case kTppTokBookmark: ok = add(t, 8, v, false); break;
        case kTppTokInput: {
            // The host's own record goes into the list as it is, uncounted.
            auto* pool = reinterpret_cast<const lce::TtsMrkList*>(ml->nodeAllocUser);
            lce::TtsMrkNode* r = pool ? lce::TtsMrkNodeAt(pool, static_cast<uint32_t>(v)) : nullptr;
            if (!r) break;
            r->pcmPos = static_cast<uint32_t>(t->outPos);
            r->pcmLen = static_cast<uint32_t>(t->outLen);
            r->next = 0;
            // Host records are linked by their index in the host's pool.
            if (ml->last) ml->last->next = static_cast<uint32_t>(v);
            else ml->first = r;
            ml->last = r;
            break;
        }
        case kTppTokSwitch: d = (d & ~0xFFu) | 2; control = t; break;
        case kTppTokReset: d = (d & ~0xFFFFu) | 0x80; control = t; break;
        case kTppTokArticulation: d = (d & ~0xFFu) | 0x40; control = t; break;
        case kTppTokBeep:
            d = (d & ~0xFFFFu) | 0x10 | (static_cast<uint32_t>('0' + (v % 10)) << 8);
            control = t;
            break;
        case kTppTokDtmf: {
            // Values 0 to 9 become digits, and values from 10 on become letters from 'a'; for
            // example, 11 gives 'b'.
            const uint32_t key = v < 10 ? '0' + v : 'a' + (v - 10);
            d = (d & ~0xFFFFu) | 0x20 | ((key & 0xFF) << 8);
            control = t;
            break;
        }
        default: break;
        }
        if (!ok) return -1;  // no head: the records made so far go out
    }
    const TppMarkerNode* from = control ? control : unit;
    // Without a unit or control token there is no head record and the result is -1.
    if (!from || (d & 0xFF) == 0) return -1;
    // The head record goes first in the list and takes the positions of the control, or else of
    // the unit.
    if (TppMarkerListAddHead(ml, from->inPos, from->inLen, static_cast<int32_t>(d)) != 0) return -1;
    ml->first->pcmPos = static_cast<uint32_t>(from->outPos);
    ml->first->pcmLen = static_cast<uint32_t>(from->outLen);
    return 0;
}

// ---- the message --------------------------------------------------------------------

void TppKindsToCommon(TppMarkerNode* chain, const TppScanConfig* scan) {
    // scan->kinds maps each common kind to the language's number for it. The reverse table turns
    // the language's numbers back into common kinds, and nothing is done when the mapping is the
    // identity. Kinds outside 1 to 63 are left as they are.
    if (!scan) return;
    int32_t common[64] = {};
    bool same = true;
    for (int32_t k = 1; k < kTppKindCount; ++k) {
        const int32_t b = scan->kinds[k];
        if (b != k) same = false;
        if (b > 0 && b < 64) common[b] = k;
    }
    if (same) return;
    for (TppMarkerNode* t = chain; t; t = TppTokenNext(t))
        if (t->kind > 0 && t->kind < 64 && common[t->kind]) t->kind = common[t->kind];
}

// Frees the text only when a resource table is given. Counters are always reset and the token list
// is always freed.
void TppHeldDrop(TppHeld* held, const TppResourceTable* res) {
    if (!held) return;
    if (held->text && res) res->free(held->text);
    held->text = nullptr;
    held->length = 0;
    held->position = 0;
    TppTokenListFree(&held->tokens, res);
}

namespace {

// Overwrites the token marks with the number of marker records at each output position, measured
// from the first record, which is the head.
void countMarks(TppMsgRecord* rec, TppMarkerList* ml) {
    if (!rec->parts[1]) return;
    std::memset(rec->parts[1], 0, rec->capacity);
    if (!ml->first) return;
    const uint32_t base = ml->first->pcmPos;
    for (lce::TtsMrkNode* n = ml->first; n; n = TppMarkerNext(ml, n)) {
        const uint32_t i = n->pcmPos - base;
        if (i < rec->capacity) rec->parts[1][i] = static_cast<char>(rec->parts[1][i] + 1);
    }
}

// Marker records are allocated through the node functions in the resource table, and the list is
// filtered by the settings' mask.
void initMarkers(TppMarkerList* ml, const TppSettings* st) {
    const TppResourceTable* res = st->resources;
    TppMarkerListInit(ml);
    ml->mask = st->mask;
    TppMarkerListSetNodeFuncs(ml, res->user[kTppResNodeAlloc], res->user[kTppResNodeFree],
                              res->get<TppNodeAllocFn>(kTppResNodeAlloc),
                              res->get<TppNodeFreeFn>(kTppResNodeFree));
}

}  // namespace

namespace {

// How many characters of the text a message may take so that their symbol
// words and in-band codes fit the part: the weighted cut alone would let a
// text thick with symbols that become words ("&" and the like) pass it.
bool makesCode(int32_t kind) {
    switch (kind) {
    case kTppTokRegion: case kTppTokPassage: case kTppTokQuote: case kTppTokPos: case kTppTokProsody:
    case kTppTokSpell: case kTppTokAddress:
        return true;
    default:
        return false;
    }
}

// Assumes every code-making token costs the longest code and every character costs its symbol
// word's length, or 1 without a table. It returns the first index where the room is exceeded. For
// example, with no table, no tokens and room 9, a 20-character text gives 9.
uint32_t fittingLength(const char* text, uint32_t n, const TppMarkerNode* head, const TppLanguage* lang,
                       uint32_t capacity) {
    constexpr uint32_t kMostCode = 8;  // the longest in-band code
    const uint32_t room = (capacity < kTppPartCapacity ? capacity : kTppPartCapacity) - 1;
    const TppMarkerNode* t = head ? TppTokenNext(head) : nullptr;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        for (; t && rel(t, head) <= static_cast<int32_t>(i); t = TppTokenNext(t))
            if (makesCode(t->kind)) used += kMostCode;
        const char* word = lang && lang->symbols ? TppSymbolWord(lang->symbols, static_cast<uint8_t>(text[i])) : nullptr;
        used += word ? static_cast<uint32_t>(std::strlen(word)) : 1;
        if (used > room) return i;
    }
    return n;
}

}  // namespace

int32_t TppBuildMessage(TppHeld* held, TppScanner* scanner, TppSettings* st, const TppLanguage* lang,
                        TppMsgRecord* rec, lce::TtsMrkNode** markers) {
    // Returns -2 on bad arguments, including a markers pointer that already points at records.
    if (!held || !st || !rec || !markers || *markers || !rec->parts[0]) return -2;
    const TppResourceTable* res = st->resources;
    const TppMessageConfig* mc = lang ? lang->message : nullptr;
    TppRunningOffsets* off = mc && mc->runningOffsets ? &held->offsets : nullptr;
    const bool exhausted = !held->text || held->position >= held->length;
    if (exhausted && !held->tokens.first) {
        // 1. A new unit.
        TppHeldDrop(held, res);
        TppText* scanned = TppTextCreate(res);
        if (!scanned) return -1;
        const int32_t r = TppScan(scanner, scanned, &held->tokens);
        if (r < 0) {
            TppTextFree(&scanned);
            // Scan failures other than kTppScanLost return 2 and leave the tokens held. A lost
            // scan frees the tokens and returns -1.
            if (r != kTppScanLost) return 2;
            TppTokenListFree(&held->tokens, res);
            return -1;
        }
        TppKindsToCommon(held->tokens.first, lang ? lang->scan : nullptr);
        const uint32_t n0 = TppTextRemaining(scanned);
        TppMarkerNode* head = held->tokens.first;
        // A unit without text drops its head. Any remaining tokens go out as marker records with
        // an empty message. The result is 3 when records were made; otherwise it is -3 when the
        // scan returned 0, and 0 when it did not.
        if (n0 == 0) {
            TppTextFree(&scanned);
            if (!head) return r == 0 ? -3 : 0;
            TppMarkerNode* rest = TppTokenNext(head);
            TppTokenSetNext(head, nullptr);
            TppTokenFree(head, res);
            held->tokens.first = held->tokens.last = nullptr;
            if (!rest) return r == 0 ? -3 : 0;
            rec->length = 0;
            rec->parts[0][0] = '\0';
            int32_t result = r == 0 ? -3 : 0;
            // The running offsets move the tokens by all the growth before the codes.
            if (off) shiftChain(rest, off->fill + off->spelling + off->symbol);
            if (TppInsertCodes(rec, rest, off ? &off->code : nullptr) == 0) {
                TppMarkerList ml;
                initMarkers(&ml, st);
                TppTokensToMarkers(rest, &ml);
                *markers = ml.first;
                if (ml.count > 0) result = 3;
                rec->length = 0;
                if (rec->parts[1]) std::memset(rec->parts[1], 0, rec->capacity);
            }
            TppTokenChainFree(rest, res);
            return result;
        }
        // Every token position lies inside the text.
        if (off) shiftChain(held->tokens.first, off->fill);
        uint32_t n = n0;
        // s is the offset of the last token. The text is padded with spaces to s + 1 characters so
        // that every token lies inside it. For example, 5 scanned characters with the last token
        // at 7 give 8 characters, 3 of them spaces. The head's output length and the fill offset
        // grow by the padding.
        int32_t s = held->tokens.last && head ? held->tokens.last->outPos - head->outPos : 0;
        if (s < 0) s = 0;
        if (static_cast<uint32_t>(s) + 1 > kTppTextMax) {
            TppTextFree(&scanned);
            TppTokenListFree(&held->tokens, res);
            return -1;
        }
        if (n < static_cast<uint32_t>(s) + 1) {
            n = static_cast<uint32_t>(s) + 1;
            if (off && head) {
                off->fill += static_cast<int32_t>(n - n0);
                head->outLen += static_cast<int32_t>(n - n0);
            }
        }
        held->text = static_cast<char*>(res->alloc(n + 1));
        if (!held->text) {
            TppTextFree(&scanned);
            TppTokenListFree(&held->tokens, res);
            return -1;
        }
        TppTextRead(scanned, held->text, static_cast<uint16_t>(n0));
        std::memset(held->text + n0, ' ', n - n0);
        held->text[n] = '\0';
        held->length = n;
        held->position = 0;
        TppTextFree(&scanned);
        if (!head) {
            // Text without a unit head cannot be cut; it cannot come from the
            // scanner, but nothing is delivered from it either.
            TppHeldDrop(held, res);
            return -1;
        }
        // The length before readings and spelling, used to measure how much spelling added.
        const uint32_t unspelled = held->length;
        if (lang && lang->readings && TppReadOut(held, res, &lang->readings(), st->readMode) != 0) {
            TppHeldDrop(held, res);
            return -1;
        }
        if (TppSpellOut(held, res, lang ? lang->charNames : nullptr) != 0) return -1;
        if (off) {
            shiftChain(held->tokens.first, off->spelling);
            off->spelling += static_cast<int32_t>(held->length - unspelled);
        }
    }

    // 2. Cut.
    uint16_t L = 0;
    TppMarkerNode* chain = nullptr;
    const uint32_t remaining = held->length - held->position;
    // The part's capacity limits the cut, so that symbol words and codes still fit the message.
    const uint32_t limit =
        fittingLength(held->text + held->position, remaining, held->tokens.first, lang, rec->capacity);
    if (TppChunkUnits(st, &L, &chain, held->text + held->position, remaining, &held->tokens, mc, limit) != 0) {
        TppTokenChainFree(chain, res);
        return -1;
    }
    if (L >= rec->capacity) L = static_cast<uint16_t>(rec->capacity - 1);  // the cut keeps far below

    // 3. Fill the message.
    std::memcpy(rec->parts[0], held->text + held->position, L);
    rec->parts[0][L] = '\0';
    rec->length = L;
    rec->first = 1;
    if (rec->parts[1]) {
        std::memset(rec->parts[1], 0, rec->capacity);
        const int32_t base = chain ? chain->outPos : 0;
        for (const TppMarkerNode* t = chain; t; t = TppTokenNext(t)) {
            const int32_t i = t->outPos - base;
            if (i >= 0 && i < rec->capacity) rec->parts[1][i] = static_cast<char>(rec->parts[1][i] + 1);
        }
    }
    // The held position advances before substitution. If substitution or codes then fail, these
    // characters are not cut again.
    held->position = static_cast<uint16_t>(held->position + L);
    // On failure, the chain is freed and the message is emptied before returning -1.
    if (TppSubstituteChars(rec, chain, lang ? lang->symbols : nullptr, off ? &off->symbol : nullptr) != 0 ||
        TppInsertCodes(rec, chain, off ? &off->code : nullptr) != 0) {
        TppTokenChainFree(chain, res);
        rec->length = 0;
        rec->parts[0][0] = '\0';
        return -1;
    }
    TppMarkerList ml;
    initMarkers(&ml, st);
    // Markers are made after the codes, so their output positions are those of the final message
    // text.
    TppTokensToMarkers(chain, &ml);
    *markers = ml.first;
    countMarks(rec, &ml);

    // 4. The tokens are done with; the marker records are the host's.
    TppTokenChainFree(chain, res);
    return 0;
}
