local function Point(x, y)
    local self = {}
    self.x = x
    self.y = y
    return self
end
local t = 0
for i = 0, 499999 do
    local p = Point(i, 1)
    t = t + p.x + p.y
end
print(string.format("%f", t))
