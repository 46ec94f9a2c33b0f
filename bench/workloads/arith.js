var x = 1, y = 0;
for (var i = 0; i < 400000; i++) {
    x = (x * 7 + i) % 1000003;
    y = (y ^ (x << 3)) & 65535;
    y = y + (x >> 2) - (i & 255);
}
print((x + y).toFixed(6));
