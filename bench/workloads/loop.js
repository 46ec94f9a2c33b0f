var i = 0;
while (i < 1600000) i++;
print(i.toFixed(6));
