// The byte stream of an XMLSocket: a script's XMLSocket object of the kept
// player gets a socket of its own, and the bytes arrive through the
// socket's receive entry as the host's socket layer hands them over, in
// pieces whose sizes the first byte sets; each zero byte ends a message,
// which the next frame gives to the class library's onData (XML parsing,
// then onXML).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/core/movies/movie.h"
#include "player/core/net/xml_socket.h"
#include "player/script/as_object.h"
#include "player/script/as_value.h"

namespace {

const char kScript[] =
    "if (s == undefined) {"
    "  s = new XMLSocket();"
    "  s.onXML = function (d) { n = d.firstChild; t = d.toString(); };"
    "}";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  enginetest::EngineDriver* driver = fuzzhost::SharedDriver(8, kScript);
  if (!driver) return 0;
  CorePlayer* player = driver->player();
  AsValue* held = player->movies().level_zero()->script_object.GetPropertyValue("s");
  AsObject* object = held ? held->GetObject() : nullptr;
  if (!object) return 0;
  // The level's own code made the socket and asked for it.
  SecurityContext* requester = object->effective_context() ? object->effective_context() : object->security_context();
  auto* socket = new XMLSocket(player, object, XMLSocket::kFirstAttempt, IPAddress(), requester);
  const size_t piece = 1 + (data[0] & 63);
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    socket->OnReceive(0, data + at, static_cast<uint32_t>(n));
  }
  // The messages reach the script in the next frames.
  driver->Step();
  driver->Step();
  driver->ForgetHistory();
  // Closed and detached: the player's stream list reaps it.
  socket->Detach();
  socket->closed = 1;
  return 0;
}
