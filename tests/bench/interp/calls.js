(function () {
  function f(a, b) { return a + b; }
  var s = 0;
  for (var i = 0; i < 1000000; i++) s = f(i, s);
  print(s);
})();
