local a
for r = 1, 10 do
  a = {}
  for i = 0, 9999 do a[#a + 1] = (i * 7919) % 10007 end
  table.sort(a)
end
print(a[1] .. " " .. a[5001] .. " " .. a[10000])
