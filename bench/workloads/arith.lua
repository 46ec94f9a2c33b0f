local x, y = 1, 0
for i = 0, 399999 do
    x = (x * 7 + i) % 1000003
    y = (y ~ (x << 3)) & 65535
    y = y + (x >> 2) - (i & 255)
end
print(string.format("%f", x + y))
