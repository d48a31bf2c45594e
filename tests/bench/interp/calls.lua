local function f(a, b) return a + b end
local s = 0
for i = 0, 999999 do s = f(i, s) end
print(s)
