var t = 0;
for (var i = 0; i < 100000; i++) {
    t += eval('y = ' + i.toFixed(6) + ' * 2; y + 1');
}
print(t.toFixed(6));
