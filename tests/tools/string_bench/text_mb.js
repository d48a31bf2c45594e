var t = "abcdefg,";
for (var i = 0; i < 17; i++) t = t + t;
print(t.length);
