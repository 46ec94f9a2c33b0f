local o = {}
for i = 0, 199999 do o[i] = i end
local t = 0
for k, v in pairs(o) do t = t + o[k] end
print(string.format("%f", t))
