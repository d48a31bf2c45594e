var t = "p0";
for (var i = 1; i < 1000; i++) t = t + ",p" + i;
var a = t.split(",");
var j;
for (var r = 0; r < 1000; r++) j = a.join(",");
print(j.length);
