#include "server/rpc_net_server.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "rpc/access_key.h"
#include "rpc/server.h"
#include "server/server_window.h"
#include "server/trace.h"
#include "svrif/server_table.h"

namespace {

CNetIdleCheck g_idle;

void traceLine(const std::string& text, int32_t level) { TraceOutput(text.c_str(), level, -1); }

}  // namespace

std::string NetworkEndpoint(const std::string& protocol) {
    if (strcasecmp(protocol.c_str(), "ncacn_ip_tcp") == 0) return "1234";
    if (strcasecmp(protocol.c_str(), "ncacn_nb_tcp") == 0) return "123";
    return kPipeEndpoint;
}

CRpcNetServer::CRpcNetServer(const svrif::ServerTable& table) : CRpcLocalServer(table) {
    m_config.GetProtocol(m_protocol);
}

int32_t CRpcNetServer::Start(const std::function<void(ServerStartReport)>& report) {
    if (!TakeLock(report)) return 1;
    auto failed = [&](const std::string& why) { return StartFailed(why, report); };

    std::string protocol = m_protocol;
    std::transform(protocol.begin(), protocol.end(), protocol.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    char text[256];
    std::string endpoint = m_config.GetEndpoint(text) && text[0] ? text : NetworkEndpoint(protocol);

    vcrpc::ServerOptions options = RpcOptions();
    // Refused peers are what a network server's operator must see, and a
    // network server shows only Svr Info lines unless its window is shown.
    options.log = [](const std::string& line) { traceLine(line, kTraceSvrInfo); };
    options.maxCalls = m_config.GetMaxCalls();
    options.maxConnections = m_config.GetMaxConnections();
    if (protocol == "ncacn_ip_tcp") {
        m_config.GetListenAddress(text);
        options.listenAddress = text;
        m_config.GetAccessKeyFile(text);
        const std::string keyFile = text;
        std::string why;
        if (!keyFile.empty()) {
            // A key named but unusable stops the start: serving without it
            // would admit whoever the key was meant to keep out.
            if (vcrpc::loadAccessKey(keyFile, options.accessKey, why) != vcrpc::Status::Ok) return failed(why);
        } else if (!vcrpc::isLoopbackAddress(options.listenAddress)) {
            return failed("listening on " + options.listenAddress +
                          " reaches beyond this machine and needs an access key (\"Access Key File\")");
        }
    }

    m_server = std::make_unique<vcrpc::Server>(m_table.dispatcher(), options);
    std::string why;
    if (m_server->listen(protocol, endpoint, &m_binding, &why) != vcrpc::Status::Ok)
        return failed("protocol " + protocol + ", endpoint " + endpoint + ": " + why);
    for (const std::string& b : m_server->bindings()) traceLine("Endpoints " + b + " ", kTraceDebug);

    g_idle.Reset(CNetIdleCheck::Clock::now());
    // The check runs from the start, so a server no one uses ends too once
    // an idle time is set (it is read at every tick).
    StartShutdownTimer();
    return Serve(report);
}

void CNetIdleCheck::Reset(Clock::time_point now) {
    std::lock_guard<std::mutex> g(m_lock);
    m_idleSince = now;
}

bool CNetIdleCheck::Due(Clock::time_point now, int32_t liveInstances, uint32_t idleSeconds) {
    std::lock_guard<std::mutex> g(m_lock);
    if (liveInstances > 0) {
        m_idleSince.reset();
        return false;
    }
    if (!m_idleSince) m_idleSince = now;
    return idleSeconds > 0 && now - *m_idleSince >= std::chrono::seconds(idleSeconds);
}

bool NetworkServerIdle(int32_t liveInstances, uint32_t idleSeconds) {
    return g_idle.Due(CNetIdleCheck::Clock::now(), liveInstances, idleSeconds);
}
