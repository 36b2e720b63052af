-- A string built a little at a time, cut back when it grows long.
local s = ""
local total = 0
for i = 0, 999999 do
  s = s .. "x" .. (i % 10)
  if #s > 200 then
    total = total + #s
    s = ""
  end
end
print(total)
