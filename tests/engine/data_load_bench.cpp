// A 1 MB LoadVars response of unknown length (no Content-Length, the end of
// the connection ends it; within the player's default bound on a load) from
// a server on 127.0.0.1, through the player's load of data into a script
// object: the bytes are read from the socket and handed to the load's
// stream in the room it gives out, as a host does, then the frame decodes
// the variables and calls onLoad. One iteration is
// one whole load; the counter gives the bytes per second. The movie's
// script pushes its strings from a constant pool, as compilers write them
// (BM_LoadVarsOfUnknownLength/pool), and inline (.../inline).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/support/bench_movies.h"
#include "tests/support/engine/engine_driver.h"
#include "tests/support/local_http_server.h"
#include "tests/support/scripted_url_request.h"

namespace {

constexpr size_t kBodyBytes = 1u << 20;

// The response body after its headers, read from the connection in pieces
// of at most 8 KB and handed to the request; false on a socket error.
bool Relay(int port, ScriptedURLRequest* request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string get = "GET /data.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, get.data(), get.size(), 0) == static_cast<ssize_t>(get.size());
  std::string head;
  bool in_body = false;
  char piece[8192];
  while (ok) {
    const ssize_t n = recv(fd, piece, sizeof piece, 0);
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (in_body) {
      ok = request->SendData(std::string(piece, static_cast<size_t>(n)));
      continue;
    }
    head.append(piece, static_cast<size_t>(n));
    const size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    in_body = true;
    ok = request->SendData(head.substr(end + 4));
  }
  close(fd);
  return ok;
}

void BM_LoadVarsOfUnknownLength(benchmark::State& state, swftest::StringForm strings) {
  httptest::LocalHttpServer server;
  if (!server.Start()) {
    state.SkipWithError("the server did not start");
    return;
  }
  httptest::Response response;
  response.Add("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nv=");
  response.generated_body = kBodyBytes - 2;
  server.SetResponse("/data.txt", response);
  const std::string want = "loaded " + std::to_string(kBodyBytes - 2);
  const std::vector<uint8_t> movie = swftest::LoadVarsMovie(strings);
  for (auto _ : state) {
    state.PauseTiming();
    enginetest::EngineDriver driver;
    if (!driver.ok() || !driver.Load(movie)) {
      state.SkipWithError("the movie did not load");
      return;
    }
    driver.Step();
    driver.TakeTraces();
    state.ResumeTiming();
    ScriptedURLRequest* request = driver.LoadIntoObject(server.Url("/data.txt"), "lv");
    if (!request || !request->SendHeaders({{"Content-Type", "text/plain"}}, 0) ||
        request->SendFinalURL(server.Url("/data.txt").c_str()) != 1 ||
        !Relay(server.port(), request)) {
      state.SkipWithError("the load did not take the data");
      return;
    }
    request->SendClose();
    driver.Step();
    state.PauseTiming();
    const std::vector<std::string> traces = driver.TakeTraces();
    if (traces != std::vector<std::string>{want}) {
      state.SkipWithError(("onLoad did not see the data: " +
                           (traces.empty() ? std::string("no trace") : traces.back()))
                              .c_str());
      return;
    }
    state.ResumeTiming();
  }
  state.counters["bytes/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBodyBytes, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_LoadVarsOfUnknownLength, pool, swftest::StringForm::kPool)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadVarsOfUnknownLength, inline, swftest::StringForm::kInline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
