local function Item(unit)
    local self = {}
    self.unit = unit
    self.price = 0
    return self
end
local o = Item('kg')
local t = 0
local line = ''
for i = 0, 99999 do
    o.price = i / 8
    local row = string.format('%f', o.price) .. ' ' .. o.unit .. ' no ' .. string.format('%f', i)
    line = line .. row .. ', '
    if i % 40 == 39 then
        t = t + tonumber(string.match(line, '^[-%d.]+'))
        line = ''
    end
end
print(string.format("%f", t))
