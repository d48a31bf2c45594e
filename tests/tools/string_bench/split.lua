-- split(","): the pieces of the text into a new table, by plain search.
local function split(text, sep)
  local pieces, start, n = {}, 1, 0
  while true do
    local at = string.find(text, sep, start, true)
    n = n + 1
    if not at then
      pieces[n] = string.sub(text, start)
      return pieces
    end
    pieces[n] = string.sub(text, start, at - 1)
    start = at + #sep
  end
end
local t = "p0"
for i = 1, 1000 - 1 do t = t .. ",p" .. i end
local a
for r = 0, 1000 - 1 do a = split(t, ",") end
print(#a)
