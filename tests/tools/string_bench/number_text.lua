local t
for i = 0, 1000000 - 1 do t = "p" .. i end
print(t)
