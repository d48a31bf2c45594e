local split = dofile((arg[0]:match("(.*/)") or "") .. "split_function.lua")
local t = "abcdefg,"
for _ = 1, 17 do t = t .. t end
local a = split(t, ",")
local j = table.concat(a, ",")
print(#j)
