#pragma once

namespace tds::testing {

/// A TCP port on 127.0.0.1 that nothing holds at the moment of asking, for a server that a test
/// starts as another process. It lies below the kernel's ephemeral range, so client sockets and
/// port-0 listeners of tests running beside this one are never given it in the meantime, and it
/// stays reserved to this process until it ends: no other test process is handed it meanwhile.
int free_port();

/// True once nothing accepts connections on the loopback `port` (waits 60 s at most).
bool port_closes(int port);

}  // namespace tds::testing
