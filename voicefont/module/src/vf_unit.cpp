#include "vfmodule/vf_module.h"

namespace {

constexpr uint32_t kNotReached = 20000000;  // positions at or past this are not stamped yet
constexpr uint16_t kCtlVolume = 1, kCtlPitch = 2, kCtlRate = 4;

}  // namespace

std::string VfBuildSynthesis(const VfLanguage& lang, const std::string& rewritten, const char* markerCounts,
                             const lce::TtsMrkList* list, uint32_t* node, VfUnitSettings* s) {
    std::string out;
    out.reserve(rewritten.size() + 64);
    size_t tagEnd = std::string::npos;  // end of the rate tag written last, while nothing followed it
    // The sentence's type tag and the pause after it open the string: a rate
    // tag never comes before them (the parser takes no two tags in a row,
    // and gives a tag before the first phoneme to none), it waits for their
    // end. A statement has no type tag, only the pause.
    size_t opening = 0, i = 0;
    if (!rewritten.empty() && rewritten[0] == '\\') {
        if (const size_t close = rewritten.find('\\', 1); close != std::string::npos) opening = close + 1;
    }
    if (opening < rewritten.size() && rewritten[opening] == '#') ++opening;
    bool waiting = false;
    auto writeTag = [&](int16_t speed) {
        if (i < opening) {
            waiting = true;
            return;
        }
        const char* tag = VfRateTag(lang, speed);
        if (!tag) return;
        if (tagEnd == out.size()) out.resize(out.size() - 6);
        out += tag;
        tagEnd = out.size();
    };
    // A damaged chain must not loop: at most as many nodes as the pool holds.
    uint32_t budget = list ? lce::TtsMrkPoolCapacity(list) : 0;
    for (; i < rewritten.size(); ++i) {
        int count = markerCounts ? uint8_t(markerCounts[i]) : 0;
        for (; count > 0 && *node && budget; --count, --budget) {
            const lce::TtsMrkNode* n = lce::TtsMrkNodeAt(list, *node);
            if (!n) {
                *node = 0;
                break;
            }
            *node = n->next;
            if (n->type != lce::kMrkControl) continue;
            const uint16_t subtype = uint16_t(n->data & 0xFFFF);
            const int32_t value = int32_t(n->data >> 16);
            if (subtype == kCtlVolume) {
                s->volume = int16_t(value);
            } else if (subtype == kCtlPitch) {
                s->pitch = int16_t(value - 48);
            } else if (subtype == kCtlRate && value - 48 >= 1 && value - 48 <= 9) {
                s->speed = int16_t(value - 48);
                writeTag(s->speed);
            }
        }
        out += rewritten[i];
        if (rewritten[i] == '#' && s->speakerChanged) {
            writeTag(s->speed);
            s->speakerChanged = false;
        }
        if (waiting && i + 1 == opening) {
            waiting = false;
            opening = 0;
            writeTag(s->speed);
        }
    }
    return out;
}

void VfStampWordLengths(lce::TtsMrkList* list, uint32_t* lastWord) {
    if (!list) return;
    uint32_t budget = lce::TtsMrkPoolCapacity(list);
    for (uint32_t h = list->head; h && budget; --budget) {
        lce::TtsMrkNode* n = lce::TtsMrkNodeAt(list, h);
        if (!n || n->pcmPos > kNotReached) return;
        h = n->next;
        if (n->type != lce::kMrkWord) continue;
        if (!*lastWord) *lastWord = lce::TtsMrkHandleOf(list, n);
        lce::TtsMrkNode* last = lce::TtsMrkNodeAt(list, *lastWord);
        if (!last || last->pcmLen != 0) continue;
        uint32_t steps = lce::TtsMrkPoolCapacity(list);
        for (uint32_t k = last->next; k && steps; --steps) {
            lce::TtsMrkNode* next = lce::TtsMrkNodeAt(list, k);
            if (!next) break;
            if (next->type == lce::kMrkWord) {
                const uint32_t d = next->pcmPos - last->pcmPos;
                if (d < kNotReached) {
                    last->pcmLen = d;
                    *lastWord = k;
                }
                break;
            }
            k = next->next;
        }
    }
}
