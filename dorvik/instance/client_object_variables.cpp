// Movie variables as the port sees them: texts read from and written to
// the root movie's variables, of this instance or, for the master, of its
// slave. Values set while an asynchronous load has not handed the movie
// over wait on the instance's heap and are set, in order, once it has.
#include <cstdio>
#include <cstring>

#include "dorvik/instance/client_object.h"
#include "dorvik/instance/client_settings.h"
#include "dorvik/process/dorvik_debug.h"
#include "dorvik/process/dorvik_mem.h"
#include "player/host/root_variables.h"

namespace {

// Counts the slave lookups that found none since the last that found one;
// only the first of a run is logged.
int g_missing_slave_count = 0;

// A null text is copied as an empty string, so a null result can only mean that the heap is full.
// The block must go back to the same heap.
char* HeapCopy(DorvikMem* heap, const char* text) {
  if (!text) text = "";
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(heap->Alloc(n, __FILE__, __LINE__));
  if (copy) memcpy(copy, text, n);
  return copy;
}

}  // namespace

// On 1, *out is a copy on this instance's heap that the caller must free there. On 0 it is null,
// so there is nothing to free.
int ClientObject::GetVariable(const char* name, char** out) {
  *out = nullptr;
  if (!m_mmobj || !HasRootMovie(m_mmobj)) {
    DorvikDebug::Print("ClientObject::GetVariable(%s) can't find player 0x%lx\n",
                       name ? name : "", Addr(m_mmobj));
    return 0;
  }
  if (!name) return 0;
  // The callback captures nothing, so the heap to copy to and the resulting pointer travel through
  // its context argument.
  struct Copy {
    DorvikMem* heap;
    char* text;
  } copy = {heap(), nullptr};
  const int32_t answer = ReadRootVariable(
      m_mmobj, name,
      [](void* context, const char* text) {
        auto* c = static_cast<Copy*>(context);
        c->text = HeapCopy(c->heap, text);
      },
      &copy);
  switch (answer) {
    case kRootVariableText:
      *out = copy.text;
      break;
    case kRootVariableNoCopy:
      DorvikDebug::Print("ClientObject::GetVariable(%s) failed to get 8bit copy\n", name);
      return 0;
    case kRootVariableOtherType:
      DorvikDebug::Print("ClientObject::GetVariable(%s) unhandled type\n", name);
      return 0;
    default:
      return 0;
  }
  // A text answer whose copy could not be allocated leaves *out null and counts as a failure.
  return *out ? 1 : 0;
}

// Either writes at once or, during an asynchronous load, queues copies, so the caller's strings
// need not outlive the call.
void ClientObject::SetVariable(const char* name, const char* value) {
  if (!name) return;
  if (m_settings && m_settings->asynchronousLoad && m_loadStatus <= 3) {
    char* pair[2] = {HeapCopy(heap(), name), HeapCopy(heap(), value)};
    // Names and values alternate in one array. With two pairs waiting it grows to six pointers,
    // and the new pair takes slots 4 and 5.
    char** grown = static_cast<char**>(
        heap()->Realloc(m_deferredVars, sizeof(char*) * 2 * (m_deferredVarCount + 1)));
    if (!pair[0] || !pair[1] || !grown) {
      DorvikDebug::PrintLevel(kDebugError, "ClientObject::SetVariable(%s) - out of memory\n", name);
      heap()->Free(pair[0]);
      heap()->Free(pair[1]);
      // A successful Realloc has replaced the old block, so the new pointer is kept even though
      // this pair is dropped. The count stays, and the earlier pairs remain valid.
      if (grown) m_deferredVars = grown;
      return;
    }
    m_deferredVars = grown;
    m_deferredVars[2 * m_deferredVarCount] = pair[0];
    m_deferredVars[2 * m_deferredVarCount + 1] = pair[1];
    ++m_deferredVarCount;
    return;
  }
  if (!m_mmobj || !WriteRootVariable(m_mmobj, name, value)) {
    DorvikDebug::Print("ClientObject::SetVariable() can't find player 0x%lx\n", Addr(m_mmobj));
  }
}

// Returns the number of pairs taken from the queue, whether or not the movie accepted each one.
int ClientObject::SetDeferredVariables() {
  // This is the condition under which SetVariable queues, so going on would only put every pair
  // back in the queue.
  if (m_settings && m_settings->asynchronousLoad && m_loadStatus <= 3) {
    DorvikDebug::PrintLevel(
        kDebugError,
        "ClientObject::SetDeferredVariables() - cannot execute while loading is in progress!\n");
    return 0;
  }
  char** vars = m_deferredVars;
  const int count = m_deferredVarCount;
  // The queue is detached before the loop, so a SetVariable that queues again starts a new array
  // and doesn't touch the one being walked.
  m_deferredVars = nullptr;
  m_deferredVarCount = 0;
  for (int i = 0; i < count; ++i) {
    SetVariable(vars[2 * i], vars[2 * i + 1]);
    heap()->Free(vars[2 * i]);
    heap()->Free(vars[2 * i + 1]);
  }
  if (vars) heap()->Free(vars);
  return count;
}

// The text is allocated on the slave's heap, not the caller's, so whoever frees it needs the
// instance returned through slave. That is set once a slave is found, even when the read then
// fails.
int ClientObject::GetSlaveVariable(ClientObject* caller, const char* name, char** out,
                                   ClientObject** slave) {
  *out = nullptr;
  if (slave) *slave = nullptr;
  if (!caller || !caller->IsMaster()) {
    DorvikDebug::Print("ClientObject::GetSlaveVariable(%s): insufficient permissions\n",
                       name ? name : "");
    return 0;
  }
  // New instances go to the head of the list, so while an older slave still waits for deletion,
  // the newer one is found.
  ClientObject* found = GetSlave();
  if (slave) *slave = found;
  if (!found) {
    if (g_missing_slave_count++ == 0) {
      DorvikDebug::PrintLevel(kDebugError,
                              "ClientObject::GetSlaveVariable(%s): no slave instance found\n",
                              name ? name : "");
    }
    return 0;
  }
  g_missing_slave_count = 0;
  return found->GetVariable(name, out);
}

// 1 means that the value was passed to a slave, not that its movie has it: a slave still loading
// asynchronously queues it.
int ClientObject::SetSlaveVariable(ClientObject* caller, const char* name, const char* value) {
  if (!caller || !caller->IsMaster()) {
    DorvikDebug::Print("ClientObject::SetSlaveVariable(%s): insufficient permissions\n",
                       name ? name : "");
    return 0;
  }
  ClientObject* slave = GetSlave();
  if (!slave) {
    DorvikDebug::Print("ClientObject::SetSlaveVariable(%s): no slave instance found\n",
                       name ? name : "");
    return 0;
  }
  slave->SetVariable(name, value);
  return 1;
}
