(function () {
  var o = {x: 0};
  for (var i = 0; i < 1000000; i++) o.x += i;
  print(o.x);
})();
