local s = ""
for i = 0, 20000 - 1 do s = s .. "ab" end
print(#s)
