local count = 0
for n = 2, 299999 do
  local prime = true
  for d = 2, n do
    if d * d > n then break end
    if n % d == 0 then prime = false; break end
  end
  if prime then count = count + 1 end
end
print(count)
