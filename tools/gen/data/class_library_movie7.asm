# The first class-library movie (SWF 7), run once against every new _global.
#
# Its top level runs with _global as the variable target, so the names it sets
# (the binding functions, the scratch variable o, ...) land on _global, where
# the player hides them afterwards. Classes are stored as members of _global
# by name. Before it runs, _global holds _global, ASnative, ASconstructor,
# Object, Function, NaN and Infinity.
#
# Functions reach the library's own names through a preloaded _global
# register: outside this movie a plain name would be looked up on the
# calling timeline first.
#
# Property flags: 1 DontEnum, 2 DontDelete, 4 ReadOnly, 0x80 from SWF 6,
# 0x400 from SWF 7. In name lists a leading 6, 7 or 8 gives a native method
# 0x80, 0x400 or 0x8000; accessors take no flag from it.

ConstantPool

Set ASSetPropFlags = ASnative(1, 0)
Set ASSetNative = ASnative(4, 0)
Set ASSetNativeAccessor = ASnative(4, 1)

# --- Object and Function ---------------------------------------------------

Set o = Object.prototype
Natives o, 101, 0
  6watch 6unwatch 6addProperty valueOf toString hasOwnProperty
  6isPrototypeOf 6isPropertyEnumerable
End
Set o.toLocaleString = Function () preload this
  Get $this.toString()
  Return
End
Set Object.registerClass = ASnative(101, 8)
Do ASSetPropFlags(o, null, 3)
Do ASSetPropFlags(Object, null, 7)

Set o = Function.prototype
Natives o, 101, 10
  6call 6apply
End
Do ASSetPropFlags(o, null, 3)

# --- Array, Boolean, String, Number ------------------------------------------

Set _global.Array = ASconstructor(252, 0)
Set o = Array.prototype
Natives o, 252, 1
  push pop concat shift unshift slice join splice toString sort reverse sortOn
End
Do ASSetPropFlags(o, null, 3)
Members Array
  CASEINSENSITIVE 1
  DESCENDING 2
  UNIQUESORT 4
  RETURNINDEXEDARRAY 8
  NUMERIC 16
End

Set _global.Boolean = ASconstructor(107, 2)
Set o = Boolean.prototype
Natives o, 107, 0
  valueOf toString
End
Do ASSetPropFlags(o, null, 3)

Set _global.String = ASconstructor(251, 0)
Set o = String.prototype
Natives o, 251, 1
  valueOf toString toUpperCase toLowerCase charAt charCodeAt concat indexOf
  lastIndexOf slice substring split substr
End
Set String.fromCharCode = ASnative(251, 14)
Do ASSetPropFlags(o, null, 3)
Do ASSetPropFlags(String, null, 3)

Set _global.Number = ASconstructor(106, 2)
Set o = Number.prototype
Natives o, 106, 0
  valueOf toString
End
Do ASSetPropFlags(o, null, 3)
Members Number
  NaN NaN
  POSITIVE_INFINITY Infinity
End
Ref Number.NEGATIVE_INFINITY
Get 0, Infinity
Subtract
SetMember
Members Number
  MIN_VALUE 1e-13
  MAX_VALUE 140737488355300
End
Do ASSetPropFlags(Number, null, 7)

# --- MovieClip -----------------------------------------------------------------

Set _global.MovieClip = Function ()
End
Set o = MovieClip.prototype
Set o.useHandCursor = true
Set o.enabled = true
Do o.addProperty("tabIndex", ASnative(900, 200), ASnative(900, 201))
Do o.addProperty("_lockroot", ASnative(900, 300), ASnative(900, 301))

# The send-variables method of a getURL: 1 GET, 2 POST, 0 none.
Set o.meth = Function (method)
  Local m
  Get $method.toLowerCase()
  Store $m
  Switch $m
  Case "get"
    Push 1
    Return
  Case "post"
    Push 2
    Return
  End
  Push 0
  Return
End

# The URL and the window (or clip) are on the stack; issues GetURL2 with the
# flags given plus the method in $m.
Macro GetURLWithMethod
  Switch $m
  Case 1
    GetURL2 %1
  Case 2
    GetURL2 %2
  Default
    GetURL2 %3
  End
EndMacro

Set o.getURL = Function (url, window, method) preload this
  Local m
  Unless Equals2 $window, undefined -> haveWindow
  Push ""
  Store $window
haveWindow:
  Set $m = $this.meth($method)
  Get $this._target
  SetTarget2
  Get $url, $window
  Use GetURLWithMethod 0x01, 0x02, 0x00
  Push ""
  SetTarget2
End

Set o.unloadMovie = Function () preload this
  Get "", $this._target
  GetURL2 0x40
End

Set o.loadVariables = Function (url, method) preload this
  Local m
  Set $m = $this.meth($method)
  Get $this._target
  SetTarget2
  Get $url, "", 11
  GetProperty
  Use GetURLWithMethod 0xC1, 0xC2, 0xC0
  Push ""
  SetTarget2
End

Set o.loadMovie = Function (url, method) preload this
  Local m
  Set $m = $this.meth($method)
  Get $this._target
  SetTarget2
  Get $url, "", 11
  GetProperty
  Use GetURLWithMethod 0x41, 0x42, 0x40
  Push ""
  SetTarget2
End

Natives o, 900, 0
  attachMovie swapDepths localToGlobal globalToLocal hitTest getBounds
  getBytesTotal getBytesLoaded 6attachAudio 6attachVideo 6getDepth 6setMask
  play stop nextFrame prevFrame gotoAndPlay gotoAndStop duplicateMovieClip
  removeMovieClip startDrag stopDrag 7getNextHighestDepth 7getInstanceAtDepth
  getSWFVersion 8attachBitmap
End
Natives o, 901, 0
  6createEmptyMovieClip 6beginFill 6beginGradientFill 6moveTo 6lineTo 6curveTo
  6lineStyle 6endFill 6clear
End
Natives o, 901, 11
  8beginBitmapFill
End
Set o.createTextField = ASnative(104, 200)
Accessors o, 900, 401
  8cacheAsBitmap 8opaqueBackground 8scrollRect
End
Accessors o, 900, 419
  8transform
End
Do ASSetPropFlags(o, null, 3)

# --- AsBroadcaster -------------------------------------------------------------

Set _global.AsBroadcaster = Function ()
End
Set AsBroadcaster.broadcastMessage = ASnative(101, 12)

Set AsBroadcaster.addListener = Function (listener) preload this
  Do $this.removeListener($listener)
  Do $this._listeners.push($listener)
  Push true
  Return
End

Set AsBroadcaster.removeListener = Function (listener) preload this
  Local list, i
  Set $list = $this._listeners
  Push 0
  Store $i
next:
  Unless Less2 $i, $list.length -> none
  When Equals2 $list[$i], $listener -> found
  Get $i
  Increment
  Store $i
  Jump next
found:
  Do $list.splice($i, 1)
  Push true
  Return
none:
  Push false
  Return
End

Set AsBroadcaster.initialize = Function (target) preload _global
  Set $target.broadcastMessage = $_global.ASnative(101, 12)
  Set $target.addListener = $_global.AsBroadcaster.addListener
  Set $target.removeListener = $_global.AsBroadcaster.removeListener
  Set $target._listeners = []
  Do $_global.ASSetPropFlags($target, "broadcastMessage,addListener,removeListener,_listeners", 131)
End
Do ASSetPropFlags(AsBroadcaster, null, 131)

# Names built on demand, hidden from SWF 5 once they exist.
Do ASSetPropFlags(_global, "setInterval,clearInterval,LoadVars,SharedObject,TextField," \
                  "TextFormat,Stage,System,Button", 128)

# --- The lazy resolver -------------------------------------------------------

Set _global.__nameTable = Object
  escape "escape"
  unescape "unescape"
  parseInt "parseInt"
  parseFloat "parseFloat"
  trace "trace"
  isNaN "isNaN"
  isFinite "isFinite"
  setInterval "setInterval"
  clearInterval "clearInterval"
  setTimeout "setTimeout"
  clearTimeout "clearTimeout"
  Math "Math"
  Sound "Sound"
  Date "Date"
  XMLNode "XMLNode"
  XML "XML"
  XMLSocket "XMLSocket"
  MovieClipLoader "MovieClipLoader"
  SharedObject "SharedObject"
  System "System"
  Video "Video"
  Color "Color"
  Key "Key"
  ExtendedKey "ExtendedKey"
  ExtendedEvents "ExtendedEvents"
  Button "Button"
  TextField "TextField"
  Selection "Selection"
  LoadVars "LoadVars"
  TextFormat "TextFormat"
  Stage "Stage"
  Mouse "Mouse"
  Error "Error"
  EvalError "EvalError"
  ReferenceError "ReferenceError"
  SyntaxError "SyntaxError"
  TypeError "TypeError"
  URIError "URIError"
  DataRequest "DataRequest"
End
Do ASSetPropFlags(_global, "__nameTable", 7)

# The load glue shared by XML and LoadVars; %1 reads the loaded text.
Macro LoadGlue
Set $p.onLoad = Function ()
End
Set $p.onData = Function (src) preload this
  Unless Equals2 $src, undefined -> loaded
  Do $this.onLoad(false)
  Jump done
loaded:
  Do $this.%1($src)
  Set $this.loaded = true
  Do $this.onLoad(true)
done:
End
Set $p.getBytesLoaded = Function () preload this
  Get $this._bytesLoaded
  Return
End
Set $p.getBytesTotal = Function () preload this
  Get $this._bytesTotal
  Return
End
Set $p.addRequestHeader = Function (key, value) preload this, _global
  Local i
  Unless Equals2 $this._customHeaders, undefined -> haveHeaders
  Set $this._customHeaders = new $_global.Array()
  Do $_global.ASSetPropFlags($this, "_customHeaders", 131)
haveHeaders:
  Get $key
  TypeOf
  Push "string"
  StrictEquals
  Not
  If notTwoStrings
  Get $value
  TypeOf
  Push "string"
  StrictEquals
  Not
  If notTwoStrings
  Do $this._customHeaders.push($key, $value)
  Jump done
notTwoStrings:
  Unless InstanceOf $key, $_global.Array -> done
  Push 0
  Store $i
pair:
  Get $i
  Increment
  Unless Less2 $key.length -> done
  Get $key, $i
  Increment
  GetMember
  Get $key[$i]
  Do $this.addRequestHeader(*2)
  Get $i, 2
  Add2
  Store $i
  Jump pair
done:
End
EndMacro

# __resolve(name): builds a name of __nameTable on _global when first named,
# and returns what _global then holds under it. The table stays as it is:
# a built name is found on _global directly afterwards.
Set _global.__resolve = Function (name) preload _global
  Local n, c, p, f
  Get $_global.__nameTable.hasOwnProperty($name)
  If known
  Push undefined
  Return
known:
  Set $n = $_global.__nameTable[$name]
  Switch $n

  Case "escape"
    Set $_global.escape = $_global.ASnative(100, 0)
  Case "unescape"
    Set $_global.unescape = $_global.ASnative(100, 1)
  Case "parseInt"
    Set $_global.parseInt = $_global.ASnative(100, 2)
  Case "parseFloat"
    Set $_global.parseFloat = $_global.ASnative(100, 3)
  Case "trace"
    Set $_global.trace = $_global.ASnative(100, 4)
  Case "isNaN"
    Set $_global.isNaN = $_global.ASnative(200, 18)
  Case "isFinite"
    Set $_global.isFinite = $_global.ASnative(200, 19)
  Case "setInterval"
    Set $_global.setInterval = $_global.ASnative(250, 0)
  Case "clearInterval"
    Set $_global.clearInterval = $_global.ASnative(250, 1)
  Case "setTimeout"
    Set $_global.setTimeout = $_global.ASnative(250, 2)
  Case "clearTimeout"
    # The same native as clearInterval.
    Set $_global.clearTimeout = $_global.ASnative(250, 1)

  Case "Math"
    Set $c = Object
      E 2.718281828459045
      LN10 2.302585092994046
      LN2 0.6931471805599453
      LOG10E 0.4342944819032518
      LOG2E 1.4426950408889634
      PI 3.141592653589793
      SQRT1_2 0.7071067811865476
      SQRT2 1.4142135623730951
    End
    Set $_global.Math = $c
    Natives $c, 200, 0
      abs min max sin cos atan2 tan exp log sqrt round random floor ceil atan
      asin acos pow
    End
    Do $_global.ASSetPropFlags($c, null, 7)

  Case "Sound"
    Set $c = $_global.ASconstructor(500, 16)
    Set $_global.Sound = $c
    Set $p = $c.prototype
    Natives $p, 500, 0
      getPan getTransform getVolume setPan setTransform setVolume stop
      attachSound start 6getDuration 6setDuration 6getPosition 6setPosition
      6loadSound 6getBytesLoaded 6getBytesTotal
    End
    Do $_global.ASSetPropFlags($p, null, 7)

  Case "Date"
    Set $c = $_global.ASconstructor(103, 256)
    Set $_global.Date = $c
    Set $p = $c.prototype
    Natives $p, 103, 0
      getFullYear getYear getMonth getDate getDay getHours getMinutes
      getSeconds getMilliseconds setFullYear setMonth setDate setHours
      setMinutes setSeconds setMilliseconds getTime setTime getTimezoneOffset
      toString setYear getLocaleLongDate getLocaleShortDate getLocaleTime
    End
    Natives $p, 103, 128
      getUTCFullYear getUTCYear getUTCMonth getUTCDate getUTCDay getUTCHours
      getUTCMinutes getUTCSeconds getUTCMilliseconds setUTCFullYear
      setUTCMonth setUTCDate setUTCHours setUTCMinutes setUTCSeconds
      setUTCMilliseconds
    End
    Set $p.valueOf = $p.getTime
    Set $c.UTC = $_global.ASnative(103, 257)
    Do $_global.ASSetPropFlags($p, null, 3)
    Do $_global.ASSetPropFlags($c, null, 7)

  Case "XMLNode"
    Set $c = $_global.ASconstructor(253, 0)
    Set $_global.XMLNode = $c
    Natives $c.prototype, 253, 1
      cloneNode removeNode insertBefore appendChild hasChildNodes toString
      getNamespaceForPrefix getPrefixForNamespace
    End

  Case "XML"
    Set $c = $_global.ASconstructor(253, 9)
    Set $_global.XML = $c
    Set $p = new $_global.XMLNode(1, "")
    Set $c.prototype = $p
    Natives $p, 253, 10
      createElement createTextNode parseXML
    End
    Natives $p, 301, 0
      load send sendAndLoad
    End
    Use LoadGlue parseXML

  Case "XMLSocket"
    Set $c = Function ()
    End
    Set $_global.XMLSocket = $c
    Set $p = $c.prototype
    Natives $p, 400, 0
      connect send close
    End
    Set $p.onData = Function (src) preload this, _global
      Do $this.onXML(new $_global.XML($src))
    End
    Do $_global.ASSetPropFlags($p, null, 3)

  Case "MovieClipLoader"
    Set $c = $_global.ASconstructor(112, 0)
    Set $_global.MovieClipLoader = $c
    Set $p = $c.prototype
    Natives $p, 112, 100
      7loadClip 7getProgress 7unloadClip
    End
    Do $_global.AsBroadcaster.initialize($p)
    Do $_global.ASSetPropFlags($p, null, 1027)

  Case "SharedObject"
    Set $c = Function ()
    End
    Set $_global.SharedObject = $c
    Set $c.getLocal = Function (soName, localPath, secure) preload _global
      Local f, r, so
      Set $f = $_global.ASnative(2106, 202)
      Set $r = $f($soName, $localPath, $secure)
      When Equals2 $r, false -> make
      Get $r
      Return
    make:
      Set $so = new $_global.SharedObject()
      Set $f = $_global.ASnative(2106, 204)
      Unless Equals2 $f($so, $soName, $localPath, $secure), false -> made
      Push null
      Return
    made:
      Get $so
      Return
    End
    Natives $c, 2106, 208
      6getMaxSize 6addListener 6removeListener
    End
    Set $p = $c.prototype
    Natives $p, 2106, 0
      6flush 6getSize 6clear
    End
    Do $_global.ASSetPropFlags($p, null, 3)

  Case "System"
    Set $c = {}
    Set $_global.System = $c
    # The capabilities object is filled by one call of its Query native.
    Set $p = {}
    Set $c.capabilities = $p
    Set $p.Query = $_global.ASnative(11, 0)
    Do $p.Query()
    Get $p, "Query"
    Delete
    Pop
    Set $p = {}
    Set $c.security = $p
    Natives $p, 12, 0
      allowDomain 7allowInsecureDomain loadPolicyFile
    End
    Do $p.addProperty("sandboxType", $_global.ASnative(12, 3), null)

  Case "Video"
    # Table 667 has no dispatcher: every native is undefined, so Video is.
    Set $c = $_global.ASconstructor(667, 0)
    Set $_global.Video = $c
    Set $p = $c.prototype
    Do $p.addProperty("width", $_global.ASnative(667, 32), $_global.ASnative(667, 33))
    Do $p.addProperty("height", $_global.ASnative(667, 34), $_global.ASnative(667, 35))
    Do $p.addProperty("smoothing", $_global.ASnative(667, 36), $_global.ASnative(667, 37))
    Do $p.addProperty("deblocking", $_global.ASnative(667, 38), $_global.ASnative(667, 39))
    Natives $p, 667, 1
      play close stop pause resume 6attachVideo 6clear
    End
    Do $_global.ASSetPropFlags($p, null, 3)

  Case "Color"
    Set $c = Function (target) preload this, _global
      Set $this.target = $target
      Do $_global.ASSetPropFlags($this, null, 7)
    End
    Set $_global.Color = $c
    Set $p = $c.prototype
    Natives $p, 700, 0
      setRGB setTransform getRGB getTransform
    End
    Do $_global.ASSetPropFlags($p, null, 7)

  Case "Key", "ExtendedKey"
    Set $c = Object
      SOFT1 "soft1"
      SOFT2 "soft2"
      SOFT3 "soft3"
      SOFT4 "soft4"
      SOFT5 "soft5"
      SOFT6 "soft6"
      SOFT7 "soft7"
      SOFT8 "soft8"
      SOFT9 "soft9"
      SOFT10 "soft10"
      SOFT11 "soft11"
      SOFT12 "soft12"
      CLEAR "clear"
      EDIT "edit"
      CAMERA "camera"
      ENDCALL "endcall"
      SEND "send"
      VOLUMEDOWN "volumedown"
      VOLUMEUP "volumeup"
      BACKSPACE 8
      TAB 9
      ENTER 13
      SHIFT 16
      CONTROL 17
      ALT 18
      CAPSLOCK 20
      ESCAPE 27
      SPACE 32
      PGUP 33
      PGDN 34
      END 35
      HOME 36
      LEFT 37
      UP 38
      RIGHT 39
      DOWN 40
      INSERT 45
      DELETEKEY 46
    End
    Set $_global.Key = $c
    Set $_global.ExtendedKey = $c
    Natives $c, 800, 0
      getAscii getCode isDown isToggled
    End
    Do $_global.AsBroadcaster.initialize($c)
    Do $_global.ASSetPropFlags($c, null, 7)

  Case "ExtendedEvents"
    Set $c = {}
    Set $_global.ExtendedEvents = $c
    Do $_global.ASSetPropFlags($c, null, 7)
    # Readies the player's event dispatcher.
    Set $c.dispatch = $_global.ASnative(2400, 256)
    Do $c.dispatch()
    Get $c, "dispatch"
    Delete
    Pop
    # ExtendedEvents.<name> registers the event name on first use.
    Set $c.__resolve = Function (event) preload _global
      Local e, x
      Set $e = $_global.ExtendedEvents
      Set $x = {}
      Ref $e[$event]
      Get $x
      SetMember
      Set $e.dispatch = $_global.ASnative(2400, 0)
      Do $e.dispatch($event)
      Get $e, "dispatch"
      Delete
      Pop
      Get $x
      Return
    End
    Do $_global.ASSetPropFlags($c, "__resolve", 7)

  Case "Button"
    Set $c = $_global.ASconstructor(105, 0)
    Set $_global.Button = $c
    Set $p = $c.prototype
    Set $p.useHandCursor = true
    Set $p.enabled = true
    Set $p.getDepth = $_global.ASnative(105, 3)

  Case "TextField"
    Set $c = $_global.ASconstructor(104, 0)
    Set $_global.TextField = $c
    Set $p = $c.prototype
    Natives $p, 104, 101
      6getTextFormat 6setTextFormat 6removeTextField 6getNewTextFormat
      6setNewTextFormat 6getDepth 7replaceText
    End
    Do $_global.AsBroadcaster.initialize($p)
    Do $_global.ASSetPropFlags($p, null, 131)
    Do $_global.ASSetPropFlags($c, null, 131)

  Case "Selection"
    Set $c = {}
    Set $_global.Selection = $c
    Natives $c, 600, 0
      getBeginIndex getEndIndex getCaretIndex getFocus setFocus setSelection
    End
    Do $_global.AsBroadcaster.initialize($c)
    Do $_global.ASSetPropFlags($c, null, 7)

  Case "LoadVars"
    Set $c = $_global.ASconstructor(253, 13)
    Set $_global.LoadVars = $c
    Set $p = $c.prototype
    Natives $p, 301, 0
      load send sendAndLoad decode
    End
    Use LoadGlue decode
    # name=value pairs of the enumerable members, escaped, joined with "&".
    Set $p.toString = Function () preload this, _global
      Local parts, k
      Set $parts = []
      Get $this
      Enumerate2
    member:
      Store $k
      When Equals2 $k, null -> joined
      Get $_global.escape($k), "="
      Add2
      Get $_global.escape($this[$k])
      Add2
      Do $parts.push(*1)
      Jump member
    joined:
      Get $parts.join("&")
      Return
    End
    Set $p.contentType = "application/x-www-form-urlencoded"
    Do $_global.ASSetPropFlags($p, null, 131)

  Case "TextFormat"
    Set $_global.TextFormat = $_global.ASconstructor(110, 0)

  Case "Stage"
    Set $c = Object
      width 0
      height 0
      scaleMode 0
      align ""
      displayState "normal"
    End
    Set $_global.Stage = $c
    Do $c.addProperty("scaleMode", $_global.ASnative(666, 1), $_global.ASnative(666, 2))
    Do $c.addProperty("align", $_global.ASnative(666, 3), $_global.ASnative(666, 4))
    Do $c.addProperty("width", $_global.ASnative(666, 5), $_global.ASnative(666, 6))
    Do $c.addProperty("height", $_global.ASnative(666, 7), $_global.ASnative(666, 8))
    Do $c.addProperty("displayState", $_global.ASnative(666, 11), $_global.ASnative(666, 12))
    Do $_global.AsBroadcaster.initialize($c)
    Do $_global.ASSetPropFlags($c, null, 3)

  Case "Mouse"
    Set $c = {}
    Set $_global.Mouse = $c
    # Listeners only where there is a pointer.
    When Equals2 $_global.System.capabilities.hasMouse, true -> pointer
    Unless Equals2 $_global.System.capabilities.hasStylus, true -> flags
  pointer:
    Do $_global.AsBroadcaster.initialize($c)
  flags:
    Do $_global.ASSetPropFlags($c, null, 7)

  Case "Error", "EvalError", "ReferenceError", "SyntaxError", "TypeError", "URIError"
    Set $c = Function (message) preload this
      When Equals2 $message, undefined -> noMessage
      Set $this.message = $message
    noMessage:
    End
    Set $_global.Error = $c
    Set $p = $c.prototype
    Set $p.message = "Error"
    Set $p.name = "Error"
    Set $p.toString = Function () preload this
      Get $this.message
      Return
    End
    # AsSetupError(list): one class of Error for each name of the list. It
    # stays in a register: it is not a name that movies should see.
    Set $f = Function (list) preload _global
      Local names, i, errorName, errorClass, proto
      Set $names = $list.split(",")
      Push 0
      Store $i
    each:
      Unless Less2 $i, $names.length -> done
      Set $errorName = $names[$i]
      Set $errorClass = Function (message) preload this
        Set $this.message = $message
      End
      Set $proto = new $_global.Error()
      Set $proto.name = $errorName
      Set $proto.message = $errorName
      Set $errorClass.prototype = $proto
      Ref $_global[$errorName]
      Get $errorClass
      SetMember
      Get $i
      Increment
      Store $i
      Jump each
    done:
    End
    Do $f("EvalError,ReferenceError,SyntaxError,TypeError,URIError")

  Case "DataRequest"
    Set $c = $_global.ASconstructor(402, 0)
    Set $_global.DataRequest = $c
    Natives $c.prototype, 402, 1
      request cancel
    End
    Do $_global.ASSetPropFlags($c.prototype, null, 3)
  End

  Get $_global[$name]
  Return
End

# --- TextField.StyleSheet (naming TextField builds it) -------------------------

Set TextField.StyleSheet = ASconstructor(113, 0)
Set o = TextField.StyleSheet.prototype

# A copy of the enumerable members of an object; null for anything else.
Set o._copy = Function (from)
  Local copy, k
  Get $from
  TypeOf
  Push "object"
  StrictEquals
  If isObject
  Push null
  Return
isObject:
  Set $copy = {}
  Get $from
  Enumerate2
member:
  Store $k
  When Equals2 $k, null -> copied
  Ref $copy[$k]
  Get $from[$k]
  SetMember
  Jump member
copied:
  Get $copy
  Return
End

Set o.getStyle = Function (styleName) preload this
  Get $this._copy($this._css[$styleName])
  Return
End

Set o.setStyle = Function (styleName, style) preload this
  Unless Equals2 $this._css, undefined -> haveStyles
  Set $this._css = {}
haveStyles:
  Ref $this._css[$styleName]
  Get $this._copy($style)
  SetMember
  Do $this.doTransform($styleName)
  Do $this.update()
End

Set o.clear = Function () preload this
  Set $this._css = {}
  Set $this._styles = {}
  Do $this.update()
End

Set o.getStyleNames = Function () preload this
  Local names, k
  Set $names = []
  Get $this._css
  Enumerate2
member:
  Store $k
  When Equals2 $k, null -> listed
  Do $names.push($k)
  Jump member
listed:
  Get $names
  Return
End

Set o.doTransform = Function (styleName) preload this
  Local format
  Set $format = $this.transform($this._css[$styleName])
  Unless Equals2 $this._styles, undefined -> haveFormats
  Set $this._styles = {}
haveFormats:
  Ref $this._styles[$styleName]
  Get $format
  SetMember
End

# The TextFormat for a style object. Only members that convert to true are
# used, except display.
Set o.transform = Function (style) preload this, _global
  Local format, v
  Unless Equals2 $style, null -> haveStyle
  Push null
  Return
haveStyle:
  Set $format = new $_global.TextFormat()
  Unless $style.textAlign -> fontSize
  Set $format.align = $style.textAlign
fontSize:
  Unless $style.fontSize -> decoration
  Set $v = $_global.parseInt($style.fontSize)
  Unless Greater $v, 0 -> decoration
  Set $format.size = $v
decoration:
  Unless $style.textDecoration -> marginLeft
  Unless Equals2 $style.textDecoration, "none" -> underline
  Set $format.underline = false
underline:
  Unless Equals2 $style.textDecoration, "underline" -> marginLeft
  Set $format.underline = true
marginLeft:
  Unless $style.marginLeft -> marginRight
  Set $format.leftMargin = $_global.parseInt($style.marginLeft)
marginRight:
  Unless $style.marginRight -> textIndent
  Set $format.rightMargin = $_global.parseInt($style.marginRight)
textIndent:
  Unless $style.textIndent -> fontFamily
  Set $format.indent = $_global.parseInt($style.textIndent)
fontFamily:
  Unless $style.fontFamily -> display
  Set $format.font = $this.parseCSSFontFamily($style.fontFamily)
display:
  Set $format.display = $style.display
  Unless $style.fontWeight -> fontStyle
  Unless Equals2 $style.fontWeight, "bold" -> normal
  Set $format.bold = true
normal:
  Unless Equals2 $style.fontWeight, "normal" -> fontStyle
  Set $format.bold = false
fontStyle:
  Unless $style.fontStyle -> color
  Unless Equals2 $style.fontStyle, "italic" -> color
  Set $format.italic = true
color:
  Unless $style.color -> done
  Set $v = $this.parseColor($style.color)
  When Equals2 $v, null -> done
  Set $format.color = $v
done:
  Get $format
  Return
End

Set o.parseCSS = Function (text) preload this
  Local css, k
  Set $css = $this.parseCSSInternal($text)
  Unless Equals2 $css, null -> parsed
  Push false
  Return
parsed:
  # A style sheet that never had a style gets its table here.
  Unless Equals2 $this._css, undefined -> haveStyles
  Set $this._css = {}
haveStyles:
  Get $css
  Enumerate2
member:
  Store $k
  When Equals2 $k, null -> copied
  Ref $this._css[$k]
  Get $this._copy($css[$k])
  SetMember
  Do $this.doTransform($k)
  Jump member
copied:
  Do $this.update()
  Push true
  Return
End
Set o.parse = o.parseCSS

Set o.onLoad = Function ()
End

Set o.onData = Function (src) preload this
  Local r
  Unless Equals2 $src, undefined -> loaded
  Do $this.onLoad(false)
  Jump done
loaded:
  Set $r = $this.parse($src)
  Set $this.loaded = $r
  Do $this.onLoad($r)
done:
End

Set o.load = ASnative(301, 0)
Natives o, 113, 100
  7update 7parseCSSInternal 7parseCSSFontFamily 7parseColor
End
Do ASSetPropFlags(o, null, 1027)
Do ASSetPropFlags(TextField, "StyleSheet", 1027)

# --- LocalConnection and the vorla package root --------------------------------

Set _global.LocalConnection = Function ()
End
Set o = LocalConnection.prototype
Natives o, 2200, 0
  6connect 6send 6close 6domain
End
Do ASSetPropFlags(o, null, 3)

Set _global.vorla = {}
