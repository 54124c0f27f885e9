#pragma once
// The server's procedures: the handlers of the RPC interface, the state they
// keep for the whole process, and the rundown of a vanished client's handle.
#include <cstdint>
#include <string>

namespace svrif {
class ServerTable;
}

// Fills the table with every procedure and the context rundown.
void RegisterServerProcedures(svrif::ServerTable& table);

// Instances alive now (read without a lock by the shutdown check).
int32_t LiveInstanceCount();

// True when no instance is alive, and from then on no instance is created
// (a client that connected just before the server decided to end gets "no
// server" and starts the next one, rather than an instance that dies with
// this server).
bool ClaimShutdownWithoutInstances();

// The rundown of a context handle whose client went away: the instance is
// set idle, its section released, and it is uninitialised whatever a call
// still running for the dead client sets meanwhile.
void ContextRundown(void* handle);

// Ends what the procedures keep: remaining instances and the system object
// (the end of the RPC server thread).
void ProceduresShutdown();

// The server's own folder for the files of remote clients: made (0700) when
// the procedures are registered, removed with everything in it at shutdown.
// An instance's files go when it ends.
void RemoteFilesOpen();
void RemoteFilesClose();
std::string RemoteFilesFolder();
void RemoteFilesDropInstance(int32_t id);
