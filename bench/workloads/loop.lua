local i = 0
while i < 1600000 do i = i + 1 end
print(string.format("%f", i))
