local a = {}
for i = 0, 399999 do a[i] = i end
local t = 0
for i = 0, 399999 do t = t + a[i] end
print(string.format("%f", t))
