(function () {
  var o = {valueOf: function () { return 1; }};
  var s = 0;
  for (var i = 0; i < 1000000; i++) s = s + o;
  print(s);
})();
