// Policy files as the player reads them: the first line is the value of a
// meta-policy response header, the rest the document, parsed as an HTTP
// crossdomain.xml and as a socket policy file (after the quick check a
// socket reply gets), then asked the questions a request asks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "player/core/core_player.h"
#include "player/core/net/policy_file.h"
#include "player/data/security_manager.h"
#include "player/script/ip_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CorePlayer* player = fuzzhost::SharedPlayer();
  if (!player) return 0;
  const std::string text = fuzzhost::Text(data, size);
  const size_t line = text.find('\n');
  const std::string header = line == std::string::npos ? std::string() : text.substr(0, line);
  const std::string document = line == std::string::npos ? text : text.substr(line + 1);
  Allocator* heap = player->HeapAllocator();
  static const char* const kUrls[] = {"http://a.example/crossdomain.xml", "https://a.example/dir/policy.xml"};
  for (const char* url : kUrls) {
    PolicyFile* f =
        PolicyFile::MakeHttp(&player->net().policy_files(),
                             player->net().security_manager().DomainForHost(url), url, false);
    if (!f) continue;
    bool ignore = false;
    if (line != std::string::npos) ParseMetaPolicyHeader(f, header.c_str(), &ignore);
    if (f->Parse(document.c_str(), heap)) {
      f->Allows("b.example", true, 0);
      f->Allows("a.example", false, 0);
      f->Governs("http://a.example/dir/x.swf");
    }
    PolicyFile::Destroy(f);
  }
  if (PolicyFile::LooksLikePolicy(document.c_str(), heap)) {
    PolicyFile* f = PolicyFile::MakeSocket(
        &player->net().policy_files(), player->net().security_manager().DomainForHost("s.example"),
        "s.example", IPAddress(), 5000, false);
    if (f) {
      if (f->Parse(document.c_str(), heap)) {
        f->Allows("b.example", true, 5000);
        f->Allows("*", false, 843);
      }
      PolicyFile::Destroy(f);
    }
  }
  return 0;
}
