-- Point arithmetic through functions: sum, scale and length of 2-D points.
local function Point(x, y) return { x = x, y = y } end
local function add(a, b) return { x = a.x + b.x, y = a.y + b.y } end
local function div(a, n) return { x = a.x // n, y = a.y // n } end
local function len(a) return math.floor(math.sqrt(a.x * a.x + a.y * a.y)) end
local p = Point(0, 0)
local q = Point(3, 4)
local total = 0
for i = 0, 999999 do
  p = add(p, q)
  if p.x > 10000 then p = div(p, 2) end
  total = total + len(p)
end
print(total)
