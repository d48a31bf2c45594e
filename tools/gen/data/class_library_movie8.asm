# The second class-library movie (SWF 8): the vorla.display and vorla.geom
# packages, under the package root vorla that the first movie made.
#
# Its top level keeps what it works on in the interpreter's registers, so it
# leaves no names behind. Methods reach other classes through a preloaded
# _global register.

ConstantPool
Local geom, cls, proto

# --- vorla.display.BitmapData ------------------------------------------------

Set vorla.display = {}
Set $cls = ASconstructor(1100, 0)
Set vorla.display.BitmapData = $cls
Members $cls
  RED_CHANNEL 1
  GREEN_CHANNEL 2
  BLUE_CHANNEL 4
  ALPHA_CHANNEL 8
End
Natives $cls, 1100, 40
  8loadBitmap
End
Set $proto = $cls.prototype
Accessors $proto, 1100, 100
  8width 8height 8rectangle 8transparent
End
Natives $proto, 1100, 1
  8getPixel 8setPixel 8fillRect 8copyPixels 8applyFilter 8scroll 8threshold
  8draw 8pixelDissolve 8getPixel32 8setPixel32 8floodFill 8getColorBoundsRect
  8perlinNoise 8colorTransform 8hitTest 8paletteMap 8merge 8noise 8copyChannel
  8clone 8dispose 8generateFilterRect
End
Do ASSetPropFlags($proto, null, 3)

# --- vorla.geom: Transform and ColorTransform ----------------------------------

Set $geom = {}
Set vorla.geom = $geom

Set $cls = ASconstructor(1106, 0)
Set $geom.Transform = $cls
Accessors $cls.prototype, 1106, 101
  8matrix 8concatenatedMatrix 8colorTransform 8concatenatedColorTransform
  8pixelBounds
End

Set $cls = ASconstructor(1105, 0)
Set $geom.ColorTransform = $cls
Set $proto = $cls.prototype
Accessors $proto, 1105, 101
  8alphaMultiplier 8redMultiplier 8greenMultiplier 8blueMultiplier
  8alphaOffset 8redOffset 8greenOffset 8blueOffset 8rgb
End
Natives $proto, 1105, 1
  8concat
End
Set $proto.toString = Function () preload this
  Concat "(redMultiplier=", $this.redMultiplier,
         ", greenMultiplier=", $this.greenMultiplier,
         ", blueMultiplier=", $this.blueMultiplier,
         ", alphaMultiplier=", $this.alphaMultiplier,
         ", redOffset=", $this.redOffset,
         ", greenOffset=", $this.greenOffset,
         ", blueOffset=", $this.blueOffset,
         ", alphaOffset=", $this.alphaOffset, ")"
  Return
End

# A parameter that was not given (undefined) becomes 0; %2 names the label
# that follows.
Macro ZeroWhenMissing
  Get %1, undefined
  Equals2
  Not
  If %2
  Push 0
  Store %1
%2:
EndMacro

# Adds the accessor %1 to $proto: the setter and then the getter are on the
# stack.
Macro AddAccessor
  Push "%1"
  Do $proto.addProperty(*3)
EndMacro

# --- vorla.geom.Matrix: a, b, c, d, tx, ty -------------------------------------

Set $cls = Function (a, b, c, d, tx, ty) preload this, arguments
  Unless Equals2 $arguments.length, 0 -> given
  Do $this.identity()
  Jump done
given:
  Set $this.a = $a
  Set $this.b = $b
  Set $this.c = $c
  Set $this.d = $d
  Set $this.tx = $tx
  Set $this.ty = $ty
done:
End
Set $geom.Matrix = $cls
Set $proto = $cls.prototype

Set $proto.identity = Function () preload this
  Set $this.a = 1
  Set $this.b = 0
  Set $this.c = 0
  Set $this.d = 1
  Set $this.tx = 0
  Set $this.ty = 0
End

Set $proto.clone = Function () preload this, _global
  Get new $_global.vorla.geom.Matrix($this.a, $this.b, $this.c, $this.d, $this.tx, $this.ty)
  Return
End

# This matrix followed by m. The rotation and skew terms are added only when
# one of the two has them.
Set $proto.concat = Function (m) preload this
  Local a, b, c, d, tx, ty
  Get $this.a, $m.a
  Multiply
  Store $a
  Get $this.d, $m.d
  Multiply
  Store $d
  Push 0
  Store $b
  Push 0
  Store $c
  Get $this.tx, $m.a
  Multiply
  Get $m.tx
  Add2
  Store $tx
  Get $this.ty, $m.d
  Multiply
  Get $m.ty
  Add2
  Store $ty
  Unless Equals2 $this.b, 0 -> skew
  Unless Equals2 $this.c, 0 -> skew
  Unless Equals2 $m.b, 0 -> skew
  When Equals2 $m.c, 0 -> store
skew:
  Get $a, $this.b, $m.c
  Multiply
  Add2
  Store $a
  Get $d, $this.c, $m.b
  Multiply
  Add2
  Store $d
  Get $b, $this.a, $m.b
  Multiply
  Get $this.b, $m.d
  Multiply
  Add2
  Add2
  Store $b
  Get $c, $this.c, $m.a
  Multiply
  Get $this.d, $m.c
  Multiply
  Add2
  Add2
  Store $c
  Get $tx, $this.ty, $m.c
  Multiply
  Add2
  Store $tx
  Get $ty, $this.tx, $m.b
  Multiply
  Add2
  Store $ty
store:
  Set $this.a = $a
  Set $this.b = $b
  Set $this.c = $c
  Set $this.d = $d
  Set $this.tx = $tx
  Set $this.ty = $ty
End

Set $proto.invert = Function () preload this, _global
  Local det, a, p
  Unless Equals2 $this.b, 0 -> general
  Unless Equals2 $this.c, 0 -> general
  # Scale and translation only.
  Ref $this.a
  Get 1, $this.a
  Divide
  SetMember
  Ref $this.d
  Get 1, $this.d
  Divide
  SetMember
  Ref $this.tx
  Get 0, $this.a
  Subtract
  Get $this.tx
  Multiply
  SetMember
  Ref $this.ty
  Get 0, $this.d
  Subtract
  Get $this.ty
  Multiply
  SetMember
  Jump done
general:
  Get $this.a, $this.d
  Multiply
  Get $this.b, $this.c
  Multiply
  Subtract
  Store $det
  Unless Equals2 $det, 0 -> invertible
  Do $this.identity()
  Jump done
invertible:
  Set $a = $this.a
  Ref $this.a
  Get $this.d, $det
  Divide
  SetMember
  Ref $this.b
  Get 0, $this.b
  Subtract
  Get $det
  Divide
  SetMember
  Ref $this.c
  Get 0, $this.c
  Subtract
  Get $det
  Divide
  SetMember
  Ref $this.d
  Get $a, $det
  Divide
  SetMember
  Set $p = $this.deltaTransformPoint(new $_global.vorla.geom.Point($this.tx, $this.ty))
  Ref $this.tx
  Get 0, $p.x
  Subtract
  SetMember
  Ref $this.ty
  Get 0, $p.y
  Subtract
  SetMember
done:
End

Set $proto.createBox = Function (scaleX, scaleY, rotation, x, y) preload this
  Use ZeroWhenMissing $rotation, haveRotation
  Use ZeroWhenMissing $x, haveX
  Use ZeroWhenMissing $y, haveY
  Do $this.identity()
  Do $this.rotate($rotation)
  Do $this.scale($scaleX, $scaleY)
  Set $this.tx = $x
  Set $this.ty = $y
End

Set $proto.rotate = Function (q) preload this, _global
  Local cos, sin
  Set $cos = $_global.Math.cos($q)
  Set $sin = $_global.Math.sin($q)
  # new Matrix(cos, sin, -sin, cos, 0, 0), arguments last first
  Push 0, 0
  Get $cos, 0, $sin
  Subtract
  Get $sin, $cos
  Do $this.concat(new $_global.vorla.geom.Matrix(*6))
End

Set $proto.scale = Function (sx, sy) preload this, _global
  Do $this.concat(new $_global.vorla.geom.Matrix($sx, 0, 0, $sy, 0, 0))
End

Set $proto.translate = Function (dx, dy) preload this
  Ref $this.tx
  Get $this.tx, $dx
  Add2
  SetMember
  Ref $this.ty
  Get $this.ty, $dy
  Add2
  SetMember
End

# The point moved by the matrix without its translation, and with it.
Set $proto.deltaTransformPoint = Function (p) preload this, _global
  Get $this.d, $p.y
  Multiply
  Get $this.b, $p.x
  Multiply
  Add2
  Get $this.a, $p.x
  Multiply
  Get $this.c, $p.y
  Multiply
  Add2
  Get new $_global.vorla.geom.Point(*2)
  Return
End

Set $proto.transformPoint = Function (p) preload this, _global
  Local q
  Set $q = $this.deltaTransformPoint($p)
  Get $q.y, $this.ty
  Add2
  Get $q.x, $this.tx
  Add2
  Get new $_global.vorla.geom.Point(*2)
  Return
End

Set $proto.toString = Function () preload this
  Concat "(a=", $this.a, ", b=", $this.b, ", c=", $this.c, ", d=", $this.d,
         ", tx=", $this.tx, ", ty=", $this.ty, ")"
  Return
End

# offset(dx, dy) of Rectangle and Point: x += dx, y += dy.
Macro Offset
Set $proto.offset = Function (dx, dy) preload this
  Ref $this.x
  Get $this.x, $dx
  Add2
  SetMember
  Ref $this.y
  Get $this.y, $dy
  Add2
  SetMember
End
EndMacro

# --- vorla.geom.Rectangle: x, y, width, height ---------------------------------

Set $cls = Function (x, y, width, height) preload this, arguments
  Unless Equals2 $arguments.length, 0 -> given
  Do $this.setEmpty()
  Jump done
given:
  Set $this.x = $x
  Set $this.y = $y
  Set $this.width = $width
  Set $this.height = $height
done:
End
Set $geom.Rectangle = $cls
Set $proto = $cls.prototype

# bottom: y + height; setting it moves the bottom edge.
Function (v) preload this
  Ref $this.height
  Get $v, $this.y
  Subtract
  SetMember
End
Function () preload this
  Get $this.y, $this.height
  Add2
  Return
End
Use AddAccessor bottom

# bottomRight: a Point; setting it moves the right and bottom edges.
Function (v) preload this
  Ref $this.width
  Get $v.x, $this.x
  Subtract
  SetMember
  Ref $this.height
  Get $v.y, $this.y
  Subtract
  SetMember
End
Function () preload this, _global
  Get $this.y, $this.height
  Add2
  Get $this.x, $this.width
  Add2
  Get new $_global.vorla.geom.Point(*2)
  Return
End
Use AddAccessor bottomRight

# left: x; setting it moves the left edge and keeps the right one.
Function (v) preload this
  Ref $this.width
  Get $this.width, $this.x, $v
  Subtract
  Add2
  SetMember
  Set $this.x = $v
End
Function () preload this
  Get $this.x
  Return
End
Use AddAccessor left

# right: x + width.
Function (v) preload this
  Ref $this.width
  Get $v, $this.x
  Subtract
  SetMember
End
Function () preload this
  Get $this.x, $this.width
  Add2
  Return
End
Use AddAccessor right

# top: y; setting it moves the top edge and keeps the bottom one.
Function (v) preload this
  Ref $this.height
  Get $this.height, $this.y, $v
  Subtract
  Add2
  SetMember
  Set $this.y = $v
End
Function () preload this
  Get $this.y
  Return
End
Use AddAccessor top

# size: a Point of width and height.
Function (v) preload this
  Set $this.width = $v.x
  Set $this.height = $v.y
End
Function () preload this, _global
  Get new $_global.vorla.geom.Point($this.width, $this.height)
  Return
End
Use AddAccessor size

# topLeft: a Point; setting it moves the left and top edges.
Function (v) preload this
  Ref $this.width
  Get $this.width, $this.x, $v.x
  Subtract
  Add2
  SetMember
  Ref $this.height
  Get $this.height, $this.y, $v.y
  Subtract
  Add2
  SetMember
  Set $this.x = $v.x
  Set $this.y = $v.y
End
Function () preload this, _global
  Get new $_global.vorla.geom.Point($this.x, $this.y)
  Return
End
Use AddAccessor topLeft

Set $proto.clone = Function () preload this, _global
  Get new $_global.vorla.geom.Rectangle($this.x, $this.y, $this.width, $this.height)
  Return
End

Set $proto.contains = Function (px, py) preload this
  When Less2 $px, $this.x -> outside
  Get $px
  Get $this.x, $this.width
  Add2
  Less2
  Not
  If outside
  When Less2 $py, $this.y -> outside
  Get $py
  Get $this.y, $this.height
  Add2
  Less2
  Not
  If outside
  Push true
  Return
outside:
  Push false
  Return
End

Set $proto.containsPoint = Function (p) preload this
  Get $this.contains($p.x, $p.y)
  Return
End

Set $proto.containsRectangle = Function (r) preload this
  When Less2 $r.x, $this.x -> outside
  Unless Less2 $r.x, $this.right -> outside
  When Less2 $r.y, $this.y -> outside
  Unless Less2 $r.y, $this.bottom -> outside
  Unless Greater $r.right, $this.x -> outside
  When Greater $r.right, $this.right -> outside
  Unless Greater $r.bottom, $this.y -> outside
  When Greater $r.bottom, $this.bottom -> outside
  Push true
  Return
outside:
  Push false
  Return
End

Set $proto.equals = Function (o) preload this, _global
  Unless InstanceOf $o, $_global.vorla.geom.Rectangle -> different
  Unless Equals2 $this.x, $o.x -> different
  Unless Equals2 $this.y, $o.y -> different
  Unless Equals2 $this.width, $o.width -> different
  Unless Equals2 $this.height, $o.height -> different
  Push true
  Return
different:
  Push false
  Return
End

Set $proto.inflate = Function (dx, dy) preload this
  Ref $this.x
  Get $this.x, $dx
  Subtract
  SetMember
  Ref $this.width
  Get $this.width, 2, $dx
  Multiply
  Add2
  SetMember
  Ref $this.y
  Get $this.y, $dy
  Subtract
  SetMember
  Ref $this.height
  Get $this.height, 2, $dy
  Multiply
  Add2
  SetMember
End

Set $proto.inflatePoint = Function (p) preload this
  Do $this.inflate($p.x, $p.y)
End

Set $proto.intersection = Function (r) preload this, _global
  Local result
  Set $result = new $_global.vorla.geom.Rectangle()
  Get $this.isEmpty()
  If done
  Get $r.isEmpty()
  If done
  Set $result.x = $_global.Math.max($this.x, $r.x)
  Set $result.y = $_global.Math.max($this.y, $r.y)
  Ref $result.width
  Get $_global.Math.min($this.right, $r.right), $result.x
  Subtract
  SetMember
  Ref $result.height
  Get $_global.Math.min($this.bottom, $r.bottom), $result.y
  Subtract
  SetMember
  Unless Greater $result.width, 0 -> empty
  When Greater $result.height, 0 -> done
empty:
  Do $result.setEmpty()
done:
  Get $result
  Return
End

Set $proto.intersects = Function (r) preload this
  Push 0
  Get $this.intersection($r)
  Push "isEmpty"
  CallMethod
  Not
  Return
End

Set $proto.isEmpty = Function () preload this
  Unless Greater $this.width, 0 -> empty
  Get $this.height, 0
  Greater
  Not
  Return
empty:
  Push true
  Return
End

Set $proto.setEmpty = Function () preload this
  Set $this.x = 0
  Set $this.y = 0
  Set $this.width = 0
  Set $this.height = 0
End

Use Offset

Set $proto.offsetPoint = Function (p) preload this
  Do $this.offset($p.x, $p.y)
End

Set $proto.union = Function (r) preload this, _global
  Local x, y
  Unless $this.isEmpty() -> thisHasArea
  Get $r.clone()
  Return
thisHasArea:
  Unless $r.isEmpty() -> bothHaveArea
  Get $this.clone()
  Return
bothHaveArea:
  Set $x = $_global.Math.min($this.x, $r.x)
  Set $y = $_global.Math.min($this.y, $r.y)
  Get $_global.Math.max($this.bottom, $r.bottom), $y
  Subtract
  Get $_global.Math.max($this.right, $r.right), $x
  Subtract
  Get $y, $x
  Get new $_global.vorla.geom.Rectangle(*4)
  Return
End

Set $proto.toString = Function () preload this
  Concat "(x=", $this.x, ", y=", $this.y, ", w=", $this.width, ", h=", $this.height, ")"
  Return
End

# --- vorla.geom.Point: x, y ----------------------------------------------------

Set $cls = Function (x, y) preload this, arguments
  Unless Equals2 $arguments.length, 0 -> given
  Set $this.x = 0
  Set $this.y = 0
  Jump done
given:
  Set $this.x = $x
  Set $this.y = $y
done:
End
Set $geom.Point = $cls
Set $proto = $cls.prototype

# length: read only. On the y axis it is y itself, sign and all.
Function (v)
End
Function () preload this, _global
  Local q
  Unless Equals2 $this.x, 0 -> offAxis
  Get $this.y
  Return
offAxis:
  Get $this.y, $this.x
  Divide
  Store $q
  Get $q, $q
  Multiply
  Push 1
  Add2
  Get $_global.Math.sqrt(*1)
  Get $_global.Math.abs($this.x)
  Multiply
  Return
End
Use AddAccessor length

Set $cls.distance = Function (p1, p2)
  Get $p1.subtract($p2)
  Push "length"
  GetMember
  Return
End

Set $cls.interpolate = Function (p1, p2, f) preload _global
  Get $p2.y, $f, $p1.y, $p2.y
  Subtract
  Multiply
  Add2
  Get $p2.x, $f, $p1.x, $p2.x
  Subtract
  Multiply
  Add2
  Get new $_global.vorla.geom.Point(*2)
  Return
End

Set $cls.polar = Function (len, angle) preload _global
  Get $len, $_global.Math.sin($angle)
  Multiply
  Get $len, $_global.Math.cos($angle)
  Multiply
  Get new $_global.vorla.geom.Point(*2)
  Return
End

Set $proto.clone = Function () preload this, _global
  Get new $_global.vorla.geom.Point($this.x, $this.y)
  Return
End

Use Offset

Set $proto.equals = Function (o) preload this, _global
  Unless InstanceOf $o, $_global.vorla.geom.Point -> different
  Unless Equals2 $this.x, $o.x -> different
  Unless Equals2 $this.y, $o.y -> different
  Push true
  Return
different:
  Push false
  Return
End

Set $proto.subtract = Function (v) preload this, _global
  Get $this.y, $v.y
  Subtract
  Get $this.x, $v.x
  Subtract
  Get new $_global.vorla.geom.Point(*2)
  Return
End

Set $proto.add = Function (v) preload this, _global
  Get $this.y, $v.y
  Add2
  Get $this.x, $v.x
  Add2
  Get new $_global.vorla.geom.Point(*2)
  Return
End

Set $proto.normalize = Function (t) preload this
  Local len, k
  Set $len = $this.length
  Unless Greater $len, 0 -> done
  Get $t, $len
  Divide
  Store $k
  Ref $this.x
  Get $this.x, $k
  Multiply
  SetMember
  Ref $this.y
  Get $this.y, $k
  Multiply
  SetMember
done:
End

Set $proto.toString = Function () preload this
  Concat "(x=", $this.x, ", y=", $this.y, ")"
  Return
End
