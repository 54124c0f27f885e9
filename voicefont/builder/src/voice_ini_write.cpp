/*
 * Turns the readable voice ini text into the stored file and back. PackVoiceIni stores every line
 * with CR LF, scrambles the bytes and puts the fixed header in front. It then reloads the result
 * with the ini parser, so bad section structure is rejected before anything is written.
 * DumpVoiceIni removes the header, descrambles the bytes and turns each CR LF back into a line
 * feed.
 */
#include <memory>
#include <string>

#include "voicebuild/voice_write.h"
#include "voicefont/voice_ini.h"
#include "voicefont/voice_ini_format.h"

namespace vcvoice {

bool PackVoiceIni(std::string_view source, std::vector<uint8_t>* out, std::string* error) {
    std::vector<uint8_t> text;
    size_t start = 0;
    for (size_t lineNo = 1;; ++lineNo) {
        const size_t nl = source.find('\n', start);
        const bool ended = nl != std::string_view::npos;
        std::string_view line = source.substr(start, (ended ? nl : source.size()) - start);
        // Only a CR directly before a line feed is dropped.
        if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A stored line keeps one line feed for its CR LF.
        if (line.size() + (ended ? 1 : 0) > kVoiceIniMaxLine) {
            *error = "line " + std::to_string(lineNo) + " is too long (at most " +
                     std::to_string(kVoiceIniMaxLine - 1) + " characters)";
            return false;
        }
        text.insert(text.end(), line.begin(), line.end());
        // Text after the last line feed is stored without CR LF, so a source ending in a line feed
        // adds nothing after it.
        if (!ended) break;
        text.push_back('\r');
        text.push_back('\n');
        start = nl + 1;
    }
    voicefont::VoiceIniScramble(text.data(), text.size());
    out->assign(voicefont::kVoiceIniHeader, voicefont::kVoiceIniHeader + voicefont::kVoiceIniHeaderSize);
    out->insert(out->end(), text.begin(), text.end());
    // The parsed result serves only as a check and is freed at once. A null return means one of
    // the structural problems named in the message.
    std::unique_ptr<CVoiceIni, decltype(&VoiceIniFree)> check(VoiceIniLoadBytes(out->data(), out->size()),
                                                              VoiceIniFree);
    if (!check) {
        *error = "a [START] inside a section, an [END] outside one, a [START] without a name, "
                 "or more than 65535 section lines or sections";
        return false;
    }
    return true;
}

bool DumpVoiceIni(const std::vector<uint8_t>& file, std::string* text) {
    // A file shorter than the header fails; the header bytes themselves are skipped without
    // comparison.
    if (file.size() < voicefont::kVoiceIniHeaderSize) return false;
    std::vector<uint8_t> t(file.begin() + voicefont::kVoiceIniHeaderSize, file.end());
    voicefont::VoiceIniDescramble(t.data(), t.size());
    text->clear();
    for (size_t i = 0; i < t.size(); ++i) {
        // Every CR followed by LF is dropped; a lone CR stays.
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
        text->push_back(char(t[i]));
    }
    return true;
}

}  // namespace vcvoice
