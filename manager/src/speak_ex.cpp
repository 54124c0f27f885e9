// Speaking with language identification, a text filter and a temporary
// change of engine, put back once the speech is over.
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notify.h"
#include "shape.h"
#include "speak.h"
#include "speak_text.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The engine for an identified language: a language name stands for the
// first engine of any of its varieties.
int32_t engineForLanguage(const TtsSysInfo& info, const char* language) {
    struct Family {
        const char *name, *first, *second;
    } families[] = {{"english", "American English", "British English"},
                    {"spanish", "Spanish", "Mexican Spanish"},
                    {"dutch", "Belgian Dutch", "Netherland Dutch"}};
    const int32_t rows = std::clamp(info.engineCount, 0, static_cast<int32_t>(TTS_SYSINFO_ENGINE_ROWS));
    for (int32_t i = 0; i < rows; ++i) {
        char row[sizeof info.engines[i].language + 1] = {};
        std::copy_n(info.engines[i].language, sizeof info.engines[i].language, row);
        bool match = same(row, language);
        for (const Family& f : families)
            if (same(language, f.name)) match = same(row, f.first) || same(row, f.second);
        if (match) return info.engines[i].index;
    }
    return 0;
}

}  // namespace

}  // namespace vcmgr

using namespace vcmgr;

extern "C" {

int32_t TtsSpeakTextEx(int32_t h, int32_t channel, const void* text, int32_t length, int32_t type,
                       int32_t filterMode, int32_t identify) {
    return run(h, Report::Yes, [&]() -> int32_t {
        needPointer(text);
        if (!connected()) fail(TTS_ERR_NOT_NOW);
        gate(h, 78, TTS_ERR_NOT_IN_STATUS);
        TtsEngineInfo current{};
        TtsGetCurrentEngineInfo(h, &current);
        const int32_t previous = current.engineIndex;
        if (previous == 0) {
            if (!identify || TtsSelectEngine(h, 1, 1) != 0) fail(TTS_ERR_NO_ENGINE);
        }
        TtsUsrDictList dictionaries{};
        TtsGetUsrDictList(h, &dictionaries);
        dictionaries.count = std::clamp(dictionaries.count, 0, static_cast<int32_t>(TTS_USRDICT_MAX));

        // What is to be put back, filled in as it changes.
        PlayerRestore restore;
        try {
            if (type < kTextEngine0 || type > kTextUtf16) fail(TTS_ERR_OUT_OF_RANGE);
            EngineText t;
            try {
                t = engineText(h, text, length, type);
            } catch (const Failure&) {
                fail(TTS_ERR_INTERNAL);
            }
            if (identify) {
                char language[64] = {};
                TtsSysInfo info{};
                if (TtsGetLanguage(h, t.bytes.data(), t.type, static_cast<int32_t>(t.bytes.size()),
                                   static_cast<int16_t>(filterMode), language) == 0 &&
                    TtsGetSysInfo(h, &info) == 0) {
                    const int32_t found = engineForLanguage(info, language);
                    if (found != 0) {
                        raised(TtsSelectEngine(h, found, 1));
                        // Back to the previous engine afterwards, when there was one to go back to.
                        if (found != previous) restore.engine = previous;
                    }
                }
            }
            if (filterMode == 1 || filterMode == 2) {
                std::vector<char> filtered(std::max<size_t>(t.bytes.size(), 1) + 1);
                int32_t n = static_cast<int32_t>(filtered.size());
                const std::string in(t.bytes.c_str());
                raised(rpc<TtsServFiltInputText>(h, in.c_str(), filtered.data(), filterMode, &n));
                n = std::clamp(n, 0, static_cast<int32_t>(filtered.size()));
                t.bytes.assign(filtered.data(), static_cast<size_t>(n));
                raised(rpc<TtsServGetNotifyInfo>(h, &restore.window, &restore.callback));
                restore.filterMode = filterMode;
                TtsEnableNotify(h, 0x11, 0);
                TtsSetCallback(h, 0x11, nullptr);
            } else if (filterMode != 0) {
                fail(TTS_ERR_OUT_OF_RANGE);
            }
            // Dictionaries of one language do not apply to the text of another.
            if (restore.engine != 0 && dictionaries.count > 0) {
                restore.dictionaries = dictionaries;
                for (int32_t i = 0; i < dictionaries.count; ++i) TtsEnableUsrDict(h, dictionaries.ids[i], 0);
            }
            if (t.bytes.empty()) fail(TTS_ERR_NO_TEXT);
            const bool async = rpc<TtsServCheckSystemMode>(h, 512) != 0;
            // A filter's text is its own; the conversion's places hold for
            // the text as converted.
            const bool filtered = filterMode == 1 || filterMode == 2;
            raised(speakText(h, channel, t.bytes.data(), static_cast<int32_t>(t.bytes.size()), t.type, &restore,
                             filtered ? nullptr : &t.origin));
            // An asynchronous speech puts the state back when it ends.
            if (!async) applyRestore(h, restore);
            return 0;
        } catch (const Failure&) {
            applyRestore(h, restore);
            throw;
        }
    });
}

}  // extern "C"
