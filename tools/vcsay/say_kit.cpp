#include "say_kit.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <vector>

#include "say_core.h"
#include "vctts.h"

namespace vcsay {
namespace {

// TtsGenPhonString's output kind for the engine's phonetic alphabet.
constexpr int32_t kPhoneticHtp = 2;
constexpr int32_t kPhoneticRoom = 1 << 20;
// The room asked for first, per byte of a piece: the room travels to the
// server and back on every call, so a sentence must not carry a megabyte.
constexpr int32_t kPhoneticPerByte = 32;
constexpr int32_t kPhoneticFirstRoom = 16 << 10;

// One piece of text for the engine: the conversion takes at most kPieceMax
// characters at a time. A text is cut after a sentence end or at a blank.
constexpr size_t kPieceMax = 8000;

size_t pieceEnd(const std::u16string& t, size_t from) {
    if (t.size() - from <= kPieceMax) return t.size();
    size_t blank = 0;
    for (size_t i = from + kPieceMax; i > from + 1; --i) {
        const char16_t c = t[i - 1], before = t[i - 2];
        if (c == u'\n' || ((c == u' ' || c == u'\t') && (before == u'.' || before == u'!' || before == u'?')))
            return i;
        if (!blank && (c == u' ' || c == u'\t')) blank = i;
    }
    if (blank) return blank;
    size_t end = from + kPieceMax;
    if (t[end - 1] >= 0xD800 && t[end - 1] <= 0xDBFF) --end;  // never half a pair
    return end;
}

}  // namespace

Transcription Transcribe(int32_t instance, const std::u16string& t) {
    Transcription r;
    std::string all;
    std::vector<char> out;
    for (size_t from = 0; from < t.size();) {
        const size_t end = pieceEnd(t, from);
        const std::u16string piece = t.substr(from, end - from);
        from = end;
        if (IsBlank(piece)) continue;
        // The engine reads its own 8-bit code; the kit converts.
        std::vector<char> converted(piece.size() * 2 + 1);
        std::vector<TtsSegNode> nodes(52 + piece.size());
        for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
        TtsSegList list{};
        list.first = nodes.data();
        TtsConvRequest request{};
        request.field[0].ptr = const_cast<char16_t*>(piece.data());
        request.field[1].value = static_cast<int32_t>(piece.size());
        request.field[2].ptr = converted.data();
        request.field[4].ptr = &list;
        if ((r.code = TtsConvString(instance, &request, TTS_CONV_TO_ENGINE)) != 0) {
            r.call = "TtsConvString";
            return r;
        }
        const int32_t length = std::clamp(request.field[3].value, 0, static_cast<int32_t>(converted.size()));
        // Characters the engine's code lacks come across as blanks.
        const bool blank = std::all_of(converted.begin(), converted.begin() + length,
                                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
        if (blank) continue;
        r.readable = true;
        // A transcription that does not fit is refused whole, never cut: ask
        // again with more room.
        int32_t room = std::min(kPhoneticRoom, std::max(kPhoneticFirstRoom, length * kPhoneticPerByte));
        for (;;) {
            if (out.size() < size_t(room)) out.resize(size_t(room));
            int32_t size = room;
            r.code = TtsGenPhonString(instance, converted.data(), length, 0, out.data(), kPhoneticHtp, &size);
            if (r.code != TTS_ERR_FILE_TOO_LARGE || room >= kPhoneticRoom) break;
            room = std::min(kPhoneticRoom, room * 4);
        }
        if (r.code != 0) {
            r.call = "TtsGenPhonString";
            return r;
        }
        const std::string phonetic = TranscriptionOnly(std::string(out.data(), strnlen(out.data(), out.size())));
        if (!phonetic.empty()) all += (all.empty() ? "" : " ") + phonetic;
    }
    r.utf8 = EngineToUtf8(all);
    return r;
}

std::string UnitsTranscription(const std::string& vctextLines) {
    std::string all;
    std::istringstream units(vctextLines);
    for (std::string line; std::getline(units, line);)
        if (line.rfind("pm: ", 0) == 0 && line.size() > 4) all += (all.empty() ? "" : " ") + line.substr(4);
    return all;
}

int32_t EngineCount(const TtsSysInfo& sys) { return std::clamp(sys.engineCount, 0, 20); }

const TtsSysEngineRow* FindEngine(const TtsSysInfo& sys, const std::string& language) {
    if (language.empty()) return FindEngine(sys, "ENU");
    const std::string name = LanguageOfArgument(language);
    for (int32_t e = 0; e < EngineCount(sys); ++e)
        if (strcasecmp(FieldText(sys.engines[e].language).c_str(), name.c_str()) == 0) return &sys.engines[e];
    return nullptr;
}

}  // namespace vcsay
