#include "speak_text.h"

#include <algorithm>
#include <string>
#include <span>
#include <vector>

#include "shape.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// One conversion call carries at most kConvMax characters: a longer text goes
// in pieces, never cut between the two halves of a surrogate pair.
void convertPiece(int32_t instance, const char16_t* text, size_t n, std::string* out) {
    std::u16string piece(text, n);
    // Two bytes a character are possible, and the terminator.
    std::vector<char> result(2 * n + 1);
    TtsSegMap map{};
    int32_t length = static_cast<int32_t>(n);
    raised(rpc<TtsServConvertUnicode>(instance, std::span<char>(result), piece.c_str(), &length, &map,
                                      TTS_CONV_TO_ENGINE));
    // The result is as long as the reply says, within what was received.
    length = std::clamp(length, 0, static_cast<int32_t>(result.size()) - 1);
    out->append(result.data(), static_cast<size_t>(length));
}

}  // namespace

EngineText engineText(int32_t instance, const void* text, int32_t length, int32_t type) {
    EngineText t;
    if (type == kTextEngine0 || type == kTextEngine1) {
        t.type = type;
        if (length > 0) t.bytes.assign(static_cast<const char*>(text), static_cast<size_t>(length));
        t.origin.AppendBytes(t.bytes.size());
        return t;
    }
    if (type != kTextUtf16) fail(TTS_ERR_OUT_OF_RANGE);
    t.type = kTextEngine1;
    if (length <= 0) return t;
    const auto* given = static_cast<const char16_t*>(text);
    size_t n = static_cast<size_t>(length) / 2;
    // Zero characters at the end are the terminator; one inside the text
    // separates words as a space would, so nothing after it is lost.
    while (n > 0 && given[n - 1] == u'\0') --n;
    std::u16string copy;
    const char16_t* units = given;
    if (std::find(given, given + n, u'\0') != given + n) {
        copy.assign(given, n);
        std::replace(copy.begin(), copy.end(), u'\0', u' ');
        units = copy.data();
    }
    for (size_t done = 0; done < n;) {
        size_t k = std::min<size_t>(n - done, kConvMax);
        if (done + k < n && k > 1 && isHighSurrogate(units[done + k - 1])) --k;
        // Nor between a letter and the mark the conversion composes it with.
        if (done + k < n && k > 1 && vcComposeCp1252(units[done + k - 1], units[done + k])) --k;
        convertPiece(instance, units + done, k, &t.bytes);
        t.origin.AppendUnits(units + done, k);
        done += k;
    }
    // A conversion that made something else than expected is taken as it is.
    if (t.origin.Bytes() != t.bytes.size()) {
        t.origin.Clear();
        t.origin.AppendBytes(t.bytes.size());
    }
    return t;
}

}  // namespace vcmgr
