local o = setmetatable({}, {__index = function (t, k) return 1 end})
local s = 0
for i = 0, 999999 do s = s + o.v end
print(s)
