/*
 * Keeps the process-wide quit and restart flags, the heartbeat time and the input route mask in
 * file variables behind static methods.
 */
#include "dorvik/client_object.h"

#include <csignal>

#include "dorvik/si_time.h"

namespace {

// Written from signal handlers.
volatile sig_atomic_t g_quit = 0;
volatile sig_atomic_t g_restart = 0;
uint32_t g_last_heartbeat = 0;
// Input goes to the master and the slave.
unsigned g_route_mask = 3;

}  // namespace

void ClientObject::RequestExit(bool restart) {
  // Set before the quit flag, so a loop that sees quit finds restart already set.
  if (restart) g_restart = 1;
  g_quit = 1;
}

bool ClientObject::QuitRequested() { return g_quit != 0; }
bool ClientObject::RestartRequested() { return g_restart != 0; }

// Near clock 0 this wraps; unsigned differences still come out right.
void ClientObject::ResetHeartBeat() { g_last_heartbeat = SI_GetRawTime() - 14000u; }
uint32_t ClientObject::LastHeartBeat() { return g_last_heartbeat; }

void ClientObject::ResetProcessStateForTest() {
  g_quit = 0;
  g_restart = 0;
  g_last_heartbeat = 0;
}

unsigned ClientObject::InputRouteMask() { return g_route_mask; }
void ClientObject::SetInputRouteMask(unsigned mask) { g_route_mask = mask; }
