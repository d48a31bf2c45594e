local split = dofile((arg[0]:match("(.*/)") or "") .. "split_function.lua")
local t = "p0"
for i = 1, 1000 - 1 do t = t .. ",p" .. i end
local a = split(t, ",")
local j
for r = 0, 1000 - 1 do j = table.concat(a, ",") end
print(#j)
