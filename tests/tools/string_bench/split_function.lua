-- split(text, sep): the pieces of the text, by plain search, into a new
-- table (the String.split of the other engines).
return function(text, sep)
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
