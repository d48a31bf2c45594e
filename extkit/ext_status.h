// Result codes of the extension kit, as the hosting engine and the scripts'
// callbacks see them.
#ifndef EXTKIT_EXT_STATUS_H_
#define EXTKIT_EXT_STATUS_H_

#include <cstdint>

enum ExtStatus : int32_t {
  kExtOk = 0,
  kExtStaysQueued = 2,        // the request stays in the queue
  kExtNoMemory = -1,
  kExtMissing = -2,           // no security context, or no callback to call
  kExtTooFewArguments = -3,   // a request needs a callback object and method name
  kExtNoHandle = -11,         // no engine or no bound object
  kExtPermissionDenied = -14,
  kExtNoInterface = -16,      // interface id not offered
  kExtStillReferenced = -21,
};

#endif  // EXTKIT_EXT_STATUS_H_
