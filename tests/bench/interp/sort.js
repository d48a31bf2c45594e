(function () {
  var a;
  for (var r = 0; r < 10; r++) {
    a = [];
    for (var i = 0; i < 10000; i++) a.push((i * 7919) % 10007);
    a.sort(function (x, y) { return x - y; });
  }
  print(a[0] + " " + a[5000] + " " + a[9999]);
})();
