var t = "p0";
for (var i = 1; i < 1000; i++) t = t + ",p" + i;
var a;
for (var r = 0; r < 1000; r++) a = t.split(",");
print(a.length);
