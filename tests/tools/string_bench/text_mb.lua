-- A megabyte: "abcdefg," doubled 17 times (131,072 commas).
local t = "abcdefg,"
for _ = 1, 17 do t = t .. t end
print(#t)
