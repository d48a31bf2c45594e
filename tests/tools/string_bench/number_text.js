var t;
for (var i = 0; i < 1000000; i++) t = "p" + i;
print(t);
