/*
 * Validates the parameters of backslash tags and turns them into engine escape sequences.
 * ParseTagParameter finds the tag by its three-letter name, takes the text up to the closing
 * backslash, checks it by the tag's rules and copies out the value to deliver. ConvertTagToEscape
 * then writes that value as an escape into an output buffer of kTagBufferChars. Simple tags are
 * written directly through Out, which turns an overflow into failure and an emptied buffer. The
 * other tags run a converter class into a heap work buffer through runConverter. The pitch, speed,
 * voice and reset conversions read or update the caller's TagVoiceState.
 */
#include "sapi/tag_convert.h"

#include <cstring>
#include <string>

#include "platform/heap.h"
#include "sapi/eng_command.h"
#include "sapi/levels.h"
#include "tag_words.h"

namespace sapi {

namespace {

// FindTagIndex returns positions in this array, and the switches compare them with the kTag
// constants, so the order must agree with those constants.
constexpr const char* kTagNames[kTagCount] = {"com", "emp", "mrk", "pau", "pit", "prn", "prt", "spd",
                                              "vol", "ctx", "rst", "eng", "vce", "rms", "chr", "pro"};

// Part-of-speech words and the preprocessor's codes.
constexpr WordCode kPosWords[] = {
    {"\"abbr\"", "01"},  {"\"adj\"", "J"},    {"\"adv\"", "A"},    {"\"card\"", "02"},
    {"\"conj\"", "03"},  {"\"cont\"", "04"},  {"\"det\"", "05"},   {"\"interj\"", "06"},
    {"\"n\"", "N"},      {"\"ord\"", "07"},   {"\"prep\"", "08"},  {"\"pron\"", "09"},
    {"\"prop\"", "10"},  {"\"punct\"", "11"}, {"\"quant\"", "12"}, {"\"v\"", "V"},
};

constexpr const char* kCtxText = "\x1b%text \x1b\\pron=std\\";
// The words keep their quotes, with one unquoted "normal" as the exception. An empty code converts
// to just a blank.
constexpr WordCode kCtxWords[] = {
    {"\"unknown\"", kCtxText},
    {"\"normal\"", kCtxText},
    {"normal", kCtxText},
    {"\"document\"", kCtxText},
    {"\"address\"", "\x1b%text \x1b\\pron=addr\\"},
    {"\"e-mail\"", "\x1b%email"},
    {"\"email\"", "\x1b%email"},
    {"\"c\"", ""},
    {"\"numbers\"", ""},
    {"\"spreadsheet\"", ""},
};

// The column for a voice no list names.
constexpr int32_t kMaleColumn = 2;

// Linear search in which the first match wins; returns null when nothing matches.
const WordCode* findWord(const WordCode* table, size_t count, std::string_view word) {
    for (size_t i = 0; i < count; ++i)
        if (iequals(word, table[i].word)) return &table[i];
    return nullptr;
}

bool isExactly(std::string_view value, const char* text) { return value == text; }

// Fails the conversion when the output runs out: a partial escape would
// reach the engine as text.
struct Out {
    // Once an append fails, ok stays false and later appends are skipped.
    Out(char* buf, size_t cap) : w(buf, cap), buf(buf), cap(cap) {}
    Out& operator<<(std::string_view s) {
        ok = ok && w.add(s);
        return *this;
    }
    Out& operator<<(char c) { return *this << std::string_view(&c, 1); }
    Out& operator<<(int64_t n) { return *this << std::string_view(std::to_string(n)); }
    int32_t done() { return ok ? 0 : fail(); }
    // Empties the output when a buffer is present and always returns -1.
    int32_t fail() {
        if (buf && cap) buf[0] = 0;
        return -1;
    }
    EscWriter w;
    char* buf;
    size_t cap;
    bool ok = true;
};

// The language and the gender column the chunk's voice state points at;
// false when a manager call fails or the named voice's language has no
// engine.
bool levelVoice(int32_t instance, const TagVoiceState& state, char (&language)[41], int32_t& gender) {
    const std::string_view stateLanguage = field(state.language), stateVoice = field(state.voice);
    TtsVoiceInfo voices;
    if (stateLanguage.empty()) {
        if (!mgrCurrentVoices(instance, voices)) return false;
        setField(language, field(voices.language));
        if (stateVoice.empty()) {
            if (state.gender != 0) {
                gender = state.gender;
                return true;
            }
            TtsVoiceEntry current;
            if (!mgrCurrentVoice(instance, current)) return false;
            gender = current.gender;
            return true;
        }
    } else {
        setField(language, stateLanguage);
        if (stateVoice.empty()) {
            gender = state.gender != 0 ? state.gender : kFemaleColumn;
            return true;
        }
        TtsSysInfo sys;
        if (!mgrSysInfo(instance, sys)) return false;
        const int32_t engine = engineOfLanguage(sys, stateLanguage);
        if (engine == 0 || !mgrVoicesOfEngine(engine, voices)) return false;
    }
    // Both paths that reach this line have filled voices.
    const int32_t index = findVoice(voices, stateVoice, false);
    gender = index >= 0 ? voices.voices[index].gender : kMaleColumn;
    return true;
}

// Runs one converter into a work buffer of the heap and copies what it made.
template <class Convert>
int32_t runConverter(plat::PrivateHeap* heap, size_t capacity, char* output, Convert&& convert) {
    HeapText buf(heap, capacity);
    if (!buf || convert(buf.get(), buf.capacity()) != 0) return -5;
    Out out(output, kTagBufferChars);
    out << std::string_view(buf.get());
    return out.done() == 0 ? 0 : -5;
}

}  // namespace

// Zero bytes leave every field empty, which levelVoice reads as not set.
void ClearTagVoiceState(TagVoiceState& state) { std::memset(&state, 0, sizeof state); }

// Compares at most three characters and requires exactly three, so "pitch" matches "pit" while
// "pi" matches nothing.
int32_t FindTagIndex(const char* name) {
    if (!name) return -1;
    const std::string_view n(name, strnlen(name, 3));
    for (int32_t i = 0; i < kTagCount; ++i)
        if (n.size() == 3 && iequals(n, kTagNames[i])) return i;
    return -1;
}

// ---- converters ---------------------------------------------------------

int32_t CLevelTagConv::Convert(char* output, size_t capacity) const {
    // "0" produces nothing. A value the level function rejects produces four blanks instead of an
    // escape.
    Out out(output, capacity);
    if (isExactly(value_, "0")) return out.done();
    char language[41];
    int32_t gender = 0;
    if (!levelVoice(instance_, state_, language, gender)) return out.fail();
    int32_t level = 0;
    // -1 makes the level function reject an unparsable value.
    if (!readNumber32(value_, level)) level = -1;
    const int32_t rc =
        pitch_ ? PitchValueToLevel(language, gender, level) : SpeedValueToLevel(language, gender, level);
    if (rc == 0) out << kEsc << (pitch_ ? 'I' : 'R') << int64_t{level} << ' ';
    else out << "    ";
    return out.done();
}

// Items before the last comma are matched by their beginning and the last item as a whole. Returns
// 1 or 0.
int32_t CChrTagConv::Check() const {
    std::string_view list(value_);
    for (;;) {
        const size_t comma = list.find(',');
        if (comma == std::string_view::npos) return chrWordWhole(list) >= 0;
        if (chrWordByBeginning(list.substr(0, comma)) < 0) return 0;
        list.remove_prefix(comma + 1);
    }
}

// Repeats Check's walk. Every item is followed by a blank, and an item with an empty code becomes
// a blank of its own.
int32_t CChrTagConv::Convert(char* output, size_t capacity) const {
    Out out(output, capacity);
    std::string_view list(value_);
    for (;;) {
        const size_t comma = list.find(',');
        const bool last = comma == std::string_view::npos;
        const int32_t word = last ? chrWordWhole(list) : chrWordByBeginning(list.substr(0, comma));
        if (word < 0) return out.fail();
        const std::string_view escape = kChrWords[word].code;
        out << (escape.empty() ? " " : escape) << ' ';
        if (last) return out.done();
        list.remove_prefix(comma + 1);
    }
}

int32_t CCtxTagConv::Check() const {
    return findWord(kCtxWords, std::size(kCtxWords), value_) ? 1 : 0;
}

int32_t CCtxTagConv::Convert(char* output, size_t capacity) const {
    Out out(output, capacity);
    const WordCode* word = findWord(kCtxWords, std::size(kCtxWords), value_);
    if (!word) return out.fail();
    out << word->code << ' ';
    return out.done();
}

int32_t CPrtTagConv::Convert(char* output, size_t capacity) const {
    Out out(output, capacity);
    const WordCode* word = findWord(kPosWords, std::size(kPosWords), value_);
    if (!word) return out.fail();
    // The preprocessor reads only letter codes; a numbered one would be
    // spoken as digits, so it is left out.
    if (word->code[1] == 0) out << kEsc << '@' << word->code;
    return out.done();
}

int32_t CPauTagConv::Convert(char* output, size_t capacity) const {
    Out out(output, capacity);
    if (isExactly(value_, "0")) return out.done();
    int32_t ms = 0;
    // Values above 10000000 ms are clamped in the next line.
    if (!readNumber32(value_, ms) || ms < 1) return out.fail();
    out << kEsc << 'H' << int64_t{ms > 10000000 ? 10000000 : ms} << ' ';
    return out.done();
}

int32_t CVolTagConv::Convert(char* output, size_t capacity) const {
    Out out(output, capacity);
    int64_t n = 0;
    // For "0", n stays 0, which gives volume level 0.
    if (!isExactly(value_, "0") && (!readNumber64(value_, n) || n < 1)) return out.fail();
    out << kEsc << 'V' << int64_t{VolumeValueToLevel(static_cast<uint64_t>(n))} << ' ';
    return out.done();
}

// ---- parsing ------------------------------------------------------------

int32_t ParseTagParameter(char* text, int32_t backslash, int32_t end, const char* name, int32_t& tagIndex,
                          int32_t& paramLength, char* value, int32_t instance, CEngCommandTable* engTable,
                          plat::PrivateHeap* heap) {
    // Returns 1 when the parameter is valid and 0 otherwise. tagIndex is set even when the tag
    // fails. paramLength is the copied parameter's length.
    paramLength = 0;
    tagIndex = FindTagIndex(name);
    if (tagIndex < 0 || !text || !value || backslash < 0 || end <= backslash) return 0;
    HeapText work(heap, kTagBufferChars);
    if (!work) return 0;

    // Skips the backslash and the three-letter name. Example: for "\pau=300\" with backslash at 0,
    // start is 4, at the '='.
    const int64_t start = int64_t{backslash} + 4;
    int64_t close = -1;
    // The closing backslash must appear before end and within kTagBufferChars characters.
    for (int64_t p = start; p < end && p - start < static_cast<int64_t>(kTagBufferChars); ++p)
        if (text[p] == '\\') {
            close = p;
            break;
        }
    if (close < 0) {
        // Without a closing backslash, everything from the tag to end is overwritten with spaces
        // in the caller's text.
        std::memset(text + backslash, ' ', static_cast<size_t>(end - backslash));
        return 0;
    }
    const size_t n = static_cast<size_t>(close - start);
    std::memcpy(work.get(), text + start, n);
    paramLength = static_cast<int32_t>(n);
    const std::string_view param(work.get(), n);
    // Example: "=300" gives eq true and rest "300"; a parameter without a leading '=' leaves rest
    // empty.
    const std::string_view rest = n && param[0] == '=' ? param.substr(1) : std::string_view();
    const bool eq = n && param[0] == '=';
    std::string rest0(rest);  // the converters read 0-terminated values

    bool valid = false;
    std::string_view deliver = rest;
    int64_t big = 0;
    int32_t num = 0;
    switch (tagIndex) {
    // The comment must be a quoted value.
    case kTagCom: valid = eq && rest.size() >= 1 && rest.front() == '"' && rest.back() == '"'; break;
    case kTagEmp:
    // These tags take no parameter at all.
    case kTagRst: valid = n == 0; break;
    case kTagMrk: valid = eq && readNumber64(rest, big) && big >= 1 && big <= 4294967295LL; break;
    case kTagPau:
        valid = eq && (rest == "0" || (readNumber32(rest, num) && num >= 1 && num <= 10000000));
        break;
    case kTagPit:
    case kTagSpd: valid = eq && (rest == "0" || (readNumber32(rest, num) && num > 0)); break;
    case kTagVol: valid = eq && (rest == "0" || (readNumber64(rest, big) && big > 0)); break;
    case kTagPrn: {
        // Example: "=a=b" passes because its inner '=' is at 1. "=x y" has no inner '=' and
        // contains a space, so it is rejected. Both deliver the whole parameter, leading '='
        // included.
        const size_t inner = rest.find('=');
        valid = eq && !rest.empty() &&
                (inner == std::string_view::npos ? rest.find(' ') == std::string_view::npos : inner > 0);
        deliver = param;
        break;
    }
    case kTagPrt: valid = eq && findWord(kPosWords, std::size(kPosWords), rest) != nullptr; break;
    case kTagCtx: valid = eq && CCtxTagConv(rest0.c_str()).Check(); break;
    case kTagEng:
        // Needs no '='. The parameter must start with ':', or with ';' and contain a later ':'.
        // The first character is dropped before the table checks it.
        if (n && (param[0] == ':' || (param[0] == ';' && param.find(':', 1) != std::string_view::npos))) {
            deliver = param.substr(1);
            valid = engTable && engTable->IsValid(deliver) == 1;
        }
        break;
    case kTagVce: valid = eq && CVceTagConv(rest0.c_str(), instance, heap).Check(); break;
    case kTagRms:
    case kTagPro: valid = param == "=0" || param == "=1"; break;
    case kTagChr: valid = eq && CChrTagConv(rest0.c_str()).Check(); break;
    default: break;
    }
    if (!valid) return 0;
    // deliver is shorter than kTagBufferChars, and value receives it plus a terminator.
    if (!deliver.empty()) std::memcpy(value, deliver.data(), deliver.size());
    value[deliver.size()] = 0;
    return 1;
}

// ---- conversion ---------------------------------------------------------

int32_t ConvertTagToEscape(int32_t tagIndex, const char* value, char* output, int32_t instance,
                           CEngCommandTable* engTable, TagVoiceState& state, plat::PrivateHeap* heap,
                           ModeVoiceDefaults defaults) {
    // Returns 0 on success, -1 for a marker over 2000 characters, and -5 for any other failure.
    // The output is emptied first, and the buffer is taken to hold kTagBufferChars.
    if (!output) return -5;
    output[0] = 0;
    if (!value) return -5;
    const std::string_view v(value);
    Out out(output, kTagBufferChars);
    auto simple = [&](auto converter) {
        return runConverter(heap, kTagBufferChars, output,
                            [&](char* buf, size_t cap) { return converter.Convert(buf, cap); });
    };

    switch (tagIndex) {
    case kTagCom: return 0;
    case kTagEmp: out << kEsc << '"'; return out.done() == 0 ? 0 : -5;
    case kTagMrk:
        if (v.size() > 2000) return -1;
        out << kEsc << "\\mrk=" << v << '\\';
        return out.done() == 0 ? 0 : -5;
    case kTagPau: return simple(CPauTagConv(value));
    case kTagPit: return simple(CPitTagConv(value, instance, state));
    case kTagPrn:
        out << kEsc << "\\prn" << v << "\\ ";
        return out.done() == 0 ? 0 : -5;
    case kTagPrt: return simple(CPrtTagConv(value));
    case kTagSpd: return simple(CSpdTagConv(value, instance, state));
    case kTagVol: return simple(CVolTagConv(value));
    case kTagCtx: return simple(CCtxTagConv(value));
    case kTagRst: {
        // The state is cleared only on success, so a failed reset keeps the voice settings.
        const int32_t rc = runConverter(heap, 100, output, [&](char* buf, size_t cap) {
            return CRstTagConv(instance, defaults).Convert(buf, cap, state.language);
        });
        if (rc == 0) ClearTagVoiceState(state);
        return rc;
    }
    case kTagEng:
        if (!engTable) return -5;
        // One place is kept for the blank that follows.
        return runConverter(heap, kTagBufferChars, output, [&](char* buf, size_t cap) {
            if (engTable->Convert(v, buf, cap - 1) != 0) return -1;
            const size_t len = std::strlen(buf);
            buf[len] = ' ';
            buf[len + 1] = 0;
            return 0;
        });
    case kTagVce: {
        // The converter gets the caller's state and may change it.
        CVceTagConv converter(value, instance, heap);
        return runConverter(heap, kTagBufferChars, output,
                            [&](char* buf, size_t cap) { return converter.Convert(buf, cap, state); });
    }
    case kTagRms:
        // Any value other than "0" or "1" fails before anything is written.
        if (v != "0" && v != "1") return -5;
        out << kEsc << (v == "1" ? "\\spell=on\\" : "\\spell=off\\");
        return out.done() == 0 ? 0 : -5;
    case kTagChr: return simple(CChrTagConv(value));
    case kTagPro:
        if (v != "0" && v != "1") return -5;
        out << kEsc << (v == "1" ? "\\chr=normal\\ " : "\\chr=noprosody\\ ");
        return out.done() == 0 ? 0 : -5;
    default: return -5;
    }
}

}  // namespace sapi
