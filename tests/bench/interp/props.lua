local o = {x = 0}
for i = 0, 999999 do o.x = o.x + i end
print(o.x)
