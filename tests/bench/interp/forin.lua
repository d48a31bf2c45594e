local o = {}
for i = 0, 9999 do o["k" .. i] = i end
local s = 0
for r = 1, 10 do
  for k in pairs(o) do s = s + o[k] end
end
print(s)
