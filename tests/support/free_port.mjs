// A TCP port on 127.0.0.1 that nothing holds at the moment of asking, for a server that a test
// starts as another process. It lies below the kernel's ephemeral range (32768-60999), so client
// sockets and port-0 listeners running beside the test are never given it in the meantime.
import net from "node:net";

const FIRST_PORT = 20000;
const LAST_PORT = 32767;

function bindable(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once("error", () => resolve(false));
    server.listen({ port, host: "127.0.0.1", exclusive: true }, () =>
      server.close(() => resolve(true)),
    );
  });
}

export async function freePort() {
  for (let attempt = 0; attempt < 1000; ++attempt) {
    const port = FIRST_PORT + Math.floor(Math.random() * (LAST_PORT - FIRST_PORT + 1));
    if (await bindable(port)) return port;
  }
  throw new Error(`no free port between ${FIRST_PORT} and ${LAST_PORT}`);
}
