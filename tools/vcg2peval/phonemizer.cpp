/*
 * Wraps libespeak-ng for the evaluator and converts words into the UTF-8 it reads. The library is
 * initialized once per process, and each start sets the voice. Phonemize collects the IPA of every
 * part the library splits a text into. ToUtf8 maps a word from code page 437 to Latin-1 and then
 * to UTF-8.
 */
#include "phonemizer.h"

#include <espeak-ng/speak_lib.h>

#include <cstdint>

#include "lce/cp437.h"

namespace vcg2peval {

bool PhonemizerStart(const char* voice) {
    // The static initializes the library only once; later calls only change the voice.
    static const bool started =
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0;
    return started && espeak_SetVoiceByName(voice) == EE_OK;
}

bool Phonemize(const std::string& utf8, std::string* ipa) {
    ipa->clear();
    const void* p = utf8.c_str();
    // espeak_TextToPhonemes advances p past each part it reads and sets it to null at the end of
    // the text.
    while (p) {
        const char* part = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        if (!part) break;
        if (!ipa->empty()) *ipa += ' ';
        *ipa += part;
    }
    return !ipa->empty();
}

std::string ToUtf8(const std::string& internalWord) {
    std::string latin(internalWord.size() + 1, '\0');
    lce::Cp437ToAnsiStr(internalWord.c_str(), latin.data());
    // Drops the terminator slot, keeping one byte per byte of the input.
    latin.resize(internalWord.size());
    return Latin1ToUtf8(latin);
}

std::string Latin1ToUtf8(const std::string& latin) {
    std::string out;
    for (char ch : latin) {
        const uint8_t c = uint8_t(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // A byte of 0x80 or above becomes two bytes; for example, 0xE9 becomes 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace vcg2peval
