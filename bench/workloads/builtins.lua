local t = 0
for i = 0, 699999 do t = t + math.tointeger(tonumber('12')) + tonumber('2.5') end
print(string.format("%f", t))
