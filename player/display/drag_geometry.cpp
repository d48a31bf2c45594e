// One drag update: the pointer mapped back through the inverse of the parent
// chain and device matrix, clamped to the constraint, and the anchor moved
// by what was actually applied so that a clamped clip does not creep.
#include "player/display/drag_geometry.h"

bool ComputeDragStep(const DragInput& in, DragResult* out) {
  if (!PointKnown(in.point)) return false;
  FixedMatrix to_parent;
  MatrixInvert(in.parent_to_device, &to_parent);
  IntPoint position;
  if (in.lock_center) {
    MatrixTransformPoint(to_parent, in.point, &position);
  } else {
    const IntPoint anchor = PointKnown(in.anchor) ? in.anchor : in.point;
    const IntPoint moved = {in.point.x - anchor.x, in.point.y - anchor.y};
    IntPoint delta;
    MatrixTransformVector(to_parent, moved, &delta);
    position = {in.position.x + delta.x, in.position.y + delta.y};
  }
  IntPoint point = in.point;
  if (!in.constraint.IsEmpty()) {
    const IntPoint wanted = position;
    const IntRect& c = in.constraint;
    if (position.x < c.xmin) {
      position.x = c.xmin;
    } else if (position.x > c.xmax) {
      position.x = c.xmax;
    }
    if (position.y < c.ymin) {
      position.y = c.ymin;
    } else if (position.y > c.ymax) {
      position.y = c.ymax;
    }
    if (wanted.x != position.x || wanted.y != position.y) {
      if (in.lock_center) {
        MatrixTransformPoint(in.parent_to_device, position, &point);
      } else {
        const IntPoint anchor = PointKnown(in.anchor) ? in.anchor : in.point;
        const IntPoint applied = {position.x - in.position.x, position.y - in.position.y};
        IntPoint device;
        MatrixTransformVector(in.parent_to_device, applied, &device);
        point = {anchor.x + device.x, anchor.y + device.y};
      }
    }
  }
  out->position = position;
  out->anchor = point;
  return true;
}
