// libespeak-ng as the speaking source, in process: each utterance is
// synthesised with phoneme events (their start samples give the phone
// timings), and the same text's phoneme transcription gives the stress and
// the words. The library keeps global state: one source at a time, and its
// voice stays set for the process (it is never terminated, as its
// termination can wait forever on its own thread); a voice read by it uses
// no American English transcription in the same process.
#include <espeak-ng/speak_lib.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "voicebuild/voice_builder.h"

namespace voicebuild {
namespace {

struct Event {
    std::string name;
    int sample = 0;
};

struct Capture {
    std::vector<int16_t> samples;
    std::vector<Event> phones;
    int end = 0;
};

int onSynth(short* wav, int n, espeak_EVENT* ev) {
    auto* c = static_cast<Capture*>(ev->user_data);
    if (wav && n > 0) c->samples.insert(c->samples.end(), wav, wav + n);
    for (; ev->type != espeakEVENT_LIST_TERMINATED; ++ev) {
        if (ev->type == espeakEVENT_PHONEME)
            c->phones.push_back({std::string(ev->id.string, strnlen(ev->id.string, sizeof ev->id.string)), ev->sample});
        else if (ev->type == espeakEVENT_END || ev->type == espeakEVENT_MSG_TERMINATED)
            c->end = std::max(c->end, ev->sample);
    }
    return 0;
}

// Names starting with '_' are pauses, except "_!", the glottal stop before
// a vowel-initial word, which belongs to that word.
bool isPause(const std::string& name) { return !name.empty() && name[0] == '_' && name != "_!"; }

// A phone of the transcription: its name, whether a primary stress mark
// came before it, its word (-1 for a pause).
struct Written {
    std::string name;
    bool stressed = false;
    int word = -1;
};

std::vector<Written> transcribe(const std::string& text) {
    std::vector<Written> out;
    const void* p = text.c_str();
    int word = 0;
    while (p) {
        const char* s = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, '|' << 8);
        if (!s) break;
        std::string tok;
        bool stress = false;
        auto flush = [&] {
            if (!tok.empty()) out.push_back({tok, stress, isPause(tok) ? -1 : word});
            tok.clear();
            stress = false;
        };
        for (const char* c = s;; ++c) {
            if (*c == '|' || *c == ' ' || *c == 0) {
                flush();
                if (*c == ' ') ++word;
                if (*c == 0) break;
            } else if (*c == '\'') {
                stress = true;
            } else if (*c != ',') {
                tok += *c;
            }
        }
        ++word;
    }
    return out;
}

class Espeak : public Source {
public:
    bool Render(const std::vector<std::string>& texts, const std::vector<LexWord>& words, std::vector<Rendering>* out,
                std::string* error) override {
        out->clear();
        std::map<std::string, std::string> spoken;  // carrier words as phoneme input
        for (const LexWord& w : words) {
            std::string& ph = spoken[w.name];
            ph = "[[";
            for (const auto& [phones, stress] : w.syllables) {
                if (stress) ph += "'";
                for (const std::string& x : phones) ph += x;
            }
            ph += "]]";
        }
        for (const std::string& given : texts) {
            std::string text, word;
            for (size_t i = 0; i <= given.size(); ++i) {
                const char ch = i < given.size() ? given[i] : ' ';
                if (std::isalpha(uint8_t(ch))) {
                    word += ch;
                    continue;
                }
                auto it = spoken.find(word);
                text += it == spoken.end() ? word : it->second;
                word.clear();
                if (i < given.size()) text += ch;
            }
            Capture c;
            const int flags = espeakCHARS_UTF8 | espeakPHONEMES;
            if (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, &c) != EE_OK ||
                espeak_Synchronize() != EE_OK || c.phones.empty()) {
                *error = "the source gave no speech for \"" + text + "\"";
                return false;
            }
            out->push_back(label(c, transcribe(text)));
        }
        return true;
    }

    uint32_t rate = 0;

private:
    // Each phone ends where the next starts. The speech is framed by 100 ms
    // of silence, the pauses a sentence starts and ends with (the source
    // gives none before the first phone after its first utterance). The
    // transcription's phones lend stress and word in order.
    Rendering label(const Capture& c, const std::vector<Written>& written) const {
        Rendering r;
        r.rate = rate;
        const size_t pad = rate / 10;
        const size_t spoken = std::max<size_t>(size_t(std::max(c.end, 0)), c.samples.size());
        r.samples.assign(pad, 0);
        r.samples.insert(r.samples.end(), c.samples.begin(), c.samples.end());
        r.samples.resize(spoken + 2 * pad, 0);
        auto seconds = [&](size_t at) { return double(pad + std::min(at, spoken)) / rate; };
        r.phones.push_back({"_", seconds(size_t(std::max(c.phones.front().sample, 0))), 0, 0, "", ""});
        size_t w = 0;
        for (size_t i = 0; i < c.phones.size(); ++i) {
            const Event& e = c.phones[i];
            SourcePhone p;
            p.name = e.name;
            p.end = seconds(i + 1 < c.phones.size() ? size_t(std::max(c.phones[i + 1].sample, 0)) : spoken);
            for (size_t k = w; k < written.size() && k < w + 4; ++k)
                if (written[k].name.compare(0, e.name.size(), e.name) == 0) {
                    w = k + 1;
                    p.stress = p.accented = written[k].stressed ? 1 : 0;
                    if (written[k].word >= 0 && !isPause(e.name)) {
                        p.wordId = std::to_string(written[k].word + 1);
                        p.word = "w" + p.wordId;
                    }
                    break;
                }
            r.phones.push_back(p);
        }
        r.phones.push_back({"_", double(spoken + 2 * pad) / rate, 0, 0, "", ""});
        return r;
    }
};

std::mutex gEspeak;

}  // namespace

std::unique_ptr<Source> OpenEspeak(const std::string& voice, std::string* error) {
    std::lock_guard<std::mutex> lock(gEspeak);
    auto s = std::make_unique<Espeak>();
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                      espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0 || espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
        *error = "libespeak-ng cannot speak with the voice " + voice;
        return nullptr;
    }
    espeak_SetSynthCallback(onSynth);
    s->rate = uint32_t(rate);
    return s;
}

}  // namespace voicebuild
