var o = {};
for (var i = 0; i < 10000; i++) o["k" + i] = i;
var s = 0;
for (var r = 0; r < 10; r++) {
  for (var k in o) s += o[k];
}
print(s);
