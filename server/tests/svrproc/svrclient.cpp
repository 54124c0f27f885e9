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
//   generate                  -> stub (generation is not in this build)
//   uninit                    -> <result>
//   exit                      -> leaves at once (no uninitialise)
//   die                       -> SIGKILL to itself
// A transport failure answers "rpc <status text>".
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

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
        } else if (cmd == "generate") {
            out << "stub";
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
