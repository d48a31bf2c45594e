// The process-wide state the player instances share: the quit and restart
// flags (set from signal handlers), the heartbeat time, the load status any
// loader wrote last, the cross-domain change value, the input routing bits
// and the exception mask movies set. It lives as long as the process, works
// without any instance, and is constant-initialized, so a signal before main
// finds it ready.
#ifndef DORVIK_PROCESS_STATE_H_
#define DORVIK_PROCESS_STATE_H_

#include <csignal>
#include <cstdint>

class ProcessState {
 public:
  // The quit flag, and with restart the restart flag. Safe from a signal
  // handler.
  void RequestExit(bool restart) {
    if (restart) restart_ = 1;
    quit_ = 1;
  }
  bool QuitRequested() const { return quit_ != 0; }
  bool RestartRequested() const { return restart_ != 0; }

  uint32_t LastHeartBeat() const { return last_heartbeat_; }
  void SetLastHeartBeat(uint32_t now) { last_heartbeat_ = now; }

  // The load status any loader wrote last.
  int GlobalLoadStatus() const { return global_load_status_; }
  void SetGlobalLoadStatus(int status) { global_load_status_ = status; }

  // What CanChangeCrossDomain answers for an instance whose settings carry
  // the change flag.
  int CrossDomainValue() const { return cross_domain_value_; }
  void SetCrossDomainValue(int value) { cross_domain_value_ = value; }

  // Where device input goes: 1 the master, 2 the slave.
  unsigned InputRouteMask() const { return route_mask_; }
  void SetInputRouteMask(unsigned mask) { route_mask_ = mask; }

  // The mask a movie set, else option_bits (the options' own).
  uint32_t ExceptionMask(uint32_t option_bits) const {
    return exception_mask_set_ ? exception_mask_ : option_bits;
  }
  void SetExceptionMask(uint32_t bits) {
    exception_mask_ = bits;
    exception_mask_set_ = true;
  }
  // New options bring their own bits back.
  void ForgetExceptionMask() { exception_mask_set_ = false; }

  // Clears the quit and restart flags and the heartbeat time, and brings
  // the input routing, the cross-domain change value and the exception mask
  // back to their start. For tests.
  void ResetForTest() {
    quit_ = 0;
    restart_ = 0;
    last_heartbeat_ = 0;
    exception_mask_set_ = false;
    cross_domain_value_ = 0;
    route_mask_ = 3;
  }

 private:
  // Written from signal handlers.
  volatile sig_atomic_t quit_ = 0;
  volatile sig_atomic_t restart_ = 0;
  uint32_t last_heartbeat_ = 0;
  // Input goes to the master and the slave.
  unsigned route_mask_ = 3;
  int global_load_status_ = 0;
  int cross_domain_value_ = 0;
  bool exception_mask_set_ = false;
  uint32_t exception_mask_ = 0;
};

#endif  // DORVIK_PROCESS_STATE_H_
