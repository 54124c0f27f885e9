// A small client of the speech server for the tests: it binds as the manager
// library does (the published event and binding point) or to the binding
// given (with the access key of the key file given after it), then runs one command per line of standard input and answers one
// line each on standard output:
//   probe                     -> ok            (the server listens)
//   init                      -> <result> <id> <instances>
//   select ENGINE             -> <result>
//   voice N | freq CODE       -> <result>
//   sysinfo                   -> <result> <engines> <language of engine 1>
//   engineinfo INDEX          -> <result> <language>
//   voiceinfo                 -> <result> <voices> <first voice's name>
//   speech V S SP P SI RM     -> <set result> <get result> v s sp p si rm
//   status S                  -> ok            (sets the status)
//   getstatus                 -> <status>
//   enter | leave             -> <result>      (the instance section)
//   lasterror                 -> <result> <code> <module>
//   gen FORMAT TEXT           -> <first result> <last result> <bytes> <distinct byte values>
//                                <word records> <word records inside the bytes>
//                                (procedures 9 and 10 until -100, 32 after each)
//   speak TEXT                -> <38> <42> <last result> <samples> <distinct samples> <records>
//                                (the player path: 38, 42, 46 until -100, 30 after each)
//   pause | resume            -> <result>      (procedures 59 and 61)
//   killincallback            -> the play-position and pause callbacks kill
//                                this client
//   uninit                    -> <result>
//   ipamax                    -> <result> <length>  (procedure 96 with 2048
//                                non-zero code units, no terminator)
//   entersel MODE             -> <enter result>, then once procedure 40
//                                returns (after the section is left for us)
//                                <result>
//   initmany N                -> <instances made> <last result>
//   flood N MODE              -> ok, once N threads have been started that
//                                each call procedure 40 (each on a
//                                connection of its own); they never answer
//   appendbig N               -> <result>      (procedure 1 with N bytes of text)
//   exit                      -> leaves at once (no uninitialise)
//   die                       -> SIGKILL to itself
// A transport failure answers "rpc <status text>".
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shm.h"
#include "platform/sync.h"
#include "rpc/access_key.h"
#include "server/rpc_local_server.h"
#include "svrif/interface.h"

using namespace svrif;

namespace {

std::string publishedBinding() {
    // The server may not have made the event yet: wait for it to be set.
    plat::NamedEvent event(kServerEventName);
    if (!event.valid() || !event.wait(10000)) return "";
    plat::SharedMemory point(kBindingPointName, 0, plat::SharedMemory::Open::ExistingOnly);
    if (!point.valid()) return "";
    const char* text = static_cast<const char*>(point.data());
    return std::string(text, strnlen(text, point.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string binding = argc > 1 ? argv[1] : publishedBinding();
    if (binding.empty()) {
        fprintf(stderr, "svrclient: no server published its binding\n");
        return 2;
    }
    vcrpc::BindingOptions options;
    if (argc > 2) {
        std::string why;
        if (vcrpc::loadAccessKey(argv[2], options.accessKey, why) != vcrpc::Status::Ok) {
            fprintf(stderr, "svrclient: %s\n", why.c_str());
            return 2;
        }
    }
    TtsClient client(binding, options);
    int32_t played = 0;  // bytes of 16-bit output handed to the "player"
    bool killInCallback = false;
    client.onCallback<TtsCliGetPlayPos>([&](vcrpc::CallContext&, int32_t) -> int32_t {
        if (killInCallback) raise(SIGKILL);
        return played;
    });
    client.onCallback<TtsCliPauseOutput>([&](vcrpc::CallContext&, int32_t, int32_t) -> int32_t {
        if (killInCallback) raise(SIGKILL);
        return 0;
    });
    client.onCallback<TtsCliResumeOutput>([](vcrpc::CallContext&, int32_t, int32_t) { return 0; });
    client.onCallback<TtsCliSetBreakPos>([](vcrpc::CallContext&, int32_t, int32_t, int32_t) { return 0; });
    client.onCallback<TtsCliNotify>([](vcrpc::CallContext&, int32_t, const TtsNotifyTable&, const TtsNotifyTable&,
                                       int32_t, int32_t, int32_t, int32_t) {});
    vcrpc::ContextHandle handle;
    int32_t id = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::ostringstream out;
        vcrpc::Result r;
        if (cmd == "probe") {
            r.status = client.binding().probe();
            out << "ok";
        } else if (cmd == "init") {
            TtsSysInfo info{};
            r = client.call<TtsServInitialize>(&handle, &id, 0, &info);
            out << r.value << ' ' << id << ' ' << info.instanceCount;
        } else if (cmd == "select" || cmd == "voice" || cmd == "freq") {
            int32_t n = 0;
            in >> n;
            if (cmd == "select")
                r = client.call<TtsServSelectEngine>(id, n, 0);
            else if (cmd == "voice")
                r = client.call<TtsServSelectVoice>(id, n);
            else
                r = client.call<TtsServSetFreq>(id, n);
            out << r.value;
        } else if (cmd == "sysinfo") {
            TtsSysInfo info{};
            r = client.call<TtsServGetSysInfo>(id, &info);
            out << r.value << ' ' << info.engineCount << ' ' << info.engines[0].language;
        } else if (cmd == "engineinfo") {
            int32_t n = 0;
            in >> n;
            TtsEngineInfo info{};
            r = client.call<TtsServGetEngineInfo>(id, n, &info);
            out << r.value << ' ' << info.language;
        } else if (cmd == "voiceinfo") {
            TtsVoiceInfo info{};
            r = client.call<TtsServGetVoiceInfo>(id, &info);
            out << r.value << ' ' << info.count << ' ' << (info.count > 0 ? info.voices[0].name : "-");
        } else if (cmd == "speech") {
            int32_t v[6] = {};
            for (int32_t& x : v) in >> x;
            r = client.call<TtsServSetSpeechMode>(id, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
            out << r.value;
            if (r) {
                int32_t g[6] = {};
                r = client.call<TtsServGetSpeechMode>(id, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
                out << ' ' << r.value;
                for (int32_t x : g) out << ' ' << x;
            }
        } else if (cmd == "status") {
            int32_t s = 0;
            in >> s;
            r = client.call<TtsServSetStatus>(id, s);
            out << "ok";
        } else if (cmd == "getstatus") {
            r = client.call<TtsServGetStatus>(id);
            out << r.value;
        } else if (cmd == "enter" || cmd == "leave") {
            r = cmd == "enter" ? client.call<TtsServEnterSection>(id) : client.call<TtsServLeaveSection>(id);
            out << r.value;
        } else if (cmd == "lasterror") {
            TtsErrInfo info{};
            r = client.call<TtsServGetLastErrMsg>(id, &info);
            out << r.value << ' ' << info.code << ' ' << (info.module[0] ? info.module : "-");
        } else if (cmd == "gen") {
            int32_t format = 0;
            in >> format;
            std::string text;
            std::getline(in >> std::ws, text);
            auto chunk = std::make_unique<TtsPcmChunk>();
            std::vector<uint8_t> bytes;
            std::map<int32_t, TtsServMrkRecord> words;
            int32_t count = 0, last = 0, first = 0, result = 0;
            auto collect = [&] {
                std::vector<TtsServMrkRecord> records;
                int32_t n = 0, pos = 0;
                client.call<TtsServGetMrkRecords>(id, &n, &records, &pos);
                // The unit's records come again with each chunk, completed
                // as its PCM is made: the latest of each word counts.
                for (const TtsServMrkRecord& m : records)
                    if (m.type == 2) words[m.textPos] = m;
            };
            r = client.call<TtsServGenPcmBuf>(id, text.c_str(), static_cast<int32_t>(text.size()), format, 0, 4000,
                                              chunk.get(), &count, &last);
            first = result = r.value;
            while (r && result == 0) {
                for (int32_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(chunk->samples[i]));
                collect();
                r = client.call<TtsServGenNextPcmBuf>(id, 4000, chunk.get(), format, &count, &last);
                result = r.value;
            }
            const std::set<uint8_t> distinct(bytes.begin(), bytes.end());
            int32_t inside = 0;
            for (const auto& [pos, m] : words)
                if (m.pcmPos >= 0 && m.pcmLen > 0 && static_cast<size_t>(m.pcmPos) + m.pcmLen <= bytes.size()) ++inside;
            out << first << ' ' << result << ' ' << bytes.size() << ' ' << distinct.size() << ' ' << words.size()
                << ' ' << inside;
        } else if (cmd == "speak") {
            std::string text;
            std::getline(in >> std::ws, text);
            auto chunk = std::make_unique<TtsPcmChunk>();
            std::set<int16_t> distinct;
            int32_t samples = 0, records = 0, count = 0, last = 0;
            auto markers = [&] {
                std::vector<TtsServMrkRecord> got;
                int32_t n = 0, base = 0;
                if (client.call<TtsServGetMrkData>(id, &n, &got, &base).value == 0) records += n;
            };
            r = client.call<TtsServSetSpeakInput>(id, text.c_str(), 1, static_cast<int32_t>(text.size()), 0);
            out << r.value;
            if (r) r = client.call<TtsServGetPcmData>(id, 4000, chunk.get(), &count, 2, 0);
            out << ' ' << r.value;
            int32_t result = r.value;
            while (r && result >= 0) {
                samples += count;
                played += 2 * count;
                distinct.insert(chunk->samples, chunk->samples + count);
                markers();
                r = client.call<TtsServGetNextPcmData>(id, 4000, chunk.get(), &count, &last, 2, 0);
                result = r.value;
            }
            client.call<TtsServEndSpeak>(id);
            client.call<TtsServSetStopEvent>(id);
            out << ' ' << result << ' ' << samples << ' ' << distinct.size() << ' ' << records;
        } else if (cmd == "pause" || cmd == "resume") {
            r = cmd == "pause" ? client.call<TtsServPauseSpeech>(id, 0) : client.call<TtsServResumeSpeech>(id, 0);
            out << r.value;
        } else if (cmd == "killincallback") {
            killInCallback = true;
            out << "ok";
        } else if (cmd == "ipamax") {
            std::vector<char16_t> ipa(kHtpMax, u'a');
            std::vector<char> htp(kHtpMax + 1);
            int32_t length = 0;
            r = client.call<TtsServIPA2HTP>(id, ipa.data(), htp.data(), static_cast<int32_t>(kHtpMax), &length);
            out << r.value << ' ' << length;
        } else if (cmd == "entersel") {
            int32_t mode = 0;
            in >> mode;
            r = client.call<TtsServEnterSection>(id);
            std::cout << r.value << std::endl;
            r = client.call<TtsServSelectCtxModeEx>(id, mode);
            out << r.value;
        } else if (cmd == "initmany") {
            int32_t n = 0, made = 0;
            in >> n;
            for (int32_t i = 0; i < n; ++i) {
                TtsSysInfo info{};
                vcrpc::ContextHandle h;
                int32_t newId = 0;
                r = client.call<TtsServInitialize>(&h, &newId, 0, &info);
                if (!r || r.value != 0) break;
                ++made;
            }
            out << made << ' ' << r.value;
        } else if (cmd == "flood") {
            int32_t n = 0, mode = 0;
            in >> n >> mode;
            for (int32_t i = 0; i < n; ++i)
                std::thread([&client, id, mode] { client.call<TtsServSelectCtxModeEx>(id, mode); }).detach();
            out << "ok";
        } else if (cmd == "appendbig") {
            // A text of n bytes of sentences, appended in one call.
            int32_t n = 0;
            in >> n;
            std::string text;
            while (static_cast<int32_t>(text.size()) < n) text += "A word. ";
            text.resize(static_cast<size_t>(std::max(n, 0)));
            r = client.call<TtsServAppendText>(id, text.c_str(), n);
            out << r.value;
        } else if (cmd == "uninit") {
            r = client.call<TtsServUninitialize>(&handle);
            out << r.value;
        } else if (cmd == "exit") {
            return 0;
        } else if (cmd == "die") {
            raise(SIGKILL);
        } else {
            out << "unknown command";
        }
        if (!r) out.str("rpc " + std::string(vcrpc::statusText(r.status)));
        std::cout << out.str() << std::endl;
    }
    return 0;
}
