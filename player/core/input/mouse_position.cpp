// The pointer's last position on the stage, for _xmouse and _ymouse.
#include "player/core/core_player.h"
#include "player/core/input/held_input_record.h"
#include "player/core/input/input_router.h"
#include "player/display/display_list.h"
#include "player/display/drag_geometry.h"
#include "player/runtime/fixed_matrix.h"
#include "player/runtime/point_math.h"

// The router keeps the pointer in device pixels; scripts read it in the
// root's twips. A device without a mouse has no position to give.
bool PlayerInput::GetMousePosition(int32_t* x, int32_t* y) {
  if (!player_.HasMouse()) return false;
  // A held block reads the pointer of its own event.
  const HeldInputRecord* held = HeldView();
  const IntPoint device_point = held ? IntPoint{held->pointer_x, held->pointer_y}
                                     : IntPoint{router_.pointer_x(), router_.pointer_y()};
  if (!PointKnown(device_point)) return false;
  FixedMatrix device;
  player_.display_list()->GetDeviceMatrix(&device);
  FixedMatrix inverse;
  MatrixInvert(device, &inverse);
  IntPoint stage;
  MatrixTransformPoint(inverse, device_point, &stage);
  *x = stage.x;
  *y = stage.y;
  return true;
}
