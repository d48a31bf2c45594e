(function () {
  var o = {};
  Object.defineProperty(o, "v", {get: function () { return 1; }});
  var s = 0;
  for (var i = 0; i < 1000000; i++) s = s + o.v;
  print(s);
})();
