local function Node(depth)
    local self = {}
    self.v = depth
    if depth > 0 then
        self.l = Node(depth - 1)
        self.r = Node(depth - 1)
    end
    return self
end
local function walk(n)
    local s = n.v
    for k in pairs(n) do
        if k ~= 'v' then s = s + walk(n[k]) end
    end
    return s
end
local t = 0
for round = 0, 3 do
    local root = Node(14)
    t = t + walk(root)
end
print(string.format("%f", t))
