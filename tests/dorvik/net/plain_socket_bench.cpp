// The plain network paths under load. BM_PlainHttp64MB: 64 MB from the
// local server over the HTTP/1.0 transport, read in 64 KB pieces as a
// stream reader does, with the peak of unread bytes held. BM_SocketReceive:
// 64 MB a peer writes into one engine socket, pumped and handed to a
// no-op engine entry in pieces of 2048.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dorvik/net/http_object.h"
#include "dorvik/net/http_socket_object.h"
#include "dorvik/net/socket_object.h"
#include "player/host/entry_points.h"
#include "tests/support/local_http_server.h"

namespace {

// Moves the same 64 MB through two receive paths, so their throughput figures can be set side by
// side. One benchmark steps an HTTP object on the calling thread and drains it into a reused
// buffer. The other has a writer thread feed a loopback connection while the calling thread pumps
// the sockets, and the engine entry adds up the bytes it is handed. Both compare their total with
// this constant and mark the run as an error on a mismatch, so a short transfer cannot pass for a
// fast one.
constexpr size_t kSocketBody = 64u * 1024 * 1024;

void BM_PlainHttp64MB(benchmark::State& state) {
  httptest::LocalHttpServer server;
  if (!server.Start()) {
    state.SkipWithError("no local server");
    return;
  }
  httptest::Response r;
  r.Add("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(kSocketBody) + "\r\n\r\n");
  r.generated_body = kSocketBody;
  server.SetResponse("/big", r);
  HTTPObject::SetGlobalOptions(8);
  std::vector<char> piece(65536);
  uint32_t peak = 0;
  for (auto _ : state) {
    HTTPObject* o = HTTPObject::CreateHTTPObject(nullptr, server.Url("/big").c_str(), HTTPObject::kGet, nullptr, 0);
    o->Begin();
    size_t read = 0;
    for (;;) {
      o->Step();
      const uint32_t held = o->BytesAvailable();
      // Sampled between Step and the drain, when this round's unread bytes are at their highest;
      // after the drain it would read 0.
      if (held > peak) peak = held;
      while (o->BytesAvailable() > 0) read += o->ReadData(piece.data(), static_cast<uint32_t>(piece.size()));
      if (o->Done() && o->BytesAvailable() == 0) break;
    }
    HTTPObject::DestroyHTTPObject(o);
    if (read != kSocketBody) state.SkipWithError("short body");
  }
  // 64 MB is 2^26, so 32 iterations already reach 2^31; the casts make the product 64 bits wide.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSocketBody));
  state.counters["peak_held_bytes"] = peak;
  HTTPObject::SetGlobalOptions(9);
  server.Stop();
}
BENCHMARK(BM_PlainHttp64MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine entries are plain function pointers without a context of their own, so the count is a
// global, set back to 0 for each iteration.
std::atomic<size_t> g_delivered{0};

// The result 1 accepts the piece. A 0 would make the socket drop the rest of that read, and the
// total would fall short.
int16_t CountingRecv(ZQ_Object*, int32_t, const void* data, void** out) {
  if (out) *out = nullptr;
  g_delivered += static_cast<const SocketDelivery*>(data)->length;
  return 1;
}

int32_t IgnoreStatus(ZQ_Object*, int32_t, int32_t) { return 1; }

void BM_SocketReceive(benchmark::State& state) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind lets the system pick one; getsockname then writes it back into this
  // struct for Connect.
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    state.SkipWithError("no listener");
    return;
  }
  EI_SocketFunctions sockets{};
  sockets.SocketRecv = &CountingRecv;
  sockets.SocketStatus = &IgnoreStatus;
  EI_Interface interface{};
  interface.socket = &sockets;
  ZQ_Object player{};
  player.interface = &interface;
  std::vector<char> chunk(1 << 20, 'z');
  for (auto _ : state) {
    // The connect (polled every 250 ms) is not what is measured.
    state.PauseTiming();
    g_delivered = 0;
    uint32_t id = 0;
    SocketObject* s = SocketObject::Create(&player, &id);
    s->Connect("127.0.0.1", ntohs(a.sin_port));
    s->Step();
    // Step has started the connect, so this blocking accept has a client to take; the socket
    // object learns of the connection only through the pumping that follows.
    const int peer = accept(listener, nullptr, nullptr);
    while (s->state() != SocketObject::kConnected && SocketObject::PumpAll() > 0) usleep(1000);
    state.ResumeTiming();
    std::thread writer([&] {
      for (size_t sent = 0; sent < kSocketBody;) {
        const ssize_t n = write(peer, chunk.data(), chunk.size());
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(peer);
    });
    // Until the peer's close ends the socket.
    while (SocketObject::PumpAll() > 0) {
    }
    // The lambda refers to this iteration's peer, and a std::thread destroyed while joinable ends
    // the process, so the join comes before the scope closes.
    writer.join();
    if (g_delivered != kSocketBody) state.SkipWithError("short delivery");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSocketBody));
  close(listener);
}
// Wall time, because the writer thread does part of the work and the pumping thread's CPU time
// would leave it out.
BENCHMARK(BM_SocketReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
