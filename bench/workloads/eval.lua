local t = 0
for i = 0, 99999 do
    t = t + load('y = ' .. string.format('%f', i) .. ' * 2; return y + 1')()
end
print(string.format("%f", t))
