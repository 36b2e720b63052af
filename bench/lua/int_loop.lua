-- 10^8 iterations of an integer sum.
local s = 0
for i = 0, 99999999 do
  s = s + i
end
print(s)
