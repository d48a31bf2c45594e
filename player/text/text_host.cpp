/*
 * Keeps one unowned, process-wide host pointer; lookups fall back to a default host, never null.
 */
#include "player/text/text_host.h"

namespace {

TextHost* g_text_host = nullptr;

}  // namespace

// Passing null brings the fallback back.
void InstallTextHost(TextHost* host) { g_text_host = host; }

TextHost* InstalledTextHost() {
  static TextHost quiet_host;
  return g_text_host ? g_text_host : &quiet_host;
}
