local n, count = 2, 0
while n < 300000 do
  local prime = true
  local d = 2
  while d * d <= n do if n % d == 0 then prime = false; break end d = d + 1 end
  if prime then count = count + 1 end
  n = n + 1
end
print(count)
