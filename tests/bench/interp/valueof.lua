local o = setmetatable({}, {__add = function (a, b) return b + 1 end})
local s = 0
for i = 0, 999999 do s = o + s end
print(s)
