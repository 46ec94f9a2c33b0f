var a = [];
for (var i = 0; i < 400000; i++) a[i] = i;
var t = 0;
for (var i = 0; i < 400000; i++) t += a[i];
print(t.toFixed(6));
