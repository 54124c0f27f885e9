// The procedures of one instance that read or change its settings,
// dictionaries, conversions and information, each a thin call of the
// instance or the system object.
#include <cstring>

#include "procs_common.h"
#include "server/memory_release.h"

namespace svrproc {

namespace {

using vcrpc::CallContext;

// Paths on the server are taken from clients on this machine only; a
// network client sends files with the remote-file procedures.
bool localClient(const CallContext& c) { return c.transport() == "ncalrpc" || c.transport() == "ncacn_np"; }

// S, I; the operation's failure is recorded.
template <class F>
int32_t si(CallContext& c, int32_t id, F f) {
    Target t;
    // A nonzero check result goes back to the client as it is, without record, and before the
    // instance is touched.
    if (int32_t r = checkSI(t, c, id)) return r;
    // Kept in a named local so it lasts until the function returns: the operation and its
    // recording both run while it is held.
    const auto use = t.inst->ShareCore();
    // The operation gets the Target too, so it can reach the system object through t.sys; whatever
    // it returns passes through record with the instance before reaching the client.
    return record(*t.inst, f(*t.inst, t));
}

// S, E; the operation's failure is recorded.
template <class F>
int32_t se(CallContext& c, int32_t id, F f) {
    Target t;
    // Differs from si only in this check: checkSE in place of checkSI.
    if (int32_t r = checkSE(t, c, id)) return r;
    const auto use = t.inst->ShareCore();
    return record(*t.inst, f(*t.inst, t));
}

// I only (the conversions, which need no system lock).
template <class F>
int32_t iOnly(CallContext& c, int32_t id, F f) {
    Target t;
    // Only checkI is applied, and the lambda gets the instance alone, with no Target.
    if (int32_t r = checkI(t, c, id)) return r;
    const auto use = t.inst->ShareCore();
    return record(*t.inst, f(*t.inst));
}

// S, I; the operation's value is the result as it is (never recorded).
template <class F>
int32_t siValue(CallContext& c, int32_t id, F f) {
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    const auto use = t.inst->ShareCore();
    // The lambda's result is returned untouched and record is never called, so a status value or a
    // 0/1 answer reaches the client as it is.
    return f(*t.inst);
}

// Both locks live in procState and are shared by every instance: all dictionary procedures that
// take one serialize on dictLock, and the rule-table procedures on ruleLock.
std::mutex& dictLock() { return procState().dictLock; }
std::mutex& ruleLock() { return procState().ruleLock; }

// Each on<> call adds one procedure to the table under its name. Where dictLock is taken differs:
// some handlers take it before si's checks and some inside the operation, after them.
void registerDictionaries(svrif::ServerTable& table) {
    using namespace svrif;
    on<TtsServAddUsrDictEntry>(table, "TtsServAddUsrDictEntry",
                               [](CallContext& c, int32_t id, int32_t dict, const char* word, const char* tr) {
                                   // Taken before si, so the checks as well as the entry change
                                   // run under dictLock.
                                   std::lock_guard<std::mutex> g(dictLock());
                                   return si(c, id, [&](CClientInst& i, Target&) {
                                       return i.TtsInstAddUsrDictEntry(dict, word, tr);
                                   });
                               });
    on<TtsServDeleteUsrDictEntry>(table, "TtsServDeleteUsrDictEntry",
                                  [](CallContext& c, int32_t id, int32_t dict, int32_t entry, const char* word) {
                                      std::lock_guard<std::mutex> g(dictLock());
                                      return si(c, id, [&](CClientInst& i, Target&) {
                                          return i.TtsInstDeleteUsrDictEntry(dict, entry, word);
                                      });
                                  });
    on<TtsServEnableUsrDict>(table, "TtsServEnableUsrDict", [](CallContext& c, int32_t id, int32_t dict, int32_t on) {
        return si(c, id, [&](CClientInst& i, Target&) {
            // Handles below 8000 are refused without calling the instance: for example, 7999 gives
            // kErrDictHandle and 8000 is passed on. This error goes through record like any other
            // result. No dictLock is taken here.
            return dict < 8000 ? kErrDictHandle : i.TtsInstEnableUsrDict(dict, on);
        });
    });
    on<TtsServGenUsrDict>(table, "TtsServGenUsrDict",
                          [](CallContext& c, int32_t id, const char* source, int32_t, const char* dict) {
                              // The system object does this work, keyed by the client's id. The
                              // client's third argument is dropped, and 0 is passed in its place.
                              return si(c, id, [&](CClientInst&, Target& t) {
                                  // Checked inside si, so a network client's kErrBadArg is
                                  // recorded on the instance. dictLock is taken only once the
                                  // client is known to be local.
                                  if (!localClient(c)) return kErrBadArg;
                                  std::lock_guard<std::mutex> g(dictLock());
                                  return t.sys->GenUsrDict(id, source, 0, dict);
                              });
                          });
    on<TtsServGetUsrDictEntry>(
        table, "TtsServGetUsrDictEntry",
        [](CallContext& c, int32_t id, int32_t dict, int32_t entry, char* word, char* transcription) {
            std::lock_guard<std::mutex> g(dictLock());
            Target t;
            // The order is checkS, then the argument check, then checkI; a refused argument
            // therefore returns before the instance is looked up and is not recorded. This path
            // never calls ShareCore.
            if (int32_t r = checkS(t)) return r;
            // Only when entry is -1: strnlen reads at most 41 bytes, so a 40-character word passes
            // and one of 41 or more gives kErrBadArg.
            if (entry == -1 && strnlen(word, 41) > 40) return kErrBadArg;
            if (int32_t r = checkI(t, c, id)) return r;
            return record(*t.inst, t.inst->TtsInstGetUsrDictEntry(dict, entry, word, transcription));
        });
    on<TtsServGetUsrDictInfo>(table, "TtsServGetUsrDictInfo",
                              [](CallContext& c, int32_t id, int32_t dict, TtsUsrDictInfo* info) {
                                  std::lock_guard<std::mutex> g(dictLock());
                                  return si(c, id,
                                            [&](CClientInst& i, Target&) { return i.TtsInstGetUsrDictInfo(dict, info); });
                              });
    on<TtsServLoadUsrDict>(table, "TtsServLoadUsrDict", [](CallContext& c, int32_t id, int32_t* handle, const char* path) {
        // The lock is taken after si's checks and after the local-client test, so a refused
        // network call never waits on dictLock. The loader's third argument is always 0.
        return si(c, id, [&](CClientInst& i, Target&) {
            if (!localClient(c)) return kErrBadArg;
            std::lock_guard<std::mutex> g(dictLock());
            return i.TtsInstLoadUsrDict(handle, path, 0);
        });
    });
    on<TtsServSaveUsrDict>(table, "TtsServSaveUsrDict", [](CallContext& c, int32_t id, int32_t dict, const char* path) {
        // Here dictLock is held before the local-client test, so even a refused network client
        // waits for it.
        std::lock_guard<std::mutex> g(dictLock());
        return si(c, id, [&](CClientInst& i, Target&) {
            return localClient(c) ? i.TtsInstSaveUsrDict(dict, path) : kErrBadArg;
        });
    });
    on<TtsServUnloadAllUsrDict>(table, "TtsServUnloadAllUsrDict", [](CallContext& c, int32_t id) {
        // Passing -1 unloads every dictionary of the instance. Unlike the single unload below,
        // this procedure takes no dictLock.
        return si(c, id, [](CClientInst& i, Target&) { return i.TtsInstUnloadUsrDict(-1); });
    });
    on<TtsServUnloadUsrDict>(table, "TtsServUnloadUsrDict", [](CallContext& c, int32_t id, int32_t dict) {
        return si(c, id, [&](CClientInst& i, Target&) {
            // Taken inside the operation, after si has checked the system and the instance.
            std::lock_guard<std::mutex> g(dictLock());
            return i.TtsInstUnloadUsrDict(dict);
        });
    });
    on<TtsServUpdateUsrDictEntry>(
        table, "TtsServUpdateUsrDictEntry",
        [](CallContext& c, int32_t id, int32_t dict, int32_t entry, const char* word, const char* tr) {
            std::lock_guard<std::mutex> g(dictLock());
            return si(c, id, [&](CClientInst& i, Target&) { return i.TtsInstUpdateUsrDictEntry(dict, entry, word, tr); });
        });
    on<TtsServGetUsrDictList>(table, "TtsServGetUsrDictList", [](CallContext& c, int32_t id, TtsUsrDictList* list) {
        // se, not si: the E check applies to the list.
        return se(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetUsrDictList(list); });
    });

    on<TtsServLoadRuleTable>(table, "TtsServLoadRuleTable",
                             [](CallContext& c, int32_t id, int32_t* handle, const char* path) {
                                 // ruleLock is held across si, so the checks and the table change
                                 // are serialized with the other rule-table procedures.
                                 std::lock_guard<std::mutex> g(ruleLock());
                                 return si(c, id, [&](CClientInst& i, Target&) {
                                     if (!localClient(c)) return kErrBadArg;
                                     // Any nonzero answer from the loader becomes kErrRuleTable,
                                     // and 0 stays 0; a network client gets kErrBadArg before
                                     // anything is loaded.
                                     return i.TtsInstLoadRuleTable(handle, path) ? kErrRuleTable : 0;
                                 });
                             });
    on<TtsServUnloadRuleTable>(table, "TtsServUnloadRuleTable", [](CallContext& c, int32_t id, int32_t handle) {
        std::lock_guard<std::mutex> g(ruleLock());
        return si(c, id, [&](CClientInst& i, Target&) { return i.TtsInstUnloadRuleTable(handle); });
    });
    on<TtsServUnloadAllRuleTables>(table, "TtsServUnloadAllRuleTables", [](CallContext& c, int32_t id) {
        std::lock_guard<std::mutex> g(ruleLock());
        return si(c, id, [](CClientInst& i, Target&) { return i.TtsInstUnloadAllRuleTables(); });
    });
}

// All these handlers go through iOnly or do their own checkI, except GetLanguage, which uses si
// and so needs the system check as well.
void registerConversions(svrif::ServerTable& table) {
    using namespace svrif;
    on<TtsServConvertUnicode>(table, "TtsServConvertUnicode",
                              [](CallContext& c, int32_t id, std::span<char> result, const char16_t* text,
                                 int32_t* length, TtsSegMap* map, int32_t mode) {
                                  return iOnly(c, id, [&](CClientInst& i) {
                                      // *length arrives as the text length given to the engine. It
                                      // is then overwritten with the output length, even when r
                                      // reports a failure.
                                      const int32_t r = i.TtsInstConvertUnicode(text, *length, result.data(), mode, map);
                                      *length = static_cast<int32_t>(strnlen(result.data(), result.size()));
                                      return r;
                                  });
                              });
    on<TtsServConvHT2HTP>(table, "TtsServConvHT2HTP",
                          [](CallContext& c, int32_t id, const char* text, int32_t* length, std::span<char> htp,
                             int32_t* htpLength, int32_t flag) {
                              return iOnly(c, id, [&](CClientInst& i) {
                                  return i.TtsInstConvHT2HTP(text, length, htp.data(), htpLength, flag);
                              });
                          });
    on<TtsServConvertTtsCode>(table, "TtsServConvertTtsCode",
                              [](CallContext& c, int32_t id, const char* text, int32_t length, char16_t* out,
                                 int32_t capacity, TtsSegMap* map, int32_t flag) {
                                  // For example, a 10-byte text needs capacity 11 or more; a
                                  // capacity of 10 gives kErrValue, which is recorded through
                                  // iOnly.
                                  return iOnly(c, id, [&](CClientInst& i) {
                                      // One UTF-16 unit per byte and the terminator must fit.
                                      if (capacity < length + 1) return kErrValue;
                                      return i.TtsInstConvertTtsCode(text, length, out, flag, map);
                                  });
                              });
    on<TtsServGetIPASymbol>(
        table, "TtsServGetIPASymbol",
        [](CallContext& c, int32_t id, int32_t* summary, auto* ipa, auto* texts) {
            return iOnly(c, id, [&](CClientInst& i) {
                // Zero-initialized, so any count or group start the engine leaves unset reaches
                // the client as 0.
                lce::TtsIpaSymbols s{};
                // The engine gets the address of the first element of each client array.
                const int32_t r = i.TtsInstGetIPASymbol(&s, &(*ipa)[0], &(*texts)[0]);
                summary[0] = s.count;
                // summary[0] holds the count and summary[g + 1] holds group g's start. Both bounds
                // apply: with a summary of 5 entries, at most 4 group starts are copied, into
                // summary[1] through summary[4], even if there are more groups. The summary is
                // filled even when r is nonzero.
                for (int32_t g = 0; g < lce::kGroupCount && g + 1 < TTS_IPA_SUMMARY; ++g) summary[g + 1] = s.groupStart[g];
                return r;
            });
        });
    on<TtsServHTP2IPA>(table, "TtsServHTP2IPA",
                       [](CallContext& c, int32_t id, const char* htp, char16_t* ipa, int32_t max, int32_t* count) {
                           return iOnly(c, id, [&](CClientInst& i) {
                               // char16_t and int16_t have the same size, so the buffer is handed
                               // to the engine as 16-bit integers.
                               return i.TtsInstHTP2IPA(htp, reinterpret_cast<int16_t*>(ipa), max, count);
                           });
                       });
    on<TtsServIPA2HTP>(table, "TtsServIPA2HTP",
                       [](CallContext& c, int32_t id, const char16_t* ipa, char* htp, int32_t max, int32_t* length) {
                           // A full array arrives without a 0: the engine gets a terminated copy.
                           int16_t terminated[svrif::kHtpMax + 1] = {};
                           // Exactly kHtpMax units are copied, whatever the input holds, so
                           // element kHtpMax keeps the 0 from the initializer. The copy runs
                           // before any instance check.
                           std::memcpy(terminated, ipa, svrif::kHtpMax * sizeof(char16_t));
                           return iOnly(c, id, [&](CClientInst& i) {
                               return i.TtsInstIPA2HTP(terminated, htp, max, length);
                           });
                       });
    on<TtsServHT2HTP>(table, "TtsServHT2HTP",
                      [](CallContext& c, int32_t id, const char* text, int32_t* length, char* htp, int32_t* htpLength,
                         int32_t flags) {
                          return iOnly(c, id, [&](CClientInst& i) {
                              // This calls the same engine conversion as TtsServConvHT2HTP, but
                              // takes the output as a plain pointer instead of a span.
                              return i.TtsInstConvHT2HTP(text, length, htp, htpLength, flags);
                          });
                      });
    on<TtsServFiltInputText>(table, "TtsServFiltInputText",
                             [](CallContext& c, int32_t id, const char* text, char* out, int32_t mode,
                                int32_t* length) {
                                 Target t;
                                 // No ShareCore and no record: the filter's result goes back as it
                                 // is.
                                 if (int32_t r = checkI(t, c, id)) return r;
                                 return t.inst->TtsInstFiltInputText(text, out, mode, length);
                             });
    on<TtsServGetLanguage>(table, "TtsServGetLanguage",
                           [](CallContext& c, int32_t id, const char* text, int32_t length, int16_t code,
                              char* language) {
                               // It sits among the conversions, but uses si, so the system check
                               // also applies here.
                               return si(c, id, [&](CClientInst& i, Target&) {
                                   return i.TtsInstGetLanguage(text, length, code, language);
                               });
                           });
}

void registerSettings(svrif::ServerTable& table) {
    using namespace svrif;
    on<TtsServEnableNotify>(table, "TtsServEnableNotify", [](CallContext& c, int32_t id, int32_t mask, int32_t window) {
        return si(c, id, [&](CClientInst& i, Target&) { return i.TtsInstEnableNotify(mask, window); });
    });
    on<TtsServSetCallback>(table, "TtsServSetCallback", [](CallContext& c, int32_t id, int32_t mask, int32_t address) {
        return si(c, id, [&](CClientInst& i, Target&) { return i.TtsInstSetCallback(mask, address); });
    });
    on<TtsServGetNotifyInfo>(table, "TtsServGetNotifyInfo",
                             [](CallContext& c, int32_t id, TtsNotifyTable* window, TtsNotifyTable* callback) {
                                 return si(c, id, [&](CClientInst& i, Target&) {
                                     // GetNotifyTables returns nothing; the handler reports 0,
                                     // which is then recorded.
                                     i.GetNotifyTables(window, callback);
                                     return 0;
                                 });
                             });
    on<TtsServGetInstanceStatus>(table, "TtsServGetInstanceStatus", [](CallContext& c, int32_t id) {
        // Idle once what its last text left behind has gone back too.
        AwaitMemoryRelease();
        return siValue(c, id, [](CClientInst& i) {
            const int32_t s = i.TtsInstGetStatus();
            // 1 for idle or GENNOTEXT and 0 for every other status; siValue keeps this answer out
            // of record.
            return s == M_SYSTEM_IDLE || s == M_SYSTEM_GENNOTEXT ? 1 : 0;
        });
    });
    on<TtsServGetStatus>(table, "TtsServGetStatus",
                         [](CallContext& c, int32_t id) { return siValue(c, id, [](CClientInst& i) { return i.TtsInstGetStatus(); }); });
    on<TtsServGetSpeakType>(table, "TtsServGetSpeakType",
                            [](CallContext& c, int32_t id) { return siValue(c, id, [](CClientInst& i) { return i.SpeakType(); }); });
    on<TtsServGetAppInfo>(table, "TtsServGetAppInfo", [](CallContext& c, int32_t id, TtsAppInfo* info) {
        return si(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetAppInfo(info); });
    });
    on<TtsServGetDevInfo>(table, "TtsServGetDevInfo", [](CallContext& c, int32_t id, int32_t* device, int32_t* freq) {
        Target t;
        // The handler returns nothing: when checkI fails, nothing is written and no error reaches
        // the client. No system check and no ShareCore apply here.
        if (checkI(t, c, id)) return;
        t.inst->TtsInstGetDevice(device);
        t.inst->TtsInstGetFreq(freq);
    });
    on<TtsServGetFreq>(table, "TtsServGetFreq", [](CallContext& c, int32_t id, int32_t* freq) {
        return si(c, id, [&](CClientInst& i, Target&) {
            i.TtsInstGetFreq(freq);
            return 0;
        });
    });
    on<TtsServGetLastErrMsg>(table, "TtsServGetLastErrMsg", [](CallContext& c, int32_t id, TtsErrInfo* info) {
        // siValue: reading the last error does not itself record a result on the instance.
        return siValue(c, id, [&](CClientInst& i) { return i.TtsInstGetLastErrMsg(info); });
    });
    on<TtsServGetSpeechMode>(table, "TtsServGetSpeechMode",
                             [](CallContext& c, int32_t id, int32_t* volume, int32_t* speaker, int32_t* speed,
                                int32_t* pitch, int32_t* silence, int32_t* readMode) {
                                 return se(c, id, [&](CClientInst& i, Target&) {
                                     // Zero-initialized, so any field the engine does not set
                                     // reaches the client as 0. The engine's own result is ignored
                                     // and the handler always reports 0.
                                     TtsSpeechMode m{};
                                     i.TtsInstGetSpeechMode(&m);
                                     *volume = m.volume;
                                     *speaker = m.speaker;
                                     *speed = m.speed;
                                     *pitch = m.pitch;
                                     *silence = m.silence;
                                     *readMode = m.readMode;
                                     return 0;
                                 });
                             });
    on<TtsServSetSpeechMode>(table, "TtsServSetSpeechMode",
                             [](CallContext& c, int32_t id, int32_t reset, int32_t volume, int32_t speaker,
                                int32_t speed, int32_t pitch, int32_t silence, int32_t readMode) {
                                 return si(c, id, [&](CClientInst& i, Target&) {
                                     // Aggregate initialization fills TtsSpeechMode's members in
                                     // their declaration order. The values are given as volume,
                                     // pitch, speed, speaker, silence, readMode, which is not the
                                     // parameter order.
                                     const TtsSpeechMode m{volume, pitch, speed, speaker, silence, readMode};
                                     return i.TtsInstSetSpeechMode(reset, &m);
                                 });
                             });
    on<TtsServSetRealTextMode>(table, "TtsServSetRealTextMode", [](CallContext& c, int32_t id, int32_t mode) {
        return se(c, id, [&](CClientInst& i, Target&) {
            // The engine's result is ignored; 0 is recorded.
            i.TtsInstSetRealTextMode(mode);
            return 0;
        });
    });
    on<TtsServGetRealTextMode>(table, "TtsServGetRealTextMode", [](CallContext& c, int32_t id) {
        Target t;
        // No ShareCore and no record: the mode value itself is the reply.
        if (int32_t r = checkSE(t, c, id)) return r;
        return t.inst->TtsInstGetRealTextMode();
    });
    on<TtsServCheckSystemMode>(table, "TtsServCheckSystemMode", [](CallContext& c, int32_t id, int32_t flag) {
        return siValue(c, id, [&](CClientInst& i) {
            const int32_t r = i.TtsInstCheckSystemMode(flag);
            // Bit 512 of flag turns the reading round. With the bit set, a nonzero r means
            // asynchronous (flag 512, r 1: asynchronous); without it, r == 0 means asynchronous
            // (flag 0, r 1: synchronous). Only the trace depends on this; r is returned as it is.
            const bool async = (flag & 512) ? r != 0 : r == 0;
            TraceOutput(async ? "Current system mode: M_ASYNCHRONOUS" : "Current system mode: M_SYNCHRONOUS",
                        kTraceDebug, id);
            return r;
        });
    });
    on<TtsServSetSystemMode>(table, "TtsServSetSystemMode", [](CallContext& c, int32_t id, int32_t flags) {
        // A non-idle instance gets kErrBusy, recorded, and its mode is left as it was.
        return si(c, id, [&](CClientInst& i, Target&) { return idle(i) ? i.TtsInstSetSystemMode(flags) : kErrBusy; });
    });
    on<TtsServSetCmdSymbol>(table, "TtsServSetCmdSymbol", [](CallContext& c, int32_t id, int32_t symbol) {
        return si(c, id, [&](CClientInst& i, Target&) { return i.TtsInstSetCmdSymbol(symbol); });
    });
    on<TtsServVerifyFunc>(table, "TtsServVerifyFunc", [](CallContext& c, int32_t id, int32_t function) {
        return siValue(c, id, [&](CClientInst& i) { return i.TtsInstVerifyFunc(function); });
    });
    on<TtsServVerifyEngine>(table, "TtsServVerifyEngine", [](CallContext& c, int32_t id) {
        Target t;
        // Only checkSE's result is returned; nothing is asked of the instance.
        return checkSE(t, c, id);
    });
    on<TtsServGetVisual>(table, "TtsServGetVisual", [](CallContext& c, int32_t id, int16_t phoneme, int16_t* data) {
        return si(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetVisual(phoneme, data); });
    });
}

void registerInformation(svrif::ServerTable& table) {
    using namespace svrif;
    on<TtsServGetEngineInfo>(table, "TtsServGetEngineInfo",
                             [](CallContext& c, int32_t id, int32_t index, TtsEngineInfo* info) {
                                 // The system object answers for the index the client gives; the
                                 // instance serves only for the check.
                                 return si(c, id, [&](CClientInst&, Target& t) { return t.sys->GetEngineInfo(id, index, info); });
                             });
    on<TtsServGetCurrentEngineInfo>(table, "TtsServGetCurrentEngineInfo", [](CallContext& c, int32_t id, TtsEngineInfo* info) {
        // Here the index is the engine the instance currently uses.
        return se(c, id, [&](CClientInst& i, Target& t) { return t.sys->GetEngineInfo(id, i.TtsInstGetEngine(), info); });
    });
    on<TtsServGetCtxModeInfoEx>(table, "TtsServGetCtxModeInfoEx",
                                [](CallContext& c, int32_t id, int32_t engine, TtsCtxModeInfo* info) {
                                    return se(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetCtxModeInfoEx(engine, info); });
                                });
    on<TtsServGetCurrentCtxModeInfo>(table, "TtsServGetCurrentCtxModeInfo",
                                     [](CallContext& c, int32_t id, TtsCtxModeEntry* entry) {
                                         return se(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetCurrentCtxModeInfo(entry); });
                                     });
    on<TtsServGetVoiceInfo>(table, "TtsServGetVoiceInfo", [](CallContext& c, int32_t id, TtsVoiceInfo* info) {
        return se(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetVoiceInfo(info); });
    });
    on<TtsServGetCurrentVoiceInfo>(table, "TtsServGetCurrentVoiceInfo", [](CallContext& c, int32_t id, TtsVoiceEntry* voice) {
        return se(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetCurrentVoiceInfo(voice); });
    });
    on<TtsServGetCurrentVoiceUuid>(table, "TtsServGetCurrentVoiceUuid", [](CallContext& c, int32_t id, char* uuid) {
        return se(c, id, [&](CClientInst& i, Target&) { return i.TtsInstGetCurrentVoiceUuid(uuid); });
    });
    on<TtsServGetVoiceMode>(table, "TtsServGetVoiceMode", [](CallContext& c, int32_t id, TtsVoiceMode* mode) {
        return se(c, id, [&](CClientInst& i, Target&) { return i.TtsInstVoiceMode(-2222, mode); });
    });
    on<TtsServSetVoiceMode>(table, "TtsServSetVoiceMode", [](CallContext& c, int32_t id, const TtsVoiceMode& mode) {
        return se(c, id, [&](CClientInst& i, Target&) {
            // Copied into a local so the call receives a modifiable object, since the client's
            // argument is const.
            TtsVoiceMode copy = mode;
            return i.TtsInstVoiceMode(-1111, &copy);
        });
    });
    on<TtsServGetAboutText>(table, "TtsServGetAboutText", [](CallContext& c, int32_t id, char* text) {
        return se(c, id, [&](CClientInst& i, Target&) {
            i.TtsInstGetAboutText(text);
            // The engine's result is ignored; 0 is recorded.
            return 0;
        });
    });
    on<TtsServGetVoiceInfoEx, false>(table, "TtsServGetVoiceInfoEx",
                                     [](CallContext&, int32_t engine, TtsVoiceInfo* info) {
                                         Target t;
                                         if (int32_t r = checkS(t)) return r;
                                         return t.sys->GetVoiceInfoEx(engine, info);
                                     });
}

}  // namespace

void registerInfoProcedures(svrif::ServerTable& table) {
    // The four groups are added in this order, each adding its procedures to the same table.
    registerDictionaries(table);
    registerConversions(table);
    registerSettings(table);
    registerInformation(table);
}

}  // namespace svrproc
